// The property frame and the site it gives each page.
#include "tessivar/forms/property_frame.h"

#include <algorithm>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/variant.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/control_site.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/scripted.h"

namespace tsv::forms {
namespace {

// Shows a modal sheet of property pages for the selected controls and applies their edits.
// show_property_frame asks the first control which pages it has, creates each with its own
// PageSite, measures them all, then builds the form, loads the pages and runs the sheet. A page
// reaches the selection through its site, which also keeps the page's changed flag and its last
// property failure. Apply and OK share run_apply, which visits the changed pages in order and
// turns a failure into status text.
constexpr std::int32_t kMargin = 120;
constexpr std::int32_t kButtonWidth = 1095;
constexpr std::int32_t kButtonHeight = 375;
constexpr std::int32_t kStatusHeight = 480;
constexpr std::int32_t kTabHeight = 285;

// Both property methods go through call(), so a failed get or set leaves its name and description
// here for run_apply to show.
class PageSite final : public ComObject<PageSite, IPropertyPageSite> {
 public:
  explicit PageSite(const std::vector<IDispatch*>& selected) {
    for (IDispatch* d : selected) {
      ComPtr<IDispatch> p(d);
      selected_.push_back(std::move(p));
    }
  }

  HRESULT get_SelectedCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(selected_.size());
    return S_OK;
  }
  HRESULT get_SelectedControl(LONG index, IDispatch** control) override {
    if (!control) return E_POINTER;
    *control = nullptr;
    // Indexes count from zero: with two controls selected, 0 and 1 are valid, while -1 and 2 are
    // errors. A control that is found is returned with a reference the caller must release.
    if (index < 0 || static_cast<std::size_t>(index) >= selected_.size()) return runtime_error(9);
    *control = selected_[static_cast<std::size_t>(index)].get();
    (*control)->AddRef();
    return S_OK;
  }
  HRESULT GetControlProperty(LONG index, LPCOLESTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    // The result stays empty unless the call succeeds; on success the value is handed over to the
    // caller, who must clear it.
    VariantInit(value);
    Variant got;
    HRESULT hr = call(index, name, DISPATCH_PROPERTYGET, {}, &got);
    if (SUCCEEDED(hr)) *value = got.release();
    return hr;
  }
  HRESULT SetControlProperty(LONG index, LPCOLESTR name, VARIANT value) override {
    const Variant given[] = {Variant(value)};
    return call(index, name, DISPATCH_PROPERTYPUT, given, nullptr);
  }
  HRESULT get_Changed(VARIANT_BOOL* changed) override {
    if (!changed) return E_POINTER;
    *changed = changed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_Changed(VARIANT_BOOL changed) override {
    changed_ = changed != VARIANT_FALSE;
    return S_OK;
  }

  // Written by the page through put_Changed, and cleared by run_apply once that page's Apply
  // succeeds.
  bool changed_ = false;
  // The property of the last failed get or set, and what went wrong.
  std::u16string failed_property_;
  std::u16string failure_;

 private:
  friend class ComObject<PageSite, IPropertyPageSite>;
  ~PageSite() override = default;

  // A member's own failure comes back with its code and description.
  HRESULT call(LONG index, LPCOLESTR name, WORD flags, std::span<const Variant> args, Variant* result) {
    ComPtr<IDispatch> control;
    if (HRESULT hr = get_SelectedControl(index, control.put()); FAILED(hr)) return fail(name, hr);
    if (HRESULT hr = call_by_name(control.get(), name ? name : u"", flags, args, result); FAILED(hr))
      return fail(name, hr);
    return S_OK;
  }

  HRESULT fail(LPCOLESTR name, HRESULT hr) {
    // Name and description are stored apart because run_apply builds its own sentence from them.
    // Both must be set before set_error, whose text joins them.
    failed_property_ = name ? name : u"";
    failure_ = error_description(hr);
    // Left for the page's caller, which reports it with the property's name.
    return set_error(hr, failed_property_ + u": " + failure_);
  }

  std::vector<ComPtr<IDispatch>> selected_;
};

struct Page {
  ComPtr<PageSite> site;  // each page has its own changed flag
  ComPtr<IHostedPropertyPage> page;
  std::u16string caption;
  // Points to a frame made by the form and is null until the form is built.
  Frame* frame = nullptr;
};

// A backend that cannot be obtained counts as not scripted, and then no transcript is written.
bool scripted_backend() {
  Expected<tsv_forms_backend*> b = current_backend();
  return b && std::string((*b)->name()) == "scripted";
}

}  // namespace

Expected<SheetOutcome> show_property_frame(const std::vector<IDispatch*>& selected,
                                           const std::function<Status()>& on_applied) {
  if (selected.empty() || !selected[0]) return tsv::failure("no control is selected");
  ComPtr<IHostedControl> first;
  if (HRESULT hr = selected[0]->QueryInterface(iid_of<IHostedControl>(), first.put_void()); FAILED(hr))
    return tsv::failure(describe_failure("the selected object is no control", hr));
  ULONG count = 0;
  if (HRESULT hr = first->GetPages(0, nullptr, &count); FAILED(hr))
    return tsv::failure(describe_failure("the control's property pages", hr));
  // The first GetPages call only asks for the count, and the second fills an array of that size.
  std::vector<CLSID> ids(count);
  if (count) {
    if (HRESULT hr = first->GetPages(count, ids.data(), &count); FAILED(hr))
      return tsv::failure(describe_failure("the control's property pages", hr));
    // The second call may report another count. If 3 were promised and 2 filled, the list shrinks
    // to 2; if 5 were reported, it stays at 3, so no blank identifier is added.
    ids.resize(std::min<std::size_t>(ids.size(), count));
  }
  if (ids.empty()) return tsv::failure("the control has no property pages");

  // Declared before the form, so the form is destroyed first, while the pages and sites are still
  // alive.
  std::vector<Page> pages;
  std::int32_t width = 0, height = 0;
  for (const CLSID& id : ids) {
    Page p;
    // The pages come from the first control alone, but each site carries the whole selection.
    p.site = PageSite::create(selected);
    if (!p.site) return tsv::failure("out of memory");
    if (HRESULT hr = CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, iid_of<IHostedPropertyPage>(),
                                      p.page.put_void());
        FAILED(hr))
      return tsv::failure(describe_failure("cannot create the property page " + to_string(id), hr));
    Bstr caption;
    LONG w = 0, h = 0;
    if (HRESULT hr = p.page->GetInfo(caption.put(), &w, &h); FAILED(hr))
      return tsv::failure(describe_failure("the property page " + to_string(id), hr));
    p.caption = caption.str();
    // All pages share one place, so the sheet takes the largest width and the largest height,
    // which may come from different pages. This needs every page measured before the form is laid
    // out.
    width = std::max<std::int32_t>(width, w);
    height = std::max<std::int32_t>(height, h);
    pages.push_back(std::move(p));
  }

