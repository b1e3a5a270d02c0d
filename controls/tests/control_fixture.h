// Test support for the control libraries: their registration into the
// test's registry beside the data and engine libraries, the per-library
// table, late-bound property access, and the container that hosts them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/variant.h"
#include "tessivar/forms/container.h"

namespace tsv::controls::testing {

struct ControlLibrary {
  std::string library;      // "Kelmarin"
  std::string path;         // the built file
  std::string progid;       // "KelmarinLib.ProgressiveOne"
  std::string page_progid;  // "KelmarinLib.Data_Control"
  std::u16string control;   // "ProgressiveOne"
  std::string dialog;       // the dialog its Search shows ("SearchForm3")
  bool keyword = false;     // Search passes SearchString as the keyword
};
const std::vector<ControlLibrary>& libraries();
// For test names and messages.
void PrintTo(const ControlLibrary& library, std::ostream* os);
std::string library_name(const ::testing::TestParamInfo<ControlLibrary>& info);

// Calls DllRegisterServer (or DllUnregisterServer) of the library at `path`.
void call_registration(const std::string& path, bool register_it);
// Registers the three control libraries.
void register_controls();

// Late-bound access by name, as a host's script makes it. A failure leaves
// its description in *error (when given) and returns its code.
HRESULT get(IDispatch* object, const char16_t* name, Variant& value, std::u16string* error = nullptr);
HRESULT put(IDispatch* object, const char16_t* name, const Variant& value, std::u16string* error = nullptr);
HRESULT call(IDispatch* object, const char16_t* name, std::vector<Variant> args, Variant& result,
             std::u16string* error = nullptr);
// get() that must succeed.
Variant value_of(IDispatch* object, const char16_t* name);

// The control's settings as a search test uses them.
void configure(IDispatch* control, const char16_t* field, SHORT number, const char16_t* caption,
               const char16_t* title);

std::string utf8(std::u16string_view s);

// Bitmap resource `id` of the library file at `path`, read without loading
// it; fails the test when it cannot be read.
Bitmap library_bitmap(const std::string& path, std::uint32_t id);

// A copy of a control library file with one of its bitmap resources
// damaged in place (the file stays a valid library of the same size).
enum class Damage {
  missing_picture,    // bitmap 101 renumbered, so the file has none
  malformed_picture,  // bitmap 101 claims 3 bits per pixel
  repainted_picture,  // bitmap 101's palette inverted: a valid, other picture
  missing_toolbox,    // bitmap 30000 renumbered
};
// Writes the copy to `copy` and returns its path.
std::string damaged_copy(const std::string& path, const std::string& copy, Damage damage);

}  // namespace tsv::controls::testing
