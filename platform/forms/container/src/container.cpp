// The control container and the site it gives each control.
#include "tessivar/forms/container.h"

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/result.h"
#include "tessivar/forms/property_bag.h"

namespace tsv::forms {

// Creates controls from their programmatic identifiers and keeps them in creation order. create
// looks up the class, makes the object and gives it a ControlSiteImpl. add_new then calls InitNew
// while add_loaded calls Load with a PropertyBag, and both apply the place before the control
// joins controls_. The site holds the extent, the reported changes and a user-mode flag shared
// with the container, so HostedControl gets its size and changes from there. load and save run
// these steps for a whole FormDocument.
class ControlSiteImpl final : public ComObject<ControlSiteImpl, IControlSite> {
 public:
  // The sites share one bool with the container instead of copying it, and the shared_ptr keeps it
  // alive for a control that still holds its site.
  explicit ControlSiteImpl(std::shared_ptr<bool> user_mode) : user_mode_(std::move(user_mode)) {}

  HRESULT get_UserMode(VARIANT_BOOL* user_mode) override {
    TSV_HR_TRY(check_apartment());
    if (!user_mode) return E_POINTER;
    *user_mode = *user_mode_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT PropertyChanged(LPCOLESTR name) override {
    TSV_HR_TRY(check_apartment());
    // A null name is recorded as an empty text; repeats are kept, in the order reported.
    changes_.emplace_back(name ? name : u"");
    return S_OK;
  }
  HRESULT GetExtent(LONG* width, LONG* height) override {
    TSV_HR_TRY(check_apartment());
    if (!width || !height) return E_POINTER;
    *width = extent_.width;
    *height = extent_.height;
    return S_OK;
  }
  HRESULT SetExtent(LONG width, LONG height) override {
    TSV_HR_TRY(check_apartment());
    // Zero is accepted. A negative size leaves the old extent in place, and OnResize is not called
    // from here.
    if (width < 0 || height < 0) return E_INVALIDARG;
    extent_ = {width, height};
    return S_OK;
  }
  HRESULT RaiseError(LONG number) override {
    // Numbers outside 1 to 65535 turn into error 5, so 70000 is raised as 5 while 65535 passes
    // unchanged.
    if (number <= 0 || number > 0xFFFF) return runtime_error(5);
    return runtime_error(static_cast<int>(number));
  }

  TwipsSize extent_;
  std::vector<std::u16string> changes_;

 private:
  friend class ComObject<ControlSiteImpl, IControlSite>;
  ~ControlSiteImpl() override = default;
  std::shared_ptr<bool> user_mode_;
};

std::string describe_failure(const std::string& what, HRESULT hr) {
  return what + ": " + to_utf8(error_description(hr)) + " (" + hresult_hex(hr) + ")";
}

// control_ is still null when create gives up before handing the control over, hence the test.
HostedControl::~HostedControl() {
  // The control drops its site first, so neither keeps the other alive.
  if (control_) control_->SetSite(nullptr);
}

// Position comes from the record kept here but size from the site, so an extent the control set
// itself is what gets saved.
TwipsRect HostedControl::place() const {
  return {position_.x, position_.y, site_->extent_.width, site_->extent_.height};
}

const std::vector<std::u16string>& HostedControl::changes() const { return site_->changes_; }
void HostedControl::clear_changes() { site_->changes_.clear(); }

Status HostedControl::resize(std::int32_t width, std::int32_t height) {
  // The site must have the new extent before OnResize, because the control reads its size back
  // through GetExtent.
  if (HRESULT hr = site_->SetExtent(width, height); FAILED(hr)) return tsv::failure(describe_failure("resize " + name_, hr));
  if (HRESULT hr = control_->OnResize(); FAILED(hr)) return tsv::failure(describe_failure("resize " + name_, hr));
  return {};
}

Expected<DesignPicture> HostedControl::draw_at_design_time(std::int32_t pixels_per_inch) const {
  return forms::draw_at_design_time(control_.get(), site_->extent_, pixels_per_inch, progid_);
}

Expected<std::vector<BagEntry>> HostedControl::save() const {
  // Each save fills a new bag, so nothing from an earlier save remains and a failed one is simply
  // dropped.
  ComPtr<PropertyBag> bag = PropertyBag::make();
  if (!bag) return tsv::failure("out of memory");
  if (HRESULT hr = control_->Save(bag.get()); FAILED(hr)) return tsv::failure(describe_failure("save " + name_, hr));
  return bag->entries();
}

Container::Container(bool user_mode) : user_mode_(std::make_shared<bool>(user_mode)) {}

Container::~Container() {
  // Controls go in reverse order of creation, as a form unloads them.
  while (!controls_.empty()) controls_.pop_back();
}

HostedControl* Container::find(std::string_view name) const {
  for (const auto& c : controls_)
    if (c->name() == name) return c.get();
  return nullptr;
}

// Compares addresses only, so null or a control of another container gives false. On success the
// control is destroyed and the caller's pointer is dead.
bool Container::remove(const HostedControl* control) {
  for (auto it = controls_.begin(); it != controls_.end(); ++it) {
    if (it->get() != control) continue;
    controls_.erase(it);
    return true;
  }
  return false;
}

// Returns a sited control that is not yet initialised and not yet in controls_; the caller still
// has to run InitNew or Load and then place_control.
Expected<std::unique_ptr<HostedControl>> Container::create(const std::string& progid, const std::string& name,
                                                           TwipsRect place) {
  if (!valid_progid(progid)) return tsv::failure("not a programmatic identifier: \"" + progid + "\"");
  if (!valid_form_name(name)) return tsv::failure("not a control name: \"" + name + "\" (a letter, then letters, digits, _)");
  if (find(name)) return tsv::failure("the form already has a control named " + name);
  CLSID clsid;
  Bstr wide = Bstr::from_utf8(progid);
  if (HRESULT hr = CLSIDFromProgID(wide.get(), &clsid); FAILED(hr))
    return tsv::failure(describe_failure("no registered class " + progid, hr));
  ComPtr<IHostedControl> control;
  if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid_of<IHostedControl>(), control.put_void());
      FAILED(hr))
    return tsv::failure(describe_failure("cannot create " + progid + " as a control", hr));
  ComPtr<IDispatch> dispatch;
  if (HRESULT hr = control->QueryInterface(IID_IDispatch, dispatch.put_void()); FAILED(hr))
    return tsv::failure(describe_failure(progid + " has no automation interface", hr));
  auto hosted = std::unique_ptr<HostedControl>(new HostedControl());
  hosted->progid_ = progid;
  hosted->name_ = name;
  hosted->position_ = {place.left, place.top};
  hosted->site_ = ControlSiteImpl::create(user_mode_);
  if (!hosted->site_) return tsv::failure("out of memory");
  // Set before SetSite so the control can already ask for its size there. A negative size is not
  // refused here but by SetExtent in place_control.
  hosted->site_->extent_ = {place.width, place.height};
  hosted->control_ = std::move(control);
  hosted->dispatch_ = std::move(dispatch);
  if (HRESULT hr = hosted->control_->SetSite(hosted->site_.get()); FAILED(hr))
    return tsv::failure(describe_failure("site " + name, hr));
  return hosted;
}

