// tessivar form design: the design window is a plugin of its own, loaded
// only here, so that every other sub-command runs without Qt.
#include "form_design.h"

#include <cstdio>

#include "command.h"
#include "tessivar/forms/form_designer.h"

namespace tsv::tool {

int run_form_design(const std::string& file) {
  forms::Expected<tsv_form_designer*> designer = forms::load_form_designer();
  if (!designer) {
    std::fprintf(stderr, "tessivar: %s\n", designer.error().message.c_str());
    return kExitError;
  }
  if (forms::Status s = (*designer)->design(file); !s) {
    std::fprintf(stderr, "tessivar: %s\n", s.error().message.c_str());
    return kExitError;
  }
  return kExitSuccess;
}

}  // namespace tsv::tool
