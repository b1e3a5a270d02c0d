// The toolbox of a form designer: the control classes the registry lists
// (CLSID\{...} with a Control key and a programmatic identifier) and their
// toolbox bitmaps (ToolboxBitmap32: "absolute library path, resource
// number"), read from the library file without loading it.
//
// Thread safety: plain functions; the registry may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessivar/automation/guid.h"
#include "tessivar/forms/design_picture.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

struct ToolboxEntry {
  std::string progid;  // "KelmarinLib.ProgressiveOne"
  CLSID clsid{};
  std::string class_name;  // the class key's default value: "ProgressiveOne"
  std::string bitmap;      // the ToolboxBitmap32 text as registered, or empty
};

// Every registered control class, ordered by programmatic identifier.
Expected<std::vector<ToolboxEntry>> registered_controls();

// The entry's toolbox bitmap, read from the registered library file. Fails
// with a message naming the class when none is registered, the text is not
// "ABSOLUTE PATH, NUMBER", or the file has no such bitmap resource or a
// malformed one.
Expected<DesignPicture> toolbox_picture(const ToolboxEntry& entry);

}  // namespace tsv::forms
