// The property frame: a modal sheet that shows the property pages of the
// selected controls with OK, Cancel and Apply.
//
// The pages are those the first selected control lists, created by class
// identifier through the registry. Apply (and OK) applies every page that
// is marked changed; a page whose apply fails keeps the frame open, shows
// the failure with the name of the property that refused its value, and
// keeps every typed text. OK closes after a successful apply, Cancel and the
// close box close without applying.
//
// With the scripted backend the sheet is recorded in the transcript when it
// opens ({"event":"sheet","pages":[...],"boxes":{...}}) and at each apply
// ({"event":"apply","ok":true|false,"error":"..."}).
//
// Threading: apartment; shown on the thread of the controls.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tessivar/automation/unknown.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

struct SheetOutcome {
  bool ok = false;              // closed with OK (after a successful apply)
  int applied = 0;              // successful applies, OK's included
  std::vector<std::string> failures;  // the message of each failed apply
};

// Shows the frame for `selected` (at least one control). `on_applied` runs
// after each successful apply (to save the form, say); a failure it returns
// is shown like a failed apply.
Expected<SheetOutcome> show_property_frame(const std::vector<IDispatch*>& selected,
                                           const std::function<Status()>& on_applied = {});

}  // namespace tsv::forms
