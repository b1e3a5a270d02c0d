// VARIANT: the 16-byte tagged value of the automation object model, and the
// call frames (DISPPARAMS, EXCEPINFO) of late-bound calls.
//
// Conversions between variant types live in one place (variant.cpp) and
// follow the automation rules: a text becomes a 16-bit integer only when it
// is a whole number in range; Null converts only to Null or to a variant;
// numbers and dates become text in the user's locale. Of arrays a variant
// holds only the byte array (VT_ARRAY | VT_UI1, safearray.h), which is copied
// and freed with it and converts to nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "tessivar/automation/base.h"
#include "tessivar/automation/bstr.h"

struct IUnknown;
struct IDispatch;
struct SAFEARRAY;  // safearray.h

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_USERDEFINED = 29,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0fff,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    std::int64_t llVal;
    std::uint64_t ullVal;
    LONG lVal;
    ULONG ulVal;
    SHORT iVal;
    USHORT uiVal;
    signed char cVal;
    BYTE bVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;  // VT_ARRAY | VT_UI1, the only array type held
    std::int64_t* pllVal;
    std::uint64_t* pullVal;
    LONG* plVal;
    ULONG* pulVal;
    SHORT* piVal;
    USHORT* puiVal;
    signed char* pcVal;
    BYTE* pbVal;
    float* pfltVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    void* byref;
  };
};
static_assert(sizeof(VARIANT) == 16, "VARIANT is 16 bytes: tag, three reserved words, 8-byte value");

using VARIANTARG = VARIANT;

struct DISPPARAMS {
  VARIANTARG* rgvarg;          // arguments in reverse order
  DISPID* rgdispidNamedArgs;   // identifiers of the named arguments
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;

inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;

// Flags of VariantChangeType.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x1;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x2;

void VariantInit(VARIANT* v);
// Releases what `v` owns (text, object reference) and makes it Empty.
HRESULT VariantClear(VARIANT* v);
// Deep copy: text duplicated, object references added. `dest` is cleared first.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a by-reference source yields its referenced value.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts `src` to type `vt` into `dest` (which may be `src`). On failure
// `dest` is unchanged and the result is DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW
// or DISP_E_BADVARTYPE; an object converts through its default member
// (DISPID_VALUE), and an error that member raises is returned as it came,
// with its error information set on this thread.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags, VARTYPE vt);

namespace tsv {

// Name of a variant type for messages ("Integer", "String", "Null", ...).
std::string vartype_name(VARTYPE vt);

// Owns one VARIANT.
class Variant {
 public:
  Variant() { VariantInit(&v_); }
  Variant(const Variant& o) : Variant() { VariantCopy(&v_, &o.v_); }
  Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
  explicit Variant(const VARIANT& v) : Variant() { VariantCopy(&v_, &v); }
  Variant& operator=(Variant o) noexcept {
    std::swap(v_, o.v_);
    return *this;
  }
  ~Variant() { VariantClear(&v_); }

  Variant(std::int16_t i) : Variant() { v_.vt = VT_I2, v_.iVal = i; }
  Variant(std::int32_t i) : Variant() { v_.vt = VT_I4, v_.lVal = i; }
  Variant(std::int64_t i) : Variant() { v_.vt = VT_I8, v_.llVal = i; }
  Variant(double d) : Variant() { v_.vt = VT_R8, v_.dblVal = d; }
  Variant(bool b) : Variant() { v_.vt = VT_BOOL, v_.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
  Variant(std::u16string_view s) : Variant() { v_.vt = VT_BSTR, v_.bstrVal = alloc_bstr(s); }
  Variant(const char16_t* s) : Variant(std::u16string_view(s ? s : u"")) {}
  // Holds an added reference to `p` as VT_UNKNOWN (type 13).
  static Variant unknown(IUnknown* p);
  // Holds an added reference to `p` as VT_DISPATCH.
  static Variant dispatch(IDispatch* p);
  static Variant null() {
    Variant r;
    r.v_.vt = VT_NULL;
    return r;
  }
  static Variant error(SCODE code) {
    Variant r;
    r.v_.vt = VT_ERROR;
    r.v_.scode = code;
    return r;
  }
  // The marker of an omitted optional argument: VT_ERROR holding DISP_E_PARAMNOTFOUND.
  static Variant missing() { return error(DISP_E_PARAMNOTFOUND); }
  static Variant date(DATE d) {
    Variant r;
    r.v_.vt = VT_DATE;
    r.v_.date = d;
    return r;
  }
  static Variant adopt(VARIANT v) {
    Variant r;
    r.v_ = v;
    return r;
  }

  const VARIANT& get() const { return v_; }
  VARIANT& get() { return v_; }
  VARIANT* ptr() { return &v_; }
  // For a VARIANT* out-parameter: clears the current value first.
  VARIANT* put() {
    VariantClear(&v_);
    return &v_;
  }
  VARIANT release() {
    VARIANT r = v_;
    VariantInit(&v_);
    return r;
  }
  VARTYPE vt() const { return v_.vt; }
  bool is_null() const { return v_.vt == VT_NULL; }
  bool is_missing() const { return v_.vt == VT_ERROR && v_.scode == DISP_E_PARAMNOTFOUND; }

  // Converts to `vt`; on failure returns the error and leaves this unchanged.
  HRESULT change_type(VARTYPE vt) { return VariantChangeType(&v_, &v_, 0, vt); }

 private:
  VARIANT v_;
};

// The text of a value by the standard conversion; fails like VariantChangeType
// (Null gives runtime error 94, "Invalid use of Null").
HRESULT variant_to_text(const VARIANT& v, std::u16string& out);

// The text of a decimal number given exactly in ASCII ("-12.50", "1e-7") in
// the user's locale, written as numbers become text (no grouping), with
// every digit kept. The text itself when it is no number.
std::u16string decimal_to_text(std::string_view decimal);

// The text of a double in the user's locale as variant_to_text writes it
// ("1E+300" beyond fifteen digits), but in the shortest digits that read back
// as the same double rather than in fifteen.
std::u16string real_to_text(double value);

// The text of a date in the user's locale as variant_to_text writes it, with
// what a date value cannot hold added where the database had it: the digits
// of a fraction of a second (`fraction`, "123456") after the seconds, and a
// zone offset (`offset`, "+01:00") after the time. Fails like the
// conversion (DISP_E_OVERFLOW outside the range of dates).
HRESULT date_to_text(DATE value, std::u16string_view fraction, std::u16string_view offset, std::u16string& out);

// True when the automation runtime's value comparison of `a` and `b` is equal
// for values of one kind (numbers with numbers, texts with texts, ...).
bool variant_equal(const VARIANT& a, const VARIANT& b);

}  // namespace tsv
