// Text measured in terminal cells.
#include "text_cells.h"

#include <cwchar>

#include "tessivar/forms/help.h"

namespace tsv::term {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Wide ranges used only when the C library cannot tell (a locale that is not
// UTF-8): the main East Asian wide and full-width blocks and emoji.
bool in_wide_fallback(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

int cell_width(char32_t c) {
  if (is_control(c)) return 1;
  int w = ::wcwidth(static_cast<wchar_t>(c));
  if (w >= 0) return w > 2 ? 2 : w;
  return in_wide_fallback(c) ? 2 : 1;
}

std::vector<Glyph> to_glyphs(std::u32string_view text) {
  std::vector<Glyph> glyphs;
  glyphs.reserve(text.size());
  for (char32_t c : text) {
    if (is_control(c)) c = kReplacement;
    int w = cell_width(c);
    if (w == 0 && !glyphs.empty()) {
      glyphs.back().chars.push_back(c);
      continue;
    }
    // A zero-width character with nothing to attach to is shown on a space.
    if (w == 0) glyphs.push_back(Glyph{std::u32string{U' ', c}, 1});
    else glyphs.push_back(Glyph{std::u32string(1, c), w});
  }
  return glyphs;
}

int display_width(const std::vector<Glyph>& glyphs) {
  int w = 0;
  for (const Glyph& g : glyphs) w += g.width;
  return w;
}

int display_width(std::u32string_view text) { return display_width(to_glyphs(text)); }

CellSlice slice_columns(const std::vector<Glyph>& glyphs, int first, int width) {
  CellSlice slice;
  if (width <= 0) return slice;
  const int last = first + width;  // exclusive
  int col = 0;
  for (const Glyph& g : glyphs) {
    const int start = col;
    const int end = col + g.width;
    col = end;
    if (end <= first) continue;
    if (start >= last) break;
    if (start < first) {
      // A wide glyph cut by the left edge: its visible half becomes blank.
      slice.lead_blanks += end - first;
      continue;
    }
    if (end > last) {
      slice.trail_blanks = last - start;
      break;
    }
    slice.glyphs.push_back(g);
  }
  return slice;
}

std::u32string fit_width(std::u32string_view text, int width) {
  std::u32string out;
  int col = 0;
  for (const Glyph& g : to_glyphs(text)) {
    if (col + g.width > width) break;
    out += g.chars;
    col += g.width;
  }
  return out;
}

std::vector<std::u32string> wrap_words(std::u32string_view text, int width) {
  std::vector<std::u32string> lines;
  if (width <= 0) return lines;
  // Hard line breaks in the text start new lines.
  size_t start = 0;
  while (true) {
    size_t nl = text.find(U'\n', start);
    std::u32string_view para = text.substr(start, nl == std::u32string_view::npos ? std::u32string_view::npos : nl - start);
    if (!para.empty() && para.back() == U'\r') para.remove_suffix(1);
    // Leading spaces indent every line of the paragraph, as far as they fit.
    size_t indent = 0;
    while (indent < para.size() && para[indent] == U' ') ++indent;
    if (static_cast<int>(indent) >= width) indent = 0;
    width -= static_cast<int>(indent);
    const std::u32string pad(indent, U' ');
    const size_t first_line = lines.size();
    std::u32string line;
    int line_w = 0;
    size_t i = indent;
    bool any = false;
    while (i < para.size()) {
      size_t sp = para.find(U' ', i);
      std::u32string_view word = para.substr(i, sp == std::u32string_view::npos ? std::u32string_view::npos : sp - i);
      i = sp == std::u32string_view::npos ? para.size() : sp + 1;
      if (word.empty()) continue;
      int ww = display_width(word);
      if (line_w > 0 && line_w + 1 + ww <= width) {
        line.push_back(U' ');
        line += word;
        line_w += 1 + ww;
        continue;
      }
      if (line_w > 0) {
        lines.push_back(line);
        line.clear();
        line_w = 0;
      }
      // A word wider than the line is broken at glyph boundaries.
      std::u32string rest(word);
      while (display_width(rest) > width) {
        std::u32string head = fit_width(rest, width);
        if (head.empty()) head = rest.substr(0, 1);  // a wide glyph in a 1-cell line
        lines.push_back(head);
        rest.erase(0, head.size());
      }
      line = rest;
      line_w = display_width(rest);
      any = true;
    }
    if (line_w > 0 || !any) lines.push_back(line);
    if (indent > 0)
      for (size_t k = first_line; k < lines.size(); ++k) lines[k].insert(0, pad);
    width += static_cast<int>(indent);
    if (nl == std::u32string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::vector<std::u32string> reflow_text(const std::u32string& text, int width) {
  std::vector<std::u32string> out;
  for (const forms::HelpParagraph& p : forms::help_paragraphs(tsv::to_utf16(text))) {
    if (p.text.empty()) {
      out.push_back(U"");
      continue;
    }
    const size_t mark = p.item ? 2 : 0;  // later lines of an item hang under its text
    size_t indent = static_cast<int>(static_cast<size_t>(p.indent) + mark) < width ? static_cast<size_t>(p.indent) : 0;
    size_t hang = static_cast<int>(indent + mark) < width ? mark : 0;
    auto lines = wrap_words(tsv::to_utf32(p.text), width - static_cast<int>(indent + hang));
    for (size_t i = 0; i < lines.size(); ++i) {
      std::u32string pad(indent + (i == 0 ? 0 : hang), U' ');
      out.push_back(pad + lines[i]);
    }
  }
  return out;
}

}  // namespace tsv::term
