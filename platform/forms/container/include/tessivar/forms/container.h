// The control container of a host form: it creates controls by programmatic
// identifier, gives each a site, initialises it new or loads it from a
// property bag, resizes it, and saves it back.
//
// The site tells the control whether the form runs (user mode) or is being
// designed, takes the control's change reports by property name, holds its
// extent in twips, and raises runtime errors by number with the runtime's
// standard text (387 reads "Set not permitted").
//
// Threading: apartment; a container and its controls live on one thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/forms/control_site.h"
#include "tessivar/forms/design_picture.h"
#include "tessivar/forms/form_file.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

class ControlSiteImpl;

// One control on the form.
class HostedControl {
 public:
  ~HostedControl();
  HostedControl(const HostedControl&) = delete;
  HostedControl& operator=(const HostedControl&) = delete;

  const std::string& progid() const { return progid_; }
  const std::string& name() const { return name_; }
  // Place on the form: position as laid out, extent as the control keeps it.
  TwipsRect place() const;
  // The control's dispatch interface (its default interface), for calls by
  // name; and its container interface.
  IDispatch* dispatch() const { return dispatch_.get(); }
  IHostedControl* control() const { return control_.get(); }
  // The property names it reported changed, in order, since the last clear.
  const std::vector<std::u16string>& changes() const;
  void clear_changes();

  // Asks for an extent; the control is told and may choose another.
  Status resize(std::int32_t width, std::int32_t height);
  // Moves the control on the form; its extent stays.
  void move_to(TwipsPoint position) { position_ = position; }
  // The picture the control draws of itself at design time, of its extent
  // at `pixels_per_inch`; fails with the reason, which names the control's
  // class, when it draws none.
  Expected<DesignPicture> draw_at_design_time(std::int32_t pixels_per_inch) const;
  // Saves the control into a new bag.
  Expected<std::vector<BagEntry>> save() const;

 private:
  friend class Container;
  HostedControl() = default;
  std::string progid_;
  std::string name_;
  TwipsPoint position_;
  ComPtr<IHostedControl> control_;
  ComPtr<IDispatch> dispatch_;
  ComPtr<ControlSiteImpl> site_;
};

class Container {
 public:
  // user_mode: false while the form is designed, true when it runs.
  explicit Container(bool user_mode);
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  bool user_mode() const { return *user_mode_; }
  // Changes the ambient user mode every site reports from now on.
  void set_user_mode(bool user_mode) { *user_mode_ = user_mode; }

  // Creates a new control (new-instance notification), placed at `place`
  // and resized to its extent.
  Expected<HostedControl*> add_new(const std::string& progid, const std::string& name, TwipsRect place);
  // Creates a control and loads it from `properties`.
  Expected<HostedControl*> add_loaded(const std::string& progid, const std::string& name, TwipsRect place,
                                      const std::vector<BagEntry>& properties);
  // Creates every control of `document`. On failure the container is left
  // as it was before the call.
  Status load(const FormDocument& document);
  // Every control, saved, in order.
  Expected<FormDocument> save() const;

  const std::vector<std::unique_ptr<HostedControl>>& controls() const { return controls_; }
  HostedControl* find(std::string_view name) const;
  // Takes `control` off the form and releases it; false when it is not one
  // of this container's.
  bool remove(const HostedControl* control);

 private:
  Expected<std::unique_ptr<HostedControl>> create(const std::string& progid, const std::string& name,
                                                  TwipsRect place);
  Status place_control(HostedControl& control, TwipsRect place);

  std::shared_ptr<bool> user_mode_;
  std::vector<std::unique_ptr<HostedControl>> controls_;
};

// "what: description (0x...)" for a failed call, the description taken from
// the thread's error information.
std::string describe_failure(const std::string& what, HRESULT hr);

}  // namespace tsv::forms
