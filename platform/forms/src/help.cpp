// The kit's help file format and its reader; see help.h.
#include "tessivar/forms/help.h"

#include <fstream>
#include <sstream>

#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {

namespace {

constexpr std::string_view kMagic = "TESSIVAR HELP 1";
constexpr std::size_t kMaxHelpBytes = 4 * 1024 * 1024;

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Admits ASCII letters, digits, dot, underscore and hyphen only. With no slash and no "..", the
// name joined to a help directory stays inside it; "a..b" is refused too.
bool safe_bare_name(std::u16string_view name) {
  if (name.empty() || name.size() > 255 || name == u"." || name == u"..") return false;
  for (char16_t c : name) {
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' ||
              c == u'_' || c == u'-';
    if (!ok) return false;
  }
  return name.find(u"..") == std::u16string_view::npos;
}

}  // namespace

// Reads line by line: the format line, then a preamble of title and # comments, then topics with
// their text. The first error ends the parse, with the origin and line number in its message.
Expected<HelpFile> HelpFile::parse(std::string_view utf8, std::string_view origin) {
  HelpFile file;
  std::size_t line_number = 0;
  bool first = true;
  HelpTopic* topic = nullptr;
  std::string body;
  // Closes the topic being collected: its trailing blank lines go and its text is stored. It runs
  // at the next topic line and once after the last line.
  auto finish = [&] {
    if (topic == nullptr) return;
    while (!body.empty() && body.back() == '\n') body.pop_back();
    topic->text = tsv::from_utf8(body);
    body.clear();
  };
  auto fail = [&](const std::string& what) {
    return tsv::failure(std::string(origin) + ", line " + std::to_string(line_number) + ": " + what);
  };
  while (!utf8.empty()) {
    std::size_t nl = utf8.find('\n');
    std::string_view raw = utf8.substr(0, nl);
    // A last line without a newline takes the rest of the text, so the loop still ends.
    utf8.remove_prefix(nl == std::string_view::npos ? utf8.size() : nl + 1);
    ++line_number;
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (first) {
      first = false;
      if (trim(raw) != kMagic) return fail("not a Tessivar help file (it must begin with \"TESSIVAR HELP 1\")");
      continue;
    }
    if (raw.starts_with("topic ")) {
      finish();
      std::string_view rest = raw.substr(6);
      std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) return fail("a topic line reads \"topic NUMBER: TITLE\"");
      std::string_view number = trim(rest.substr(0, colon));
      std::int64_t context = 0;
      // Nine digits give at most 999999999, which fits the 32-bit number it is cast to. Leading
      // zeros do not count, so "007" clashes with "7".
      if (number.empty() || number.size() > 9) return fail("the topic number is missing or too long");
      for (char c : number) {
        if (c < '0' || c > '9') return fail("the topic number is not a whole number");
        context = context * 10 + (c - '0');
      }
      if (file.topic(static_cast<std::int32_t>(context)) != nullptr)
        return fail("topic " + std::string(number) + " appears twice");
      file.topics_.push_back({static_cast<std::int32_t>(context), tsv::from_utf8(trim(rest.substr(colon + 1))), {}});
      // This pointer holds only until the next push_back, which may move the topics. finish()
      // therefore runs before a new topic is added.
      topic = &file.topics_.back();
      continue;
    }
    if (topic == nullptr) {
      std::string_view line = trim(raw);
      // Comments exist only before the first topic; within one, a line starting with # is text.
      if (line.empty() || line.front() == '#') continue;
      if (line.starts_with("title:")) {
        file.title_ = tsv::from_utf8(trim(line.substr(6)));
        continue;
      }
      return fail("text before the first topic");
    }
    // The backslash lets a text line begin with the word topic: "\topic 5: x" is kept as "topic 5:
    // x".
    if (raw.starts_with("\\topic")) raw.remove_prefix(1);
    body.append(raw);
    body.push_back('\n');
  }
  // Reached only when there was no line at all. A file with just the format line is valid and has
  // no topics.
  if (first) return tsv::failure(std::string(origin) + ": the help file is empty");
  finish();
  return file;
}

// Null when there is no such topic. The pointer is into this file's topics and lasts no longer
// than they do.
const HelpTopic* HelpFile::topic(std::int32_t context) const {
  for (const HelpTopic& t : topics_)
    if (t.context == context) return &t;
  return nullptr;
}

// Joins lines into paragraphs with a space between them; a blank line or a new list item ends one.
// "  - one", "    two", a blank line and "three" give the item "- one two" with indent 2, an empty
// paragraph, and "three" with indent 0.
std::vector<HelpParagraph> help_paragraphs(std::u16string_view text) {
  std::vector<HelpParagraph> paragraphs;
  bool open = false;  // the last paragraph takes the next line
  while (true) {
    const std::size_t nl = text.find(u'\n');
    std::u16string_view line = text.substr(0, nl);
    const std::size_t lead = line.find_first_not_of(u' ');
    if (lead == std::u16string_view::npos) {
      // A run of blank lines leaves one empty paragraph, and none at the start; those at the end
      // are removed after the loop.
      if (!paragraphs.empty() && !paragraphs.back().text.empty()) paragraphs.push_back({});
      open = false;
    } else {
      const std::u16string_view body = line.substr(lead);
      // A marker needs text after its space; "- " alone is an ordinary line.
      const bool item = body.size() > 2 && (body[0] == u'-' || body[0] == u'*') && body[1] == u' ';
      if (open && !item) {
        paragraphs.back().text += u' ';
        paragraphs.back().text += body;
      } else {
        paragraphs.push_back({std::u16string(body), static_cast<std::int32_t>(lead), item});
        open = true;
      }
    }
    if (nl == std::u16string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!paragraphs.empty() && paragraphs.back().text.empty()) paragraphs.pop_back();
  return paragraphs;
}

std::vector<std::string> kit_help_directories() {
  std::string lib = runtime_directory();
  return {lib + "/help", lib + "/../share/tessivar/help"};
}

Expected<HelpFile> HelpFile::open_kit(std::u16string_view bare_name) {
  const std::string name = tsv::to_utf8(bare_name);
  if (!safe_bare_name(bare_name))
    return tsv::failure("the help file \"" + name + "\" is not a bare file name of the kit's help");
  for (const std::string& dir : kit_help_directories()) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    // A file that cannot be opened sends the search on to the next directory. The first one that
    // opens decides the result, even if it does not parse.
    if (!in) continue;
    std::string data;
    // One byte more than allowed is asked for, so that a file of exactly the limit passes and a
    // longer one is noticed without reading it all.
    data.resize(kMaxHelpBytes + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() > kMaxHelpBytes) return tsv::failure("the help file " + dir + "/" + name + " is too large");
    return parse(data, dir + "/" + name);
  }
  return tsv::failure("the help file " + name + " is not in the kit's help directory (" +
                       kit_help_directories().front() + ")");
}

}  // namespace tsv::forms
