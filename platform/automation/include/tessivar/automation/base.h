// Scalar types and result codes of the automation object model.
//
// These names are the binary contract shared by every library of the kit, so
// they stay in the global namespace and are spelled as the contract spells
// them. Kit-specific helpers live in namespace tsv.
#pragma once

#include <cstdint>

using HRESULT = std::int32_t;
using SCODE = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using DISPID = std::int32_t;
using MEMBERID = DISPID;
using LCID = std::uint32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;
using DATE = double;  // days since 30 December 1899, fraction is the time of day

// Currency: a 64-bit integer scaled by 10,000.
struct CY {
  // Values move in steps of 0.0001, so 12.5 is held as 125000. Adding two raw values keeps the
  // scale, while multiplying two raw values scales the product by 10,000 twice.
  std::int64_t int64;
};

// All sixteen bits are set, so a bitwise NOT turns true into false and back. A C++ true converts
// to 1, which does not equal this constant; go through to_variant_bool, and test incoming values
// against VARIANT_FALSE.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The top bit marks failure, so the sign alone decides. S_FALSE (1) also passes; compare with S_OK
// where the difference matters.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT MAKE_HRESULT(unsigned severity, unsigned facility, unsigned code) {
  // Nothing is masked: severity must be 0 or 1 and code at most 0xffff, or the bits spill into
  // neighbouring fields. For example, severity 1, facility 4 and code 0x200 give 0x80040200, the
  // value of SELFREG_E_TYPELIB.
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
// The cast to unsigned keeps the shift from copying the sign bit downwards. The mask keeps 13
// bits, dropping severity and the two bits below it: 0x80070005 becomes 0x8007, then 7.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) { return (static_cast<std::uint32_t>(hr) >> 16) & 0x1fff; }
constexpr unsigned HRESULT_CODE(HRESULT hr) { return static_cast<std::uint32_t>(hr) & 0xffff; }

inline constexpr unsigned FACILITY_NULL = 0;
inline constexpr unsigned FACILITY_RPC = 1;
inline constexpr unsigned FACILITY_DISPATCH = 2;
inline constexpr unsigned FACILITY_STORAGE = 3;
inline constexpr unsigned FACILITY_ITF = 4;
inline constexpr unsigned FACILITY_WIN32 = 7;
// Ten is 0xA, which gives the 0x800A prefix that runtime_hresult and runtime_error_number work
// with.
inline constexpr unsigned FACILITY_CONTROL = 10;  // automation runtime errors

// Failure codes exceed the largest positive 32-bit signed value, so the literals are unsigned; the
// outer cast makes them the negative numbers that FAILED looks for.
#define TSV_HR(x) static_cast<HRESULT>(static_cast<std::uint32_t>(x))

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = TSV_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = TSV_HR(0x80004002);
inline constexpr HRESULT E_POINTER = TSV_HR(0x80004003);
inline constexpr HRESULT E_ABORT = TSV_HR(0x80004004);
inline constexpr HRESULT E_FAIL = TSV_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = TSV_HR(0x8000FFFF);
// The 0x8007 prefix is FACILITY_WIN32, and the low half is the system error number, here 5.
inline constexpr HRESULT E_ACCESSDENIED = TSV_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = TSV_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = TSV_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = TSV_HR(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = TSV_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = TSV_HR(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = TSV_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = TSV_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = TSV_HR(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = TSV_HR(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = TSV_HR(0x80040155);
inline constexpr HRESULT CO_E_NOTINITIALIZED = TSV_HR(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = TSV_HR(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = TSV_HR(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = TSV_HR(0x800401F9);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = TSV_HR(0x800401FD);
inline constexpr HRESULT RPC_E_CHANGED_MODE = TSV_HR(0x80010106);
inline constexpr HRESULT RPC_E_WRONG_THREAD = TSV_HR(0x8001010E);
inline constexpr HRESULT RPC_E_DISCONNECTED = TSV_HR(0x80010108);
inline constexpr HRESULT SELFREG_E_TYPELIB = TSV_HR(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = TSV_HR(0x80040201);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = TSV_HR(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = TSV_HR(0x80020003);
// By Automation convention, an omitted optional argument is an error variant carrying this code,
// so it can appear as argument data as well as a result.
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = TSV_HR(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = TSV_HR(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = TSV_HR(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = TSV_HR(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = TSV_HR(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = TSV_HR(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = TSV_HR(0x8002000A);
// Dispatch::GetTypeInfo gives this for any index but 0, matching the count of one it reports.
inline constexpr HRESULT DISP_E_BADINDEX = TSV_HR(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = TSV_HR(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = TSV_HR(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = TSV_HR(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = TSV_HR(0x8002000F);
inline constexpr HRESULT DISP_E_NOTACOLLECTION = TSV_HR(0x80020011);
inline constexpr HRESULT DISP_E_DIVBYZERO = TSV_HR(0x80020012);

// These share facility 2 with the DISP_E codes, so HRESULT_FACILITY cannot tell the two groups
// apart; compare whole values.
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = TSV_HR(0x8002802B);
inline constexpr HRESULT TYPE_E_BADMODULEKIND = TSV_HR(0x800288BD);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = TSV_HR(0x8002801D);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = TSV_HR(0x80028029);
inline constexpr HRESULT TYPE_E_WRONGTYPEKIND = TSV_HR(0x8002802A);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = TSV_HR(0x80029C4A);
inline constexpr HRESULT TYPE_E_INVDATAREAD = TSV_HR(0x80028018);
inline constexpr HRESULT TYPE_E_UNSUPFORMAT = TSV_HR(0x80028019);
inline constexpr HRESULT TYPE_E_IOERROR = TSV_HR(0x80028CA2);

inline constexpr HRESULT STG_E_FILENOTFOUND = TSV_HR(0x80030002);
// Distinct from E_ACCESSDENIED although both carry code 5, so a test for one misses the other.
inline constexpr HRESULT STG_E_ACCESSDENIED = TSV_HR(0x80030005);

namespace tsv {

// Error code of automation runtime error `number` (for example 91, "Object
// variable or With block variable not set").
constexpr HRESULT runtime_hresult(int number) {
  // Only the low 16 bits survive: 91 gives 0x800A005B, and so does 65627. Zero still yields a
  // failure code.
  return static_cast<HRESULT>(0x800A0000u | (static_cast<std::uint32_t>(number) & 0xffffu));
}

// The runtime error number carried by `hr`, or 0 when it is no runtime error.
constexpr int runtime_error_number(HRESULT hr) {
  // The whole upper half must match, so 0x80020009 gives 0. The result 0 is ambiguous for
  // 0x800A0000, which is a failure too; use FAILED to detect errors.
  return (static_cast<std::uint32_t>(hr) & 0xffff0000u) == 0x800A0000u ? static_cast<int>(hr & 0xffff) : 0;
}

// Turns a C++ bool into an automation Boolean.
constexpr VARIANT_BOOL to_variant_bool(bool b) { return b ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace tsv
