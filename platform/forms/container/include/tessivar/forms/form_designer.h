// The form designer: a window that shows a form file's controls as each
// draws itself at design time, and lets the user select, move, add and
// remove them, open their property pages and save the file.
//
// It draws with Qt, so it is a plugin (libtessivar_forms_designer.so, in the
// runtime library's directory), loaded only by a process that designs a
// form; nothing else that links the container loads Qt. Its entry point:
//
//   extern "C" tsv_form_designer* tessivar_form_designer_v1();
//
// The loader checks that the symbol exists, that the object is not null and
// that interface_version() is TSV_FORM_DESIGNER_INTERFACE_VERSION.
//
// Stability: the vtable order below is the contract between the loader and
// the plugin; members are only ever appended.
#pragma once

#include <cstdint>
#include <string>

#include "tessivar/forms/status.h"

#define TSV_FORM_DESIGNER_INTERFACE_VERSION 1u
#define TSV_FORM_DESIGNER_ENTRY "tessivar_form_designer_v1"

// Lives as long as the process (plugins are never unloaded).
struct tsv_form_designer {
  virtual std::uint32_t interface_version() const noexcept = 0;

  // Opens the design window on the form file `path` and returns when the
  // user has closed it. The controls are created in design mode (user mode
  // false) through the registry. Opens nothing and fails with the reason
  // when the file cannot be read or parsed, when a control cannot be created
  // (for example an unregistered class), or when there is no display.
  // Called on the thread of the caller's apartment, which becomes Qt's GUI
  // thread when the process runs no Qt yet.
  virtual tsv::forms::Status design(const std::string& path) = 0;

  // --- end of version 1 slots ---

 protected:
  ~tsv_form_designer() = default;
};

extern "C" {
using tsv_form_designer_entry = tsv_form_designer* (*)();
}

namespace tsv::forms {

// The designer plugin's file, in the runtime library's directory.
std::string form_designer_path();

// Loads the plugin at `path` and checks it; every failure names the file.
Expected<tsv_form_designer*> load_form_designer(const std::string& path = form_designer_path());

}  // namespace tsv::forms
