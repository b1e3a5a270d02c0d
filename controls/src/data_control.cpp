// The property page Data_Control: its layout, loading and applying.
#include "data_control.h"

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/variant.h"

namespace tsv::controls {
namespace {

using forms::Font;
using forms::TextBox;

}  // namespace

HRESULT Data_Control::GetInfo(BSTR* caption, LONG* width, LONG* height) {
  TSV_HR_TRY(check_apartment());
  // The pointers are checked before anything is written, so a refused call leaves the outputs
  // alone. On success the caption is a new BSTR that the caller must free.
  if (!caption || !width || !height) return E_POINTER;
  *caption = alloc_bstr(kPageCaption);
  *width = kPageWidth;
  *height = kPageHeight;
  return S_OK;
}

// A page that gets a new site after losing the old one needs Build again. Until then its box
// pointers are null, and SelectionChanged and Apply return E_UNEXPECTED instead of reaching into a
// form that is gone.
HRESULT Data_Control::SetPageSite(IPropertyPageSite* site) {
  TSV_HR_TRY(check_apartment());
  site_ = ComPtr<IPropertyPageSite>(site);
  if (!site) {
    // The frame's form goes away with the frame.
    txtDataFieldToSearch_ = txtSearchFormCaption_ = txtField_Number1_ = txtField1_Caption_ = nullptr;
  }
  return S_OK;
}

// The page keeps plain pointers to boxes that belong to the form, and each box's handler captures
// this page. Positions inside Frame1 count from the frame's corner: the frame starts at 120, so
// its boxes at 120 and 2880 line up with the page's columns at 240 and 3000.
HRESULT Data_Control::Build(forms::Form* form, forms::Control* parent) {
  TSV_HR_TRY(check_apartment());
  if (!form) return E_POINTER;
  const Font page_font{};
  const Font frame_font{u"MS Sans Serif", 8.25, true};
  form->add_label("lblDataFieldToSearch", {240, 120, 2700, 240}, page_font, 7, parent)
      .set_caption(u"Data Field To Search:");
  txtDataFieldToSearch_ = &form->add_textbox("txtDataFieldToSearch", {240, 360, 2700, 330}, page_font, 8, parent);
  form->add_label("lblSearchFormCaption", {3000, 120, 2700, 225}, page_font, 5, parent)
      .set_caption(u"Search Form Caption:");
  txtSearchFormCaption_ = &form->add_textbox("txtSearchFormCaption", {3000, 360, 2700, 330}, page_font, 6, parent);
  forms::Frame& frame = form->add_frame("Frame1", {120, 840, 5730, 1095}, frame_font, 0, parent);
  frame.set_caption(u"Search Column #1");
  form->add_label("lblField_Number1", {120, 360, 2700, 240}, page_font, 3, &frame)
      .set_caption(u"Column #1 (Field Number)");
  txtField_Number1_ = &form->add_textbox("txtField_Number1", {120, 600, 2700, 330}, page_font, 1, &frame);
  form->add_label("lblField1_Caption", {2880, 360, 2685, 240}, page_font, 4, &frame)
      .set_caption(u"Column #1 Caption:");
  txtField1_Caption_ = &form->add_textbox("txtField1_Caption", {2880, 600, 2700, 330}, page_font, 2, &frame);
  // One handler for the four boxes: any change marks the page changed.
  for (TextBox* box : {txtDataFieldToSearch_, txtSearchFormCaption_, txtField_Number1_, txtField1_Caption_})
    box->on_change = [this] { mark_changed(); };
  return S_OK;
}

void Data_Control::mark_changed() {
  if (site_) site_->put_Changed(VARIANT_TRUE);
}

// The table is built from the current pointers at each call, so it holds nulls before Build. The
// names must match those in the control's member table.
std::array<std::pair<TextBox*, const char16_t*>, 4> Data_Control::bindings() const {
  return {{{txtDataFieldToSearch_, u"DataFieldToSearch"},
           {txtSearchFormCaption_, u"SearchFormCaption"},
           {txtField_Number1_, u"Field_Number1"},
           {txtField1_Caption_, u"Field1_Caption"}}};
}

HRESULT Data_Control::SelectionChanged() {
  TSV_HR_TRY(check_apartment());
  if (!site_) return E_UNEXPECTED;
  for (const auto& [box, property] : bindings()) {
    if (!box) return E_UNEXPECTED;
    // Item 0 of the selection, fetched anew for each line.
    Variant value;
    TSV_HR_TRY(site_->GetControlProperty(0, property, value.put()));
    std::u16string text;
    // The conversion comes before the box is touched, so a failure leaves this box as it was,
    // while the boxes before it already show new text.
    TSV_HR_TRY(variant_to_text(value.get(), text));
    box->set_text(std::move(text));
  }
  return S_OK;
}

// Properties are written one by one with no rollback. If the control rejects "abc" for
// Field_Number1, DataFieldToSearch and SearchFormCaption are already changed and Field1_Caption is
// not sent.
HRESULT Data_Control::Apply() {
  TSV_HR_TRY(check_apartment());
  if (!site_) return E_UNEXPECTED;
  for (const auto& [box, property] : bindings()) {
    if (!box) return E_UNEXPECTED;
    Variant text(std::u16string_view(box->text()));
    TSV_HR_TRY(site_->SetControlProperty(0, property, text.get()));
  }
  return S_OK;
}

}  // namespace tsv::controls
