// The one place where the forms runtime meets the object model's apartments:
// a modal loop watches the apartment's wake-up descriptor and serves the
// calls queued for it.
#include "tessivar/forms/modal_loop.h"

#include "tessivar/automation/apartment.h"

namespace tsv::forms {

int pending_calls_fd() { return tsv::apartment_wake_fd(); }

void serve_pending_calls() { tsv::apartment_dispatch_pending(); }

}  // namespace tsv::forms
