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

// A topic's text as paragraphs, for a window to wrap to its own width once.
// The help file breaks its lines for a wide screen: the lines of a paragraph
// are joined with single spaces; a blank line ends a paragraph and stands as
// a paragraph with no text (several blank lines as one); a line that begins
// with "- " or "* " (after its leading spaces) is a list item, a paragraph of
// its own whose text keeps the mark and whose later lines a window indents
// under the text after the mark.
struct HelpParagraph {
  std::u16string text;     // empty: a blank line
  std::int32_t indent = 0;  // leading spaces of its first line
  bool item = false;
};
std::vector<HelpParagraph> help_paragraphs(std::u16string_view text);

// The directories searched by HelpFile::open_kit, first first.
std::vector<std::string> kit_help_directories();

}  // namespace tsv::forms
