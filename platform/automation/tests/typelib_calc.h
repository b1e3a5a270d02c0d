// A small dual interface for the type-description tests, with the kinds of
// parameter the kit's interfaces use: texts and integers by reference, a
// Variant by value, a Boolean property, an optional Variant, an object
// property set by reference, and members that fail or call back.
#pragma once

#include "tessivar/automation/dispatch.h"

struct ICalc : IDispatch {
  virtual HRESULT get_Flag(VARIANT_BOOL* result) = 0;                                   // 7
  virtual HRESULT put_Flag(VARIANT_BOOL value) = 0;                                     // 8
  // "<text>|<number>|<value as text>"
  virtual HRESULT Describe(BSTR* text, SHORT* number, VARIANT value, VARIANT* result) = 0;  // 9
  // Adds 1 to *number and "!" to *text.
  virtual HRESULT Bump(SHORT* number, BSTR* text) = 0;                                   // 10
  // Fails with the runtime error `code`, description "failure <code>", source "Calc".
  virtual HRESULT Fail(LONG code) = 0;                                                   // 11
  // "missing" or the type name of `second`, after the text of `first`.
  virtual HRESULT Optional(VARIANT first, VARIANT second, BSTR* result) = 0;            // 12
  virtual HRESULT get_Name(BSTR* result) = 0;                                            // 13
  virtual HRESULT put_Name(BSTR value) = 0;                                              // 14
  virtual HRESULT get_Partner(ICalc** result) = 0;                                       // 15
  virtual HRESULT putref_Partner(ICalc* value) = 0;                                      // 16
  // The apartment the call runs in.
  virtual HRESULT get_Apartment(LONG* result) = 0;                                       // 17
  // The partner's Apartment, asked from this object's thread.
  virtual HRESULT PartnerApartment(LONG* result) = 0;                                    // 18
};
TSV_DECLARE_IID(ICalc, IDispatch, "{5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E01}");

// An event interface without events.
struct ICalcEvents : IDispatch {};
TSV_DECLARE_IID(ICalcEvents, IDispatch, "{5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E02}");

inline constexpr CLSID CLSID_Calc = tsv::make_guid("{5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E03}");
inline constexpr GUID LIBID_CalcLib = tsv::make_guid("{5B0C7E61-2A4D-4F3B-9C1E-7D2A8B4F6E04}");

// The object behind ICalc, counting its live instances.
class Calc final : public tsv::Dispatch<Calc, ICalc> {
 public:
  static inline std::atomic<int> live{0};
  Calc() { ++live; }
  ~Calc() override { --live; }

  HRESULT get_Flag(VARIANT_BOOL* result) override;
  HRESULT put_Flag(VARIANT_BOOL value) override;
  HRESULT Describe(BSTR* text, SHORT* number, VARIANT value, VARIANT* result) override;
  HRESULT Bump(SHORT* number, BSTR* text) override;
  HRESULT Fail(LONG code) override;
  HRESULT Optional(VARIANT first, VARIANT second, BSTR* result) override;
  HRESULT get_Name(BSTR* result) override;
  HRESULT put_Name(BSTR value) override;
  HRESULT get_Partner(ICalc** result) override;
  HRESULT putref_Partner(ICalc* value) override;
  HRESULT get_Apartment(LONG* result) override;
  HRESULT PartnerApartment(LONG* result) override;

 private:
  VARIANT_BOOL flag_ = VARIANT_FALSE;
  tsv::Bstr name_;
  tsv::ComPtr<ICalc> partner_;
};
