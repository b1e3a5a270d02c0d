// Handing input from the GUI thread to the form's thread.
#include "form_session.h"

namespace tsv::forms::qt {

void FormSession::deliver(std::function<void(InputSink&)> input) {
  if (!owner_) {
    if (owner_alive_) input(form_.input());
    return;
  }
  owner_->post([self = shared_from_this(), input = std::move(input)] {
    if (self->owner_alive_) input(self->form_.input());
  });
}

}  // namespace tsv::forms::qt
