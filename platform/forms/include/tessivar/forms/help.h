// The kit's help files: a small text format of its own, read by the backends
// that can show help (F1 in a message box).
//
// Format (UTF-8 text, one file per help book):
//
//   TESSIVAR HELP 1
//   title: Tessivar searches
//   # a comment line
//   topic 1000: Why a search found nothing
//   Text of the topic, any number of lines, until the next "topic" line.
//   A line that should begin with the word "topic" is written "\topic".
//
// Help files are found by bare file name ("DEMO.HLP") only, and only in the
// kit's own help directory beside the runtime library (<libdir>/help, or
// <libdir>/../share/tessivar/help in an installed tree); a name holding a
// path separator, "..", or anything but letters, digits, '.', '_' and '-' is
// refused, so outside input never opens another file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/forms/status.h"

namespace tsv::forms {

struct HelpTopic {
  std::int32_t context = 0;
  std::u16string title;
  std::u16string text;  // lines joined with '\n', no trailing newline
};

class HelpFile {
 public:
  // Parses help text; `origin` names it in error messages.
  static Expected<HelpFile> parse(std::string_view utf8, std::string_view origin);
  // Opens `bare_name` from the kit's help directory (see above).
  static Expected<HelpFile> open_kit(std::u16string_view bare_name);

  const std::u16string& title() const { return title_; }
  const std::vector<HelpTopic>& topics() const { return topics_; }
  // The topic with that context number, or nullptr.
  const HelpTopic* topic(std::int32_t context) const;

 private:
  std::u16string title_;
  std::vector<HelpTopic> topics_;
};

// The directories searched by HelpFile::open_kit, first first.
std::vector<std::string> kit_help_directories();

}  // namespace tsv::forms
