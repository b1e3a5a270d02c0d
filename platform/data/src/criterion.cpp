// Parsing and evaluating Find criteria.
#include "tessivar/data/criterion.h"

namespace tsv::data {

namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool ends_plain_name(char16_t c) {
  return is_blank(c) || c == u'=' || c == u'<' || c == u'>' || c == u'\'' || c == u'#' || c == u'[' || c == u']';
}

std::string quoted(std::u16string_view text) {
  constexpr std::size_t kLimit = 200;
  std::string s = utf8(text.substr(0, kLimit));
  if (text.size() > kLimit) s += "...";
  return "\"" + s + "\"";
}

class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text) {}

  Error fail(const std::string& why) const {
    return make_error(errc::bad_criterion, "The criterion " + quoted(s_) + " cannot be used: " + why + ".");
  }

  void blanks() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  bool done() const { return i_ >= s_.size(); }
  char16_t peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : 0; }
  std::u16string_view rest() const { return s_.substr(i_); }

  Result<std::u16string> field() {
    blanks();
    if (peek() == u'[') {
      std::size_t close = s_.find(u']', i_ + 1);
      if (close == std::u16string_view::npos) return fail("the field name opened with [ is not closed with ]");
      std::u16string name(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      if (name.empty()) return fail("the field name between [ and ] is empty");
      return name;
    }
    std::size_t start = i_;
    while (!done() && !ends_plain_name(peek())) ++i_;
    if (i_ == start) {
      if (peek() == u']') return fail("a ] stands where the field name should begin");
      return fail("the field name is missing at the start");
    }
    return std::u16string(s_.substr(start, i_ - start));
  }

  Result<CompareOp> op() {
    blanks();
    char16_t c = peek();
    if (c == u'=') return ++i_, CompareOp::equal;
    if (c == u'<') {
      ++i_;
      if (peek() == u'>') return ++i_, CompareOp::not_equal;
      if (peek() == u'=') return ++i_, CompareOp::less_equal;
      return CompareOp::less;
    }
    if (c == u'>') {
      ++i_;
      if (peek() == u'=') return ++i_, CompareOp::greater_equal;
      return CompareOp::greater;
    }
    auto upper = [](char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch; };
    if (i_ > 0 && is_blank(s_[i_ - 1]) && upper(peek()) == u'L' && upper(peek(1)) == u'I' && upper(peek(2)) == u'K' &&
        upper(peek(3)) == u'E' && (is_blank(peek(4)) || peek(4) == u'\'' || peek(4) == 0)) {
      i_ += 4;
      return CompareOp::like;
    }
    if (done()) return fail("an operator (=, <>, <, >, <=, >=, LIKE) is missing after the field name");
    return fail("an operator (=, <>, <, >, <=, >=, LIKE) is expected after the field name, not \"" +
                utf8(rest().substr(0, 20)) + "\"");
  }

  Result<std::u16string> quoted_text() {
    ++i_;  // opening apostrophe
    std::u16string out;
    for (;;) {
      if (done()) return fail("the text value is not closed with an apostrophe");
      char16_t c = s_[i_++];
      if (c == u'\'') {
        if (peek() == u'\'') {
          out.push_back(u'\'');
          ++i_;
          continue;
        }
        return out;
      }
      out.push_back(c);
    }
  }

  Result<double> date() {
    std::size_t close = s_.find(u'#', i_ + 1);
    if (close == std::u16string_view::npos) return fail("the date is not closed with #");
    std::u16string_view body = s_.substr(i_ + 1, close - i_ - 1);
    Date d;
    if (!parse_date(body, d)) return fail("#" + utf8(body) + "# is not a date (write #YYYY-MM-DD# or #M/D/YYYY#)");
    i_ = close + 1;
    return d.serial;
  }

  Result<double> number() {
    std::size_t start = i_;
    while (!done() && ((peek() >= u'0' && peek() <= u'9') || peek() == u'.' || peek() == u'-' || peek() == u'+' ||
                       peek() == u'e' || peek() == u'E'))
      ++i_;
    std::u16string_view n = s_.substr(start, i_ - start);
    double v = 0;
    if (n.empty() || !parse_number(n, v)) {
      i_ = start;
      if (done()) return fail("a value is missing after the operator");
      return fail("the value must be a text in apostrophes, a number or a #date#, not \"" +
                  utf8(rest().substr(0, 20)) + "\"");
    }
    return v;
  }

  std::size_t pos() const { return i_; }

 private:
  std::u16string_view s_;
  std::size_t i_ = 0;
};

bool is_wild(char16_t c) { return c == u'*' || c == u'%'; }

}  // namespace

