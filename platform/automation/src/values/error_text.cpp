// The standard texts of automation runtime errors and of the result codes
// the kit uses, for failures that arrive without error information.
#include <cstdio>

#include "tessivar/automation/error.h"

namespace tsv {

namespace {

// Turns error numbers and result codes into English text by searching two constant tables from the
// top. hresult_text is the wider entry: it first asks whether the code stands for a runtime error
// number and, if so, leaves the answer to runtime_error_text; otherwise it searches the result
// codes and at last falls back to the code in hexadecimal. Both lookups end in some text for every
// input, so callers need no check for an empty answer. Nothing here changes after compilation, so
// calls need no locking or order.
struct NumberedText {
  int number;
  const char16_t* text;
};

// Kept in ascending order for the reader only: the lookup compares entry by entry and would work
// in any order. The first match wins, so a second entry with the same number would never be
// reached. Gaps are allowed; 4, for example, has no entry and gets the general text.
constexpr NumberedText kRuntimeErrors[] = {
    {3, u"Return without GoSub"},
    {5, u"Invalid procedure call or argument"},
    {6, u"Overflow"},
    {7, u"Out of memory"},
    {9, u"Subscript out of range"},
    {10, u"This array is fixed or temporarily locked"},
    {11, u"Division by zero"},
    {13, u"Type mismatch"},
    {14, u"Out of string space"},
    {16, u"Expression too complex"},
    {17, u"Can't perform requested operation"},
    {18, u"User interrupt occurred"},
    {20, u"Resume without error"},
    {28, u"Out of stack space"},
    {35, u"Sub or Function not defined"},
    {48, u"Error in loading DLL"},
    {51, u"Internal error"},
    {52, u"Bad file name or number"},
    {53, u"File not found"},
    {54, u"Bad file mode"},
    {55, u"File already open"},
    {57, u"Device I/O error"},
    {58, u"File already exists"},
    {61, u"Disk full"},
    {62, u"Input past end of file"},
    {67, u"Too many files"},
    {68, u"Device unavailable"},
    {70, u"Permission denied"},
    {71, u"Disk not ready"},
    {75, u"Path/File access error"},
    {76, u"Path not found"},
    {91, u"Object variable or With block variable not set"},
    {92, u"For loop not initialized"},
    {93, u"Invalid pattern string"},
    {94, u"Invalid use of Null"},
    {321, u"Invalid file format"},
    {335, u"Could not access system registry"},
    {336, u"Component not correctly registered"},
    {337, u"Component not found"},
    {338, u"Component did not run correctly"},
    {360, u"Object already loaded"},
    {361, u"Can't load or unload this object"},
    {363, u"Control specified not found"},
    {364, u"Object was unloaded"},
    {365, u"Unable to unload within this context"},
    {380, u"Invalid property value"},
    {381, u"Invalid property-array index"},
    {382, u"Set not supported at runtime"},
    {383, u"Set not supported (read-only property)"},
    {385, u"Need property-array index"},
    {387, u"Set not permitted"},
    {393, u"Get not supported at runtime"},
    {394, u"Get not supported (write-only property)"},
    {400, u"Form already displayed; can't show modally"},
    {402, u"Code must close topmost modal form first"},
    {419, u"Permission to use object denied"},
    {422, u"Property not found"},
    {423, u"Property or method not found"},
    {424, u"Object required"},
    {425, u"Invalid object use"},
    {429, u"ActiveX component can't create object"},
    {430, u"Class does not support Automation or does not support expected interface"},
    {432, u"File name or class name not found during Automation operation"},
    {438, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {443, u"Automation object does not have a default value"},
    {445, u"Object doesn't support this action"},
    {446, u"Object doesn't support named arguments"},
    {447, u"Object doesn't support current locale setting"},
    {448, u"Named argument not found"},
    {449, u"Argument not optional"},
    {450, u"Wrong number of arguments or invalid property assignment"},
    {457, u"This key is already associated with an element of this collection"},
    {458, u"Variable uses an Automation type not supported in Visual Basic"},
    {461, u"Method or data member not found"},
    {463, u"Class not registered on local machine"},
    {481, u"Invalid picture"},
    {482, u"Printer error"},
};

// Kept apart from NumberedText because the key is a whole result code, not a runtime error number,
// and the two must not be compared with each other.
struct CodeText {
  HRESULT code;
  const char16_t* text;
};

// Reached only for codes that runtime_error_number answers with 0; for any other code an entry
// here has no effect, and its wording has to be changed in kRuntimeErrors. Success codes are
// listed too, so asking for the text of S_OK or S_FALSE gives a sentence and not a hexadecimal
// number.
constexpr CodeText kResultTexts[] = {
    {S_OK, u"The operation completed successfully"},
    {S_FALSE, u"The operation completed with a negative answer"},
    {E_NOTIMPL, u"Not implemented"},
    {E_NOINTERFACE, u"No such interface supported"},
    {E_POINTER, u"Invalid pointer"},
    {E_ABORT, u"Operation aborted"},
    {E_FAIL, u"Unspecified error"},
    {E_UNEXPECTED, u"Catastrophic failure"},
    {E_ACCESSDENIED, u"Access is denied"},
    {E_HANDLE, u"Invalid handle"},
    {E_OUTOFMEMORY, u"Not enough memory to complete this operation"},
    {E_INVALIDARG, u"The parameter is incorrect"},
    {CLASS_E_NOAGGREGATION, u"Class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, u"The class factory cannot supply the requested class"},
    {REGDB_E_READREGDB, u"Could not read key from registry"},
    {REGDB_E_WRITEREGDB, u"Could not write key to registry"},
    {REGDB_E_KEYMISSING, u"Could not find the key in the registry"},
    {REGDB_E_CLASSNOTREG, u"Class not registered"},
    {REGDB_E_IIDNOTREG, u"Interface not registered"},
    {CO_E_NOTINITIALIZED, u"CoInitialize has not been called"},
    {CO_E_CLASSSTRING, u"Invalid class string"},
    {CO_E_DLLNOTFOUND, u"The library for the class was not found"},
    {CO_E_ERRORINDLL, u"Error in the library for the class"},
    {CO_E_OBJNOTCONNECTED, u"Object is not connected to server"},
    {RPC_E_CHANGED_MODE, u"Cannot change thread mode after it is set"},
    {RPC_E_WRONG_THREAD, u"The application called an interface that was marshalled for a different thread"},
    {RPC_E_DISCONNECTED, u"The object invoked has disconnected from its clients"},
    {SELFREG_E_TYPELIB, u"Failed to register or unregister the type library"},
    {SELFREG_E_CLASS, u"Failed to register or unregister the class"},
    {DISP_E_UNKNOWNINTERFACE, u"Unknown interface"},
    {DISP_E_MEMBERNOTFOUND, u"Member not found"},
    {DISP_E_PARAMNOTFOUND, u"Parameter not found"},
    {DISP_E_TYPEMISMATCH, u"Type mismatch"},
    {DISP_E_UNKNOWNNAME, u"Unknown name"},
    {DISP_E_NONAMEDARGS, u"No named arguments"},
    {DISP_E_BADVARTYPE, u"Bad variable type"},
    {DISP_E_EXCEPTION, u"Exception occurred"},
    {DISP_E_OVERFLOW, u"Out of present range"},
    {DISP_E_BADINDEX, u"Invalid index"},
    {DISP_E_UNKNOWNLCID, u"Unknown language"},
    {DISP_E_ARRAYISLOCKED, u"Memory is locked"},
    {DISP_E_BADPARAMCOUNT, u"Invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, u"Parameter not optional"},
    {DISP_E_NOTACOLLECTION, u"Does not support a collection"},
    {DISP_E_DIVBYZERO, u"Division by zero"},
    {TYPE_E_ELEMENTNOTFOUND, u"Element not found"},
    {TYPE_E_BADMODULEKIND, u"Module is of the wrong kind for the operation"},
    {TYPE_E_LIBNOTREGISTERED, u"Library not registered"},
    {TYPE_E_INVALIDSTATE, u"The type library is in an invalid state for the operation"},
    {TYPE_E_WRONGTYPEKIND, u"Wrong type kind"},
    {TYPE_E_CANTLOADLIBRARY, u"Error loading type library"},
    {TYPE_E_INVDATAREAD, u"Invalid data read from the type library"},
    {TYPE_E_UNSUPFORMAT, u"Old format or invalid type library"},
    {TYPE_E_IOERROR, u"Input/output error reading the type library"},
    {STG_E_FILENOTFOUND, u"The file could not be found"},
    {STG_E_ACCESSDENIED, u"Access to the file was denied"},
};

}  // namespace

// The result is a copy that the caller owns. 13 gives "Type mismatch", while 12, which is not
// listed, runs through the whole table and gets the general text below.
std::u16string runtime_error_text(int number) {
  for (const auto& entry : kRuntimeErrors)
    if (entry.number == number) return entry.text;
  // Also the answer for zero and negative numbers, since the number is not checked for range.
  return u"Application-defined or object-defined error";
}

// The order of the steps matters: a code with a runtime number gets the runtime wording even when
// kResultTexts lists the same code with other words.
std::u16string hresult_text(HRESULT hr) {
  // Zero means that the code has no runtime number. A number that is missing from the runtime
  // table still returns here with the general text, so such a code never shows up in hexadecimal.
  if (int number = runtime_error_number(hr)) return runtime_error_text(number);
  for (const auto& entry : kResultTexts)
    if (entry.code == hr) return entry.text;
  std::string hex = hresult_hex(hr);
  // The hexadecimal text is pure ASCII, so widening it character by character gives correct
  // UTF-16.
  return u"Unknown error " + std::u16string(hex.begin(), hex.end());
}

// Has a fixed width of ten characters: S_FALSE, which is 1, becomes "0x00000001".
std::string hresult_hex(HRESULT hr) {
  // Two characters for "0x", eight digits and the closing null make eleven.
  char text[11];
  // HRESULT is signed and failures are negative; the cast gives %X the unsigned argument it
  // expects. E_FAIL comes out as "0x80004005".
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace tsv
