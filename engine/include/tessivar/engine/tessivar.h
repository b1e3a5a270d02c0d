// _Tessivar: the automation interface of the search engine class Tessivar.
//
// This declaration is the binary contract between the engine library and
// every caller that binds to it early (the search controls, host programs):
// the slot order below is fixed and only ever appended to. Callers create
// the engine by CLSID_Tessivar through the registry and ask for
// IID__Tessivar; they never link the engine library.
//
// Threading: an engine object is apartment-threaded; call it on the thread
// that created it, or through a marshaled proxy.
#pragma once

#include "tessivar/automation/unknown.h"

// Slots 0-6 are IUnknown and IDispatch; the engine's own members follow.
struct _Tessivar : IDispatch {
  // 7, 8: outcome of the last Find1; True is -1. The let stores the value
  // unchanged.
  virtual HRESULT get_Found1(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Found1(VARIANT_BOOL value) = 0;

  // 9-16: the eight searches. Each lists the field at Field_Number (and
  // Field_Number2), shows a modal pick list, then moves the cursor to the
  // first record whose objDataField equals the pick. By-reference arguments
  // are only read. *result is always Empty and the call always succeeds; a
  // failure shows the search error box instead.
  virtual HRESULT SearchOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                            BSTR* SearchFormCaption, VARIANT objDataSource, VARIANT* result) = 0;
  virtual HRESULT SearchTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                            SHORT* Field_Number2, BSTR* FieldCaption2, BSTR* SearchFormCaption,
                            VARIANT objDataSource, VARIANT* result) = 0;
  virtual HRESULT SearchKeywordOne(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                   BSTR* FieldCaption, BSTR* SearchFormCaption,
                                   VARIANT objDataSource, VARIANT* result) = 0;
  virtual HRESULT SearchKeywordTwo(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                   BSTR* FieldCaption, SHORT* Field_Number2, BSTR* FieldCaption2,
                                   BSTR* SearchFormCaption, VARIANT objDataSource,
                                   VARIANT* result) = 0;
  virtual HRESULT SearchKeywordProgressiveOne(BSTR* objDataField, BSTR* SearchString,
                                              SHORT* Field_Number, BSTR* FieldCaption,
                                              BSTR* SearchFormCaption, VARIANT objDataSource,
                                              VARIANT* result) = 0;
  virtual HRESULT SearchKeywordProgressiveTwo(BSTR* objDataField, BSTR* SearchString,
                                              SHORT* Field_Number, BSTR* FieldCaption,
                                              SHORT* Field_Number2, BSTR* FieldCaption2,
                                              BSTR* SearchFormCaption, VARIANT objDataSource,
                                              VARIANT* result) = 0;
  virtual HRESULT SearchProgressiveOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                                       BSTR* SearchFormCaption, VARIANT objDataSource,
                                       VARIANT* result) = 0;
  virtual HRESULT SearchProgressiveTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                                       SHORT* Field_Number2, BSTR* FieldCaption2,
                                       BSTR* SearchFormCaption, VARIANT objDataSource,
                                       VARIANT* result) = 0;

  // 17: the current record's field named "TextField", as text. Fails with
  // runtime error 94 when it is Null; *result is then a null String.
  virtual HRESULT get_TextField(BSTR* result) = 0;

  // 18-24: pass-through to the cursor. Without a cursor (no search and no
  // Find1 yet) each fails with runtime error 91.
  virtual HRESULT AddNew() = 0;
  virtual HRESULT Update() = 0;
  virtual HRESULT CancelUpdate() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveLast() = 0;

  // 25: finds SearchString in objDataField without a dialog; stores the
  // outcome in Found1 and returns it.
  virtual HRESULT Find1(BSTR* SearchString, BSTR* objDataField, VARIANT objDataSource,
                        VARIANT_BOOL* result) = 0;

  // 26, 27: the cursor's EOF and BOF; False on failure.
  virtual HRESULT get_EOF(VARIANT_BOOL* result) = 0;
  virtual HRESULT get_BOF(VARIANT_BOOL* result) = 0;
};
TSV_DECLARE_IID(_Tessivar, IDispatch, "{6E1B7C2A-4F3D-4C8E-9A51-2D7F0B3E8C14}");

// ITessivarFilter: whether the engine's type-ahead searches filter their list
// as the user types. The engine object answers it beside _Tessivar
// (QueryInterface on either); _Tessivar stays as it is. It is no dispatch
// interface and is not marshaled: call it on the engine object's own thread.
// The slot order below is fixed and only ever appended to.
struct ITessivarFilter : IUnknown {
  // 3, 4: True: the type-ahead searches (SearchProgressiveOne, ...Two and
  // their keyword forms) show their dialog in its filter mode: as the user
  // types, the list keeps only the rows that hold every typed word, letter
  // case and accents aside, with the first selected; Up and Down in the box
  // move the selection among them, Enter there picks it, a count under the
  // list says how many show, and an empty box shows every row. False, as
  // every new engine object starts: typing scrolls the list to the first row
  // that begins with the typed text. The let stores True for any nonzero
  // value. The other searches are the same either way.
  virtual HRESULT get_FilterAsYouType(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_FilterAsYouType(VARIANT_BOOL value) = 0;
};
TSV_DECLARE_IID(ITessivarFilter, IUnknown, "{5B9E2C41-7D3A-4F06-B8E2-91C4D07A6E35}");

namespace tsv::engine {
inline constexpr CLSID CLSID_Tessivar = tsv::make_guid("{A3C95E10-7B2D-4E6F-8D14-5C0B9F2E7A63}");
inline constexpr IID IID__Tessivar = tsv::iid_of<_Tessivar>();
inline constexpr IID IID_ITessivarFilter = tsv::iid_of<ITessivarFilter>();
inline constexpr GUID LIBID_TessivarLib = tsv::make_guid("{F08D4A27-3E9C-4B51-A6D2-8E1C7F5B0D39}");
inline constexpr const char16_t* kProgId = u"TessivarLib.Tessivar";
}  // namespace tsv::engine
