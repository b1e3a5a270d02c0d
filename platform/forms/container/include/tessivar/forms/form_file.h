// Form files: a host form as the container stores it, one block per control.
//
//   tessivar-form 1
//   control KelmarinLib.ProgressiveOne Search1
//     place 120 240 465 480
//     property DataFieldToSearch string "Name"
//     property Field_Number1 i2 1
//     property Found bool true
//   end
//
// A block names the control's programmatic identifier and its name, its
// place (left, top, width, height in twips) and its property bag, each value
// with its type: string (quoted; \" \\ \n \r \t and \uXXXX escapes), i2, i4,
// r8, bool (true or false), date (the automation date number), null, empty.
// Blank lines and lines starting with '#' are ignored.
//
// Reading checks the whole text before it gives anything back: a malformed
// or truncated file fails with a message naming the line, and the caller's
// state is left as it was. Reading creates nothing and runs nothing; it only
// builds values. Writing goes to a temporary file beside the target that is
// then renamed over it (see tessivar/automation/files.h: through symbolic
// links, keeping the mode and owner), so a reader never sees half a file.
//
// Thread safety: plain functions of their arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tessivar/forms/form.h"
#include "tessivar/forms/property_bag.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

struct FormControlRecord {
  std::string progid;  // "KelmarinLib.ProgressiveOne"
  std::string name;    // "Search1", unique in the form
  TwipsRect place;
  std::vector<BagEntry> properties;
};

struct FormDocument {
  std::vector<FormControlRecord> controls;
  // The control named `name`, or null.
  FormControlRecord* find(std::string_view name);
  const FormControlRecord* find(std::string_view name) const;
};

// Parses form-file text. Fails with "line N: ..." on the first fault.
Expected<FormDocument> parse_form_text(std::string_view text);
// The text of `document`. Fails on a name or identifier the format cannot
// hold, or a value of a type it does not store.
Expected<std::string> format_form_text(const FormDocument& document);

// Reads a form file; failures name the file (and the line).
Expected<FormDocument> read_form_file(const std::string& path);
// Writes a form file atomically (temporary file, then rename).
Status write_form_file(const std::string& path, const FormDocument& document);

// True for a name a form file can hold: a letter, then letters, digits, '_'.
bool valid_form_name(std::string_view name);
// True for a programmatic identifier: letters, digits, '_' and '.'.
bool valid_progid(std::string_view progid);

}  // namespace tsv::forms
