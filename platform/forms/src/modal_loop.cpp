// The one place where the forms runtime meets the object model's apartments.
//
// The apartment functions are taken as weak references: the object model's
// runtime provides them whenever it is loaded (every deliverable links it), and
// a program that uses the forms runtime without it simply has no queued calls.
#include "tessivar/forms/modal_loop.h"

namespace tsv {
[[gnu::weak]] int apartment_wake_fd();
[[gnu::weak]] void apartment_dispatch_pending();
}  // namespace tsv

namespace tsv::forms {

int pending_calls_fd() { return &tsv::apartment_wake_fd != nullptr ? tsv::apartment_wake_fd() : -1; }

void serve_pending_calls() {
  if (&tsv::apartment_dispatch_pending != nullptr) tsv::apartment_dispatch_pending();
}

}  // namespace tsv::forms