Result<Criterion> Criterion::parse(std::u16string_view text) {
  Parser p(text);
  Criterion c;
  auto field = p.field();
  if (!field) return field.error();
  c.field_ = std::move(field.value());
  auto op = p.op();
  if (!op) return op.error();
  c.op_ = op.value();
  p.blanks();
  if (p.done()) return p.fail("a value is missing after the operator");
  if (p.peek() == u'\'') {
    auto t = p.quoted_text();
    if (!t) return t.error();
    c.literal_ = Literal::text;
    c.text_ = std::move(t.value());
  } else if (p.peek() == u'#') {
    auto d = p.date();
    if (!d) return d.error();
    c.literal_ = Literal::date;
    c.number_ = d.value();
  } else {
    auto n = p.number();
    if (!n) return n.error();
    c.literal_ = Literal::number;
    c.number_ = n.value();
  }
  p.blanks();
  if (!p.done())
    return p.fail("unexpected text \"" + utf8(p.rest().substr(0, 40)) +
                  "\" after the value (an apostrophe inside a text value is written twice)");

  if (c.op_ == CompareOp::like) {
    if (c.literal_ != Literal::text) return p.fail("LIKE needs a text value in apostrophes");
    std::u16string& t = c.text_;
    if (!t.empty() && is_wild(t.front())) c.wild_start_ = true, t.erase(0, 1);
    if (!t.empty() && is_wild(t.back())) c.wild_end_ = true, t.pop_back();
    for (char16_t ch : t)
      if (is_wild(ch)) return p.fail("LIKE patterns may have * or % only at the start or the end");
  } else if (c.literal_ == Literal::text) {
    double n = 0;
    if (parse_number(c.text_, n)) c.number_ = n;
  }
  c.folded_ = fold_case(c.text_);
  return c;
}

template <class T>
bool Criterion::compare(T a, T b) const {
  switch (op_) {
    case CompareOp::equal: return a == b;
    case CompareOp::not_equal: return a != b;
    case CompareOp::less: return a < b;
    case CompareOp::greater: return a > b;
    case CompareOp::less_equal: return a <= b;
    case CompareOp::greater_equal: return a >= b;
    case CompareOp::like: break;
  }
  return false;
}

// Compares ASCII `value`, folded on the fly, with the folded `literal` at
// `offset` of the value; no allocation.
static int compare_ascii_folded(std::u16string_view value, std::size_t offset, std::u16string_view literal) {
  for (std::size_t i = 0; i < literal.size() && offset + i < value.size(); ++i) {
    char16_t c = value[offset + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != literal[i]) return c < literal[i] ? -1 : 1;
  }
  std::size_t rest = value.size() - offset;
  return rest < literal.size() ? -1 : 0;
}

static bool is_ascii(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 0x7f) return false;
  return true;
}

bool Criterion::compare_text(std::u16string_view value) const {
  // Most stored text is ASCII, whose folding is lower-casing: compare in place.
  if (is_ascii(value)) {
    const std::u16string& p = folded_;
    switch (op_) {
      case CompareOp::equal: return value.size() == p.size() && compare_ascii_folded(value, 0, p) == 0;
      case CompareOp::not_equal: return value.size() != p.size() || compare_ascii_folded(value, 0, p) != 0;
      case CompareOp::like:
        if (wild_start_ && wild_end_) break;
        if (wild_end_) return compare_ascii_folded(value, 0, p) == 0;
        if (wild_start_) return value.size() >= p.size() && compare_ascii_folded(value, value.size() - p.size(), p) == 0;
        return value.size() == p.size() && compare_ascii_folded(value, 0, p) == 0;
      default: break;
    }
  }
  std::u16string v = fold_case(value);
  if (op_ != CompareOp::like) return compare<std::u16string_view>(v, folded_);
  const std::u16string& p = folded_;
  if (wild_start_ && wild_end_) return v.find(p) != std::u16string::npos;
  if (wild_start_) return v.size() >= p.size() && v.compare(v.size() - p.size(), p.size(), p) == 0;
  if (wild_end_) return v.compare(0, p.size(), p) == 0;
  return v == p;
}

bool Criterion::matches(const Cell& cell) const {
  if (cell.is_null()) return false;
  if (op_ == CompareOp::like) return compare_text(cell.kind == CellKind::text ? std::u16string(cell.text) : to_text(cell));

  switch (literal_) {
    case Literal::text:
      switch (cell.kind) {
        case CellKind::text: return compare_text(cell.text);
        case CellKind::integer:
        case CellKind::real: {
          double n = 0;
          if (!parse_number(text_, n)) return false;
          return compare(cell.kind == CellKind::integer ? static_cast<double>(cell.integer) : cell.real, n);
        }
        case CellKind::boolean: {
          std::u16string f = folded_;
          bool v;
          if (f == u"true" || f == u"-1" || f == u"yes") v = true;
          else if (f == u"false" || f == u"0" || f == u"no") v = false;
          else return false;
          return compare<int>(cell.integer != 0, v);
        }
        case CellKind::date: {
          Date d;
          if (!parse_date(text_, d)) return false;
          return compare(cell.real, d.serial);
        }
        case CellKind::null: break;
      }
      return false;
    case Literal::number:
    case Literal::date:
      switch (cell.kind) {
        case CellKind::integer: return compare(static_cast<double>(cell.integer), number_);
        case CellKind::real:
        case CellKind::date: return compare(cell.real, number_);
        case CellKind::boolean: return compare(cell.integer ? -1.0 : 0.0, number_);
        case CellKind::text: {
          if (literal_ == Literal::date) {
            Date d;
            return parse_date(cell.text, d) && compare(d.serial, number_);
          }
          double n = 0;
          return parse_number(cell.text, n) && compare(n, number_);
        }
        case CellKind::null: break;
      }
      return false;
  }
  return false;
}

}  // namespace tsv::data
