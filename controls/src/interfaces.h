// The control's dispatch interface, its event interface and the property
// page's interface. One declaration serves the three libraries; each gives
// them its own identifiers and names (library.h), so the C++ names here are
// the kit's and the automation names are the library's.
//
// Threading: apartment.
#pragma once

#include "library.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/data/interfaces.h"

// _ProgressiveOne, _KeywordOne or _BasicSearchOne. Slots after IDispatch's,
// in this order; only ever appended.
struct _SearchControl : IDispatch {
  // The recordset of the latest Search or Find, bound to its data source.
  virtual HRESULT get_RSS(_Recordset** result) = 0;
  virtual HRESULT putref_RSS(_Recordset* value) = 0;
  // Runs the library's engine search on the data source; *result is Empty.
  virtual HRESULT Search(VARIANT objDataSource, VARIANT* result) = 0;
  // Finds SearchString in DataFieldToSearch and sets Found; *result is Empty.
  virtual HRESULT Find(VARIANT objDataSource, VARIANT* result) = 0;
  // SearchString and Found refuse a let at design time (error 387).
  virtual HRESULT get_SearchString(BSTR* result) = 0;
  virtual HRESULT put_SearchString(BSTR value) = 0;
  virtual HRESULT get_ReSet(VARIANT* result) = 0;
  virtual HRESULT put_ReSet(VARIANT value) = 0;
  virtual HRESULT get_Found(VARIANT_BOOL* result) = 0;
  virtual HRESULT put_Found(VARIANT_BOOL value) = 0;
  virtual HRESULT get_Field_Number1(SHORT* result) = 0;
  virtual HRESULT put_Field_Number1(SHORT value) = 0;
  virtual HRESULT get_Field1_Caption(BSTR* result) = 0;
  virtual HRESULT put_Field1_Caption(BSTR value) = 0;
  virtual HRESULT get_SearchFormCaption(BSTR* result) = 0;
  virtual HRESULT put_SearchFormCaption(BSTR value) = 0;
  virtual HRESULT get_DataFieldToSearch(BSTR* result) = 0;
  virtual HRESULT put_DataFieldToSearch(BSTR value) = 0;
};
TSV_DECLARE_IID(_SearchControl, IDispatch, TSV_CONTROL_IID);

// __ProgressiveOne, __KeywordOne or __BasicSearchOne: declares no events.
struct _SearchControlEvents : IDispatch {};
TSV_DECLARE_IID(_SearchControlEvents, IDispatch, TSV_CONTROL_EVENTS_IID);

// _Data_Control: no members.
struct _Data_Control : IDispatch {};
TSV_DECLARE_IID(_Data_Control, IDispatch, TSV_PAGE_IID);