Status Container::place_control(HostedControl& control, TwipsRect place) {
  Status s = control.resize(place.width, place.height);
  // Drops the changes reported during InitNew, Load and resizing, so a new control starts with an
  // empty list.
  control.clear_changes();
  return s;
}

Expected<HostedControl*> Container::add_new(const std::string& progid, const std::string& name, TwipsRect place) {
  Expected<std::unique_ptr<HostedControl>> made = create(progid, name, place);
  if (!made) return made.error();
  HostedControl& c = **made;
  // On any failure from here the local owner destroys the control and controls_ stays as it was.
  if (HRESULT hr = c.control_->InitNew(); FAILED(hr)) return tsv::failure(describe_failure("new " + name, hr));
  if (Status s = place_control(c, place); !s) return s;
  controls_.push_back(std::move(*made));
  // The pointer stays valid when controls_ grows, since the vector moves only the owning pointers.
  return controls_.back().get();
}

Expected<HostedControl*> Container::add_loaded(const std::string& progid, const std::string& name, TwipsRect place,
                                               const std::vector<BagEntry>& properties) {
  Expected<std::unique_ptr<HostedControl>> made = create(progid, name, place);
  if (!made) return made.error();
  HostedControl& c = **made;
  ComPtr<PropertyBag> bag = PropertyBag::make(properties);
  if (!bag) return tsv::failure("out of memory");
  if (HRESULT hr = c.control_->Load(bag.get()); FAILED(hr)) return tsv::failure(describe_failure("load " + name, hr));
  if (Status s = place_control(c, place); !s) return s;
  controls_.push_back(std::move(*made));
  return controls_.back().get();
}

Status Container::load(const FormDocument& document) {
  // Marks where the rollback stops: with 2 controls present and a third record failing, the size
  // is 4 and two are removed again.
  const std::size_t before = controls_.size();
  for (const auto& record : document.controls) {
    Expected<HostedControl*> c = add_loaded(record.progid, record.name, record.place, record.properties);
    if (!c) {
      while (controls_.size() > before) controls_.pop_back();
      return c.error();
    }
  }
  return {};
}

Expected<FormDocument> Container::save() const {
  FormDocument doc;
  for (const auto& c : controls_) {
    Expected<std::vector<BagEntry>> props = c->save();
    if (!props) return props.error();
    doc.controls.push_back({c->progid(), c->name(), c->place(), std::move(*props)});
  }
  return doc;
}

}  // namespace tsv::forms