  // One page shows at a time; the others are hidden behind it, in the same
  // place, as tabs would keep them. The tab titles stand in a row above the
  // pages, so the page itself is an uncaptioned frame of exactly its size.
  Form form("PropertySheet", FormKind::property_sheet);
  form.set_caption(u"Property Pages");
  const std::int32_t pages_top = kMargin + kTabHeight;
  // For pages 6000 wide and 4000 high, the pages start at 120 + 285 = 405 and the buttons at 405 +
  // 4000 + 120 = 4525. The client area is then 6240 by 5500.
  const std::int32_t buttons_top = pages_top + height + kMargin;
  form.set_client_size({kMargin + width + kMargin, buttons_top + kButtonHeight + kMargin + kStatusHeight});
  form.set_client_origin({2880, 2160});
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Page& p = pages[i];
    // Titles share the width evenly: three pages in 6000 get 2000 each, starting at 120, 2120 and
    // 4120. A remainder of the division stays unused at the right.
    const std::int32_t tab_width = width / static_cast<std::int32_t>(pages.size());
    form.add_label("lblPage" + std::to_string(i + 1),
                   {kMargin + static_cast<std::int32_t>(i) * tab_width, kMargin, tab_width, kTabHeight - 30}, Font{},
                   static_cast<std::int32_t>(900 + i))
        .set_caption(p.caption);
    p.frame = &form.add_frame("Page" + std::to_string(i + 1), {kMargin, pages_top, width, height}, Font{},
                              static_cast<std::int32_t>(1000 + i));
    if (i > 0) p.frame->set_visible(false);
    // The site is set before Build so that the page already has it while it makes its controls.
    if (HRESULT hr = p.page->SetPageSite(p.site.get()); FAILED(hr))
      return tsv::failure(describe_failure("the property page " + to_utf8(p.caption), hr));
    if (HRESULT hr = p.page->Build(&form, p.frame); FAILED(hr))
      return tsv::failure(describe_failure("the property page " + to_utf8(p.caption), hr));
  }
  const std::int32_t right = kMargin + width;
  // The buttons are placed from the right edge with one margin between them. With width 6000,
  // right is 6120 and OK, Cancel and Apply start at 2595, 3810 and 5025.
  Button& ok = form.add_button("OK", {right - 3 * kButtonWidth - 2 * kMargin, buttons_top, kButtonWidth, kButtonHeight},
                               Font{}, 2000);
  ok.set_caption(u"OK");
  ok.is_default = true;
  Button& cancel = form.add_button("Cancel", {right - 2 * kButtonWidth - kMargin, buttons_top, kButtonWidth, kButtonHeight},
                                   Font{}, 2001);
  cancel.set_caption(u"Cancel");
  cancel.is_cancel = true;
  Button& apply = form.add_button("Apply", {right - kButtonWidth, buttons_top, kButtonWidth, kButtonHeight}, Font{}, 2002);
  apply.set_caption(u"Apply");
  Label& status = form.add_label("lblStatus", {kMargin, buttons_top + kButtonHeight + kMargin, width, kStatusHeight},
                                 Font{}, 2003);

  // Load every page from the selection.
  for (Page& p : pages) {
    // Runs only after every page has been built, since loading fills the controls that Build made.
    if (HRESULT hr = p.page->SelectionChanged(); FAILED(hr))
      return tsv::failure(describe_failure("loading the property page " + to_utf8(p.caption), hr));
  }

  const bool scripted = scripted_backend();
  SheetOutcome outcome;
  Status log_failure;  // a transcript line that could not be written ends the sheet
  // Applies the changed pages; true when everything went through.
  auto run_apply = [&]() -> bool {
    std::string failure;
    for (Page& p : pages) {
      PageSite& site = *p.site;
      if (!site.changed_) continue;
      // Cleared so that a name left by an earlier failure is not blamed when this Apply fails for
      // another reason.
      site.failed_property_.clear();
      HRESULT hr = p.page->Apply();
      if (FAILED(hr)) {
        std::u16string text = site.failed_property_.empty()
                                  ? error_description(hr)
                                  : u"Could not set " + site.failed_property_ + u": " + site.failure_;
        failure = to_utf8(text);
        // Stops at the first failure. If pages 1, 2 and 3 are changed and 2 fails, page 1 stays
        // applied with its flag cleared, and the next attempt starts again at page 2.
        break;
      }
      site.changed_ = false;
    }
    // Called after every pass without a page failure, even when no page had changed. If it fails,
    // the flags are already cleared, so a retry skips those pages and calls it again.
    if (failure.empty() && on_applied) {
      if (Status s = on_applied(); !s) failure = s.error().message;
    }
    if (failure.empty()) {
      // Counts successful passes, not pages.
      ++outcome.applied;
      status.set_caption(u"");
    } else {
      outcome.failures.push_back(failure);
      status.set_caption(from_utf8(failure));
    }
    if (scripted) {
      scripted::Record r;
      r.event = "apply";
      r.apply_ok = failure.empty();
      r.error = failure;
      if (Status written = scripted::record(std::move(r)); !written) {
        // Kept for the end of the function, because a click handler cannot return it. Returning
        // false also stops OK from marking the outcome as accepted.
        log_failure = written;
        form.unload();
        return false;
      }
    }
    return failure.empty();
  };
  apply.on_click = [&] { run_apply(); };
  ok.on_click = [&] {
    // A failed apply leaves the sheet open with the reason in the status label, so the user can
    // correct it.
    if (run_apply()) {
      outcome.ok = true;
      form.unload();
    }
  };
  // Closes without applying; whatever an earlier Apply did stays done.
  cancel.on_click = [&] { form.unload(); };

  if (scripted) {
    scripted::Record r;
    r.event = "sheet";
    for (const Page& p : pages) r.pages.push_back(p.caption);
    // Taken after SelectionChanged, so the record holds the text boxes as loaded from the
    // selection.
    for (const auto& c : form.controls())
      if (c->kind() == ControlKind::textbox) r.boxes.emplace_back(c->name(), static_cast<TextBox&>(*c).text());
    if (Status written = scripted::record(std::move(r)); !written) return written;
  }
  if (Control* f = form.tab_order().empty() ? nullptr : form.tab_order().front()) form.set_focus(f);
  // The click handlers refer to locals of this function, so the sheet has to run here, before they
  // go out of scope.
  if (Status s = form.show_modal(); !s) return s;
  // Checked after show_modal because a transcript failure closes the sheet by an ordinary unload,
  // which by itself would look like a normal end.
  if (!log_failure) return log_failure;
  for (Page& p : pages) p.page->SetPageSite(nullptr);
  return outcome;
}

}  // namespace tsv::forms
