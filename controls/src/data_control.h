// Data_Control: the control's property page. It edits DataFieldToSearch,
// SearchFormCaption, Field_Number1 and Field1_Caption of the first selected
// control, by property name through the page site, so it serves any of the
// three search controls. It checks nothing itself: the control's interface
// converts the texts (Field_Number1 to a 16-bit integer).
//
// Threading: apartment; the thread of the property frame.
#pragma once

#include <array>

#include "tables.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/forms/control_site.h"
#include "tessivar/forms/form.h"

namespace tsv::controls {

// The page's caption and client size in twips.
inline constexpr const char16_t* kPageCaption = u"Data_Control";
inline constexpr LONG kPageWidth = 5925;
inline constexpr LONG kPageHeight = 3495;

class Data_Control final : public Dispatch<Data_Control, _Data_Control, IHostedPropertyPage> {
 public:
  Data_Control() = default;

  HRESULT GetInfo(BSTR* caption, LONG* width, LONG* height) override;
  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Build(forms::Form* form, forms::Control* parent) override;
  HRESULT SelectionChanged() override;
  HRESULT Apply() override;

 private:
  friend class ComObject<Data_Control, _Data_Control, IHostedPropertyPage>;
  ~Data_Control() override = default;

  void mark_changed();
  // The four boxes with the property each edits, in the order of loading
  // and applying.
  std::array<std::pair<forms::TextBox*, const char16_t*>, 4> bindings() const;

  ComPtr<IPropertyPageSite> site_;
  forms::TextBox* txtDataFieldToSearch_ = nullptr;
  forms::TextBox* txtSearchFormCaption_ = nullptr;
  forms::TextBox* txtField_Number1_ = nullptr;
  forms::TextBox* txtField1_Caption_ = nullptr;
};

}  // namespace tsv::controls
