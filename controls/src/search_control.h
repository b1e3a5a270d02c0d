// The search control: ProgressiveOne, KeywordOne or BasicSearchOne,
// depending on the library. It keeps the search settings, has its container
// save and restore them, keeps a fixed extent, and at each Search or Find
// creates a new engine (by class identifier, through the registry) and a new
// recordset bound to the caller's data source, and hands them its settings.
//
// The control has no error handling of its own: a failing step ends the
// member with that step's error, and what was done before it stays done.
//
// Threading: apartment-threaded; every member fails with RPC_E_WRONG_THREAD
// off the thread that created the control.
#pragma once

#include "tables.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/variant.h"
#include "tessivar/engine/tessivar.h"
#include "tessivar/forms/control_site.h"

namespace tsv::controls {

// The control's fixed extent on its form, in twips.
inline constexpr LONG kControlWidth = 465;
inline constexpr LONG kControlHeight = 480;

// Its look at design time: the background colour, red 255, green 192, blue
// 192 as an automation colour (0x00BBGGRR), and the bitmap resource of this
// library file that holds its picture, drawn at its own size at the top left.
inline constexpr ULONG kBackColour = 0x00C0C0FF;
inline constexpr std::uint32_t kPictureResource = TSV_CONTROL_PICTURE_RESOURCE;

class SearchControl final
    : public Dispatch<SearchControl, _SearchControl, IHostedControl, ISupportErrorInfo, IDesignView> {
 public:
  SearchControl();

  HRESULT get_RSS(_Recordset** result) override;
  HRESULT putref_RSS(_Recordset* value) override;
  HRESULT Search(VARIANT objDataSource, VARIANT* result) override;
  HRESULT Find(VARIANT objDataSource, VARIANT* result) override;
  HRESULT get_SearchString(BSTR* result) override;
  HRESULT put_SearchString(BSTR value) override;
  HRESULT get_ReSet(VARIANT* result) override;
  HRESULT put_ReSet(VARIANT value) override;
  HRESULT get_Found(VARIANT_BOOL* result) override;
  HRESULT put_Found(VARIANT_BOOL value) override;
  HRESULT get_Field_Number1(SHORT* result) override;
  HRESULT put_Field_Number1(SHORT value) override;
  HRESULT get_Field1_Caption(BSTR* result) override;
  HRESULT put_Field1_Caption(BSTR value) override;
  HRESULT get_SearchFormCaption(BSTR* result) override;
  HRESULT put_SearchFormCaption(BSTR value) override;
  HRESULT get_DataFieldToSearch(BSTR* result) override;
  HRESULT put_DataFieldToSearch(BSTR value) override;

  // IHostedControl
  HRESULT SetSite(IControlSite* site) override;
  HRESULT InitNew() override;
  HRESULT Load(IPropertyBag* bag) override;
  HRESULT Save(IPropertyBag* bag) override;
  HRESULT OnResize() override;
  HRESULT GetPages(ULONG capacity, CLSID* pages, ULONG* count) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // IDesignView: the background colour over the whole surface, then the
  // picture read from this library file's resources.
  HRESULT Draw(IDesignSurface* surface) override;

 private:
  friend class ComObject<SearchControl, _SearchControl, IHostedControl, ISupportErrorInfo, IDesignView>;
  ~SearchControl() override;

  // Steps 1 to 5 of Search and Find: a new engine and a new RSS bound to the
  // data source; *source receives the data source read back from RSS, as a
  // plain object reference (type 13).
  HRESULT prepare(const VARIANT& objDataSource, Variant* source);
  // Stores a text property and reports it.
  HRESULT let_text(BSTR& field, BSTR value, const char16_t* name);
  // Error 387 while the container designs the form.
  HRESULT refuse_at_design_time();
  void changed(const char16_t* name);
  void set_new_instance_values();

  BSTR Field1_Caption_ = nullptr;
  BSTR SearchFormCaption_ = nullptr;
  BSTR DataFieldToSearch_ = nullptr;
  SHORT Field_Number1_ = 0;
  VARIANT_BOOL Found_ = VARIANT_FALSE;
  Variant ReSet_;
  BSTR SearchString_ = nullptr;
  ComPtr<_Tessivar> objEngine_;
  ComPtr<_Recordset> RSS_;
  ComPtr<IControlSite> site_;
};

}  // namespace tsv::controls
