// The scripted user's step language.
#include <charconv>

#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::scripted {

namespace {

// Turns text such as "select 2; type abc; ok | cancel" into scripts of steps, and a step back into
// text. parse_scripts cuts at each '|', parse_script cuts each piece at ';', and parse_step looks
// the keyword up in kKeywords, which describe reads for the way back. The cuts come before a step
// is read, so an argument cannot hold ';' or '|'. The first faulty step ends the parse, and each
// level puts its place in front of the message, as in "script 2, step 1: ...".
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

struct Keyword {
  std::string_view word;
  StepKind kind;
  enum class Arg { none, number, text, name_and_text } arg;
};

// Both parse_step and describe work from this table. The message for an unknown step lists the
// steps by hand and has to be changed with it.
constexpr Keyword kKeywords[] = {
    {"select", StepKind::select, Keyword::Arg::number},
    {"dblclick", StepKind::dblclick, Keyword::Arg::none},
    {"enter", StepKind::enter, Keyword::Arg::none},
    {"key", StepKind::key, Keyword::Arg::number},
    {"type", StepKind::type, Keyword::Arg::text},
    {"backspace", StepKind::backspace, Keyword::Arg::none},
    {"paste", StepKind::paste, Keyword::Arg::text},
    {"textenter", StepKind::textenter, Keyword::Arg::none},
    {"textkey", StepKind::textkey, Keyword::Arg::number},
    {"close", StepKind::close, Keyword::Arg::none},
    {"set", StepKind::set, Keyword::Arg::name_and_text},
    {"apply", StepKind::apply, Keyword::Arg::none},
    {"ok", StepKind::ok, Keyword::Arg::none},
    {"cancel", StepKind::cancel, Keyword::Arg::none},
};

std::string quoted(std::string_view s) {
  constexpr std::size_t kShown = 60;
  std::string out = "\"";
  out.append(s.substr(0, kShown));
  if (s.size() > kShown) out += "...";
  return out + "\"";
}

Expected<Step> parse_step(std::string_view raw) {
  std::string_view s = raw;
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  std::size_t end = 0;
  while (end < s.size() && !blank(s[end])) ++end;
  // "type  a b" gives the word "type" and the rest " a b": one blank is the separator, further
  // ones belong to the text.
  std::string_view word = s.substr(0, end);
  // The argument starts after the one blank that ends the keyword.
  std::string_view rest = end < s.size() ? s.substr(end + 1) : std::string_view();
  for (const Keyword& k : kKeywords) {
    if (k.word != word) continue;
    Step step;
    step.kind = k.kind;
    switch (k.arg) {
      case Keyword::Arg::none:
        if (!trim(rest).empty())
          return tsv::failure("the step " + quoted(trim(raw)) + " takes no argument");
        return step;
      case Keyword::Arg::number: {
        std::string_view n = trim(rest);
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
        // select goes from -1 to 2147483647, the other numbers from 0 to 65535, so the cast to 32
        // bits below loses nothing.
        const std::int64_t lo = k.kind == StepKind::select ? -1 : 0;
        const std::int64_t hi = k.kind == StepKind::select ? 0x7FFFFFFF : 0xFFFF;
        // from_chars stops at the first character that does not fit, so "3x" is caught by
        // comparing ptr with the end. 2147483648 still fits the 64-bit value and fails the range;
        // a number too long even for that sets ec.
        if (n.empty() || ec != std::errc() || ptr != n.data() + n.size() || value < lo || value > hi)
          return tsv::failure("the step " + quoted(trim(raw)) + " needs a whole number from " +
                               std::to_string(lo) + " to " + std::to_string(hi));
        step.number = static_cast<std::int32_t>(value);
        return step;
      }
      case Keyword::Arg::text:
        step.text = tsv::from_utf8(rest);
        return step;
      case Keyword::Arg::name_and_text: {
        std::size_t space = rest.find(' ');
        // "set Box1 a b" gives the name "Box1" and the text "a b". Without a space the name is all
        // of the rest and the text stays empty; a second space after "set" makes the name empty,
        // which is refused.
        std::string_view name = rest.substr(0, space);
        if (name.empty()) return tsv::failure("the step " + quoted(trim(raw)) + " needs a text box name");
        step.name = std::string(name);
        if (space != std::string_view::npos) step.text = tsv::from_utf8(rest.substr(space + 1));
        return step;
      }
    }
  }
  return tsv::failure("unknown step " + quoted(trim(raw)) +
                       " (the steps are select N, dblclick, enter, key N, type TEXT, backspace, "
                       "paste TEXT, textenter, textkey N, close, set NAME TEXT, apply, ok, cancel)");
}

}  // namespace

Expected<Script> parse_script(std::string_view utf8) {
  Script script;
  std::size_t number = 0;
  while (true) {
    std::size_t semi = utf8.find(';');
    std::string_view raw = utf8.substr(0, semi);
    // Blank steps are counted though skipped: in "ok;;foo" the fault is in step 3.
    ++number;
    if (!trim(raw).empty()) {
      Expected<Step> step = parse_step(raw);
      if (!step) return tsv::failure("step " + std::to_string(number) + ": " + step.error().message);
      script.push_back(std::move(*step));
    }
    // Must come before the cut: npos + 1 is 0, which would remove nothing and loop for ever.
    if (semi == std::string_view::npos) break;
    utf8.remove_prefix(semi + 1);
  }
  return script;
}

// Blank scripts are kept, unlike blank steps: "ok||cancel" gives three scripts, the middle one
// without steps, and "" gives one empty script.
Expected<std::vector<Script>> parse_scripts(std::string_view utf8) {
  std::vector<Script> scripts;
  while (true) {
    std::size_t bar = utf8.find('|');
    Expected<Script> script = parse_script(utf8.substr(0, bar));
    if (!script)
      return tsv::failure("script " + std::to_string(scripts.size() + 1) + ", " + script.error().message);
    scripts.push_back(std::move(*script));
    if (bar == std::string_view::npos) break;
    utf8.remove_prefix(bar + 1);
  }
  return scripts;
}

std::string describe(const Step& step) {
  for (const Keyword& k : kKeywords) {
    if (k.kind != step.kind) continue;
    std::string out(k.word);
    switch (k.arg) {
      case Keyword::Arg::none:
        break;
      case Keyword::Arg::number:
        out += " " + std::to_string(step.number);
        break;
      case Keyword::Arg::text:
        out += " " + tsv::to_utf8(step.text);
        break;
      case Keyword::Arg::name_and_text:
        out += " " + step.name + " " + tsv::to_utf8(step.text);
        break;
    }
    return out;
  }
  return "?";
}

}  // namespace tsv::forms::scripted
