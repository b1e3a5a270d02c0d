// The per-library object and lock counts behind DllCanUnloadNow. This file is
// part of the static `tessivar_server` library, so each server library that
// links it holds its own hidden copy.
#include "tessivar/automation/object.h"

namespace tsv {

ModuleState& module_state() {
  static ModuleState state;
  return state;
}

}  // namespace tsv
