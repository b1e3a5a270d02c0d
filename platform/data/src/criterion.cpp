// Parsing and evaluating Find criteria.
#include "tessivar/data/criterion.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "cell_variant.h"
#include "tessivar/automation/text.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

namespace tsv::data {

namespace {

// Parses a Find criterion (a field, an operator and a literal) and tests cells against it. Parser
// reads the text once from left to right; Criterion::parse then stores the literal in several
// prepared forms, such as upper-cased text, an exact integer bound and the readings a quoted
// literal allows, so that little work is left per record. Criterion::matches picks the comparison
// by operator, then by the literal's kind, then by the cell's kind. Equality with a quoted literal
// also accepts a cell whose shown text is the literal, while the ordering operators need the
// literal to convert to the cell's kind.
bool is_blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A blank ends an unbracketed name, so a name with a space needs brackets: in "Order Date = 1" the
// field is "Order" and the operator is then refused at "Date".
bool ends_plain_name(char16_t c) {
  return is_blank(c) || c == u'=' || c == u'<' || c == u'>' || c == u'\'' || c == u'#' || c == u'[' || c == u']';
}

// Messages repeat at most 200 UTF-16 units of the criterion, so a huge text does not swamp the
// error.
std::string quoted(std::u16string_view text) {
  constexpr std::size_t kLimit = 200;
  std::string s = to_utf8(text.substr(0, kLimit));
  if (text.size() > kLimit) s += "...";
  return "\"" + s + "\"";
}

// A cursor over the criterion. It only views the text, which must outlive the parser. A reading
// method that succeeds leaves i_ just past what it took, so the next one can start there.
class Parser {
 public:
  explicit Parser(std::u16string_view text) : s_(text) {}

  Error fail(const std::string& why) const {
    return failure(errc::bad_criterion, "The criterion " + quoted(s_) + " cannot be used: " + why + ".");
  }

  void blanks() {
    while (i_ < s_.size() && is_blank(s_[i_])) ++i_;
  }
  bool done() const { return i_ >= s_.size(); }
  // Gives 0 past the end, so callers can compare characters ahead without checking the length
  // first.
  char16_t peek(std::size_t ahead = 0) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : 0; }
  std::u16string_view rest() const { return s_.substr(i_); }

  Result<std::u16string> field() {
    blanks();
    if (peek() == u'[') {
      // Inside brackets "]]" stands for one "]", so that any name can be written.
      std::u16string name;
      std::size_t at = i_ + 1;
      for (;;) {
        if (at >= s_.size()) return fail("the field name opened with [ is not closed with ]");
        const char16_t c = s_[at++];
        if (c == u']') {
          // Only a ] not followed by another one closes the name: "[a]]b]" gives a]b, with the
          // cursor past the last bracket.
          if (at < s_.size() && s_[at] == u']') {
            name.push_back(u']');
            ++at;
            continue;
          }
          break;
        }
        name.push_back(c);
      }
      i_ = at;
      return name;  // "[]" names the field whose name is empty
    }
    std::size_t start = i_;
    while (!done() && !ends_plain_name(peek())) ++i_;
    // Nothing was taken, as in "=5", where the operator comes first.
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
    // The two-character forms are tried before plain <, and their characters must touch: "< >"
    // reads as <, and the > is then refused as a value.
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
    // LIKE must follow a blank, so "[a]LIKE 'x'" is refused, and must be followed by a blank, an
    // apostrophe or the end, so "LIKELY" is not taken for it. At the end of the text it is still
    // accepted, which lets parse report the missing value rather than a missing operator.
    if (i_ > 0 && is_blank(s_[i_ - 1]) && upper(peek()) == u'L' && upper(peek(1)) == u'I' && upper(peek(2)) == u'K' &&
        upper(peek(3)) == u'E' && (is_blank(peek(4)) || peek(4) == u'\'' || peek(4) == 0)) {
      i_ += 4;
      return CompareOp::like;
    }
    if (done()) return fail("an operator (=, <>, <, >, <=, >=, LIKE) is missing after the field name");
    return fail("an operator (=, <>, <, >, <=, >=, LIKE) is expected after the field name, not \"" +
                to_utf8(rest().substr(0, 20)) + "\"");
  }

  // The cursor must stand on the opening apostrophe. The text is returned unescaped, and the
  // cursor ends past the closing apostrophe.
  Result<std::u16string> quoted_text() {
    ++i_;  // opening apostrophe
    std::u16string out;
    for (;;) {
      if (done()) return fail("the text value is not closed with an apostrophe");
      char16_t c = s_[i_++];
      if (c == u'\'') {
        // A doubled apostrophe stands for one and does not close the text: 'O''Brien' gives
        // O'Brien.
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

  // The cursor must stand on the opening #. Everything up to the next # is the body: in
  // "#2024-01-05#" the closing one is at 11, which leaves 10 characters.
  Result<double> date() {
    std::size_t close = s_.find(u'#', i_ + 1);
    if (close == std::u16string_view::npos) return fail("the date is not closed with #");
    std::u16string_view body = s_.substr(i_ + 1, close - i_ - 1);
    Date d;
    if (!parse_date(body, d)) return fail("#" + to_utf8(body) + "# is not a date (write #YYYY-MM-DD# or #M/D/YYYY#)");
    i_ = close + 1;
    return d.serial;
  }

  // Reads a number; `text` is left viewing how it was written.
  Result<double> number(std::u16string_view& text) {
    std::size_t start = i_;
    // Takes the longest run of characters a number may contain, in any order; parse_number decides
    // whether the run is one.
    while (!done() && ((peek() >= u'0' && peek() <= u'9') || peek() == u'.' || peek() == u'-' || peek() == u'+' ||
                       peek() == u'e' || peek() == u'E'))
      ++i_;
    std::u16string_view n = s_.substr(start, i_ - start);
    double v = 0;
    if (n.empty() || !parse_number(n, v)) {
      // Going back to the start lets the message quote the whole refused value, and tells a
      // missing value from a malformed one.
      i_ = start;
      if (done()) return fail("a value is missing after the operator");
      return fail("the value must be a text in apostrophes, a number or a #date#, not \"" +
                  to_utf8(rest().substr(0, 20)) + "\"");
    }
    text = n;
    return v;
  }

  std::size_t pos() const { return i_; }

 private:
  std::u16string_view s_;
  std::size_t i_ = 0;
};

bool is_wild(char16_t c) { return c == u'*' || c == u'%'; }

bool is_ascii(std::u16string_view s) {
  for (char16_t c : s)
    if (c > 0x7f) return false;
  return true;
}

char16_t ascii_upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

// A decimal number exactly: (-1)^negative x digits x 10^exponent, the digits
// without leading or trailing zeros (none at all for zero, which has no sign).
struct Decimal {
  bool negative = false;
  std::string digits;
  std::int64_t exponent = 0;
  // Comparing members is enough because read_decimal normalizes: "1.50" and "15e-1" both give
  // digits 15 and exponent -1.
  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// Reads a number as the criterion grammar and the plain texts of values write
// it: optional blanks, sign, digits with one optional point, an optional
// exponent, optional blanks. Nothing else.
std::optional<Decimal> read_decimal(std::u16string_view s) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  Decimal d;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) d.negative = s[i++] == u'-';
  std::string all;
  std::int64_t fraction = 0;
  auto digit = [&](std::size_t at) { return at < s.size() && s[at] >= u'0' && s[at] <= u'9'; };
  while (digit(i)) all.push_back(static_cast<char>(s[i++]));
  if (i < s.size() && s[i] == u'.') {
    ++i;
    while (digit(i)) all.push_back(static_cast<char>(s[i++])), ++fraction;
  }
  // At least one digit is needed before or after the point: ".5" and "5." pass, "." and "-" do
  // not.
  if (all.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
    if (!digit(i)) return std::nullopt;
    while (digit(i)) {
      // The limit also keeps the sum below 10^10, far from overflowing 64 bits, while the
      // remaining digits are still consumed.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - u'0');  // beyond: zero or overflow anyway
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;
  const std::size_t first = all.find_first_not_of('0');
  // Every spelling of zero gives the same result, so "-0" and "0e5" equal "0".
  if (first == std::string::npos) return Decimal{};
  const std::size_t last = all.find_last_not_of('0');
  d.digits = all.substr(first, last - first + 1);
  // Each fraction digit lowers the exponent and each dropped trailing zero raises it: "1.50" gives
  // 0 - 2 + 1 = -1, and "1200" gives digits 12 with exponent 2.
  d.exponent = exponent - fraction + static_cast<std::int64_t>(all.size() - 1 - last);
  return d;
}

// The shortest text that reads back as `x`, as a decimal.
std::optional<Decimal> decimal_of(double x) {
  const std::string text = format_real(x);
  return read_decimal(std::u16string(text.begin(), text.end()));
}

// Per thread, for the upper-cased value under comparison: no allocation per
// record once it has grown.
std::u16string& scratch() {
  // All callers on a thread share this one buffer, so its content holds only until the next use.
  // Do not keep a reference to it across a call that compares or formats text.
  thread_local std::u16string buffer;
  return buffer;
}

// The literal as the user's locale reads a value of type `vt`, by the
// standard conversion; nothing when it does not read as one.
std::optional<double> read_as(std::u16string_view text, VARTYPE vt) {
  Variant in(text), out;
  if (FAILED(VariantChangeTypeEx(out.put(), &in.get(), LOCALE_USER_DEFAULT, 0, vt))) return std::nullopt;
  // Only these two members are read, so vt must be VT_DATE or VT_R8.
  const double v = vt == VT_DATE ? out.get().date : out.get().dblVal;
  return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The integer whose shown text is `upper` (the locale's negative sign around
// ASCII digits), when there is one.
std::optional<std::int64_t> shown_integer(std::u16string_view upper) {
  const std::size_t first = upper.find_first_of(u"0123456789");
  if (first == std::u16string_view::npos) return std::nullopt;
  const std::size_t last = upper.find_last_of(u"0123456789");
  std::uint64_t magnitude = 0;
  for (std::size_t i = first; i <= last; ++i) {
    // The digits must form one unbroken run; "1,234" and "12.5" are no shown integer.
    if (upper[i] < u'0' || upper[i] > u'9') return std::nullopt;
    // Leaves room for one more digit: at this bound, ten times the magnitude plus 9 still fits in
    // 64 unsigned bits.
    if (magnitude > (UINT64_MAX - 9) / 10) return std::nullopt;
    magnitude = magnitude * 10 + (upper[i] - u'0');
  }
  // Anything around the digits is taken for a negative sign for now, wherever the locale puts it.
  // The comparison with the shown text below throws out wrong guesses: "5 KM" is tried as -5 and
  // fails there.
  const bool negative = first > 0 || last + 1 < upper.size();
  if (magnitude > (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1)) return std::nullopt;
  // Subtracting in unsigned arithmetic also yields the lowest 64-bit integer, whose magnitude of
  // 2^63 has no positive signed counterpart.
  const std::int64_t candidate = negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  std::u16string shown;
  if (!shown_text(Cell{CellKind::integer, candidate, 0, {}}, shown) || shown != upper) return std::nullopt;
  return candidate;
}

// The literal's number, exactly.
std::optional<Criterion::Exact> exact_of(const std::optional<Decimal>& d) {
  if (!d) return std::nullopt;
  Criterion::Exact e;
  // Trailing zeros are already gone, so a negative exponent means a real fraction: "2.0" is whole,
  // "2.50" is not.
  e.integral = d->exponent >= 0;
  // Digits before the point; beyond 30 of them the value is far outside any
  // 64-bit integer, and the floor saturates there.
  const std::int64_t whole = static_cast<std::int64_t>(d->digits.size()) + d->exponent;
  // 2^100 is about 1.27 x 10^30, above every number of 30 digits and well inside 128 bits.
  constexpr __int128 kFar = static_cast<__int128>(1) << 100;
  __int128 magnitude = 0;
  if (d->digits.empty() || whole <= 0) {
    magnitude = 0;
  } else if (whole > 30) {
    magnitude = kFar;
  } else {
    // Takes the digits before the point and fills up with zeros when the exponent is positive:
    // 12e2 has four places and gives 1200, while 2.5 has one and gives 2.
    for (std::int64_t k = 0; k < whole; ++k)
      magnitude = magnitude * 10 + (k < static_cast<std::int64_t>(d->digits.size()) ? d->digits[k] - '0' : 0);
  }
  if (d->digits.empty()) e.integral = true;
  // The floor rounds down, so a negative fraction goes one further from zero: -2.5 has magnitude 2
  // and floor -3.
  e.floor = !d->negative ? magnitude : e.integral ? -magnitude : -magnitude - 1;
  return e;
}

}  // namespace

// When both sides are ASCII and the locale upper-cases ASCII plainly, the letters are compared in
// place. Otherwise both are upper-cased into buffers of their own, since both are needed at once.
// The last test also accepts a literal that already is the upper-cased value but would change if
// upper-cased again.
bool equal_ignoring_case(std::u16string_view value, std::u16string_view literal) {
  if (ascii_upper_case_is_plain() && is_ascii(value) && is_ascii(literal)) {
    if (value.size() != literal.size()) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
      if (ascii_upper(value[i]) != ascii_upper(literal[i])) return false;
    return true;
  }
  thread_local std::u16string upper_value, upper_literal;
  upper_case(value, upper_value);
  upper_case(literal, upper_literal);
  return upper_value == upper_literal || upper_value == literal;
}

// Reads field, operator and value in that order, then requires the end of the text. The literal's
// prepared forms are built last, once the operator is known, because LIKE strips its wildcards
// from the text first.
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
  std::u16string_view number_text;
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
    auto n = p.number(number_text);
    if (!n) return n.error();
    c.literal_ = Literal::number;
    c.number_ = n.value();
  }
  p.blanks();
  // Catches combined conditions such as "a = 1 AND b = 2", and a lone apostrophe: 'O'Brien' ends
  // after O and leaves "Brien'" over.
  if (!p.done())
    return p.fail("unexpected text \"" + to_utf8(p.rest().substr(0, 40)) +
                  "\" after the value (an apostrophe inside a text value is written twice)");

  if (c.op_ == CompareOp::like) {
    if (c.literal_ != Literal::text) return p.fail("LIKE needs a text value in apostrophes");
    std::u16string& t = c.text_;
    // One wildcard at most is taken from each end, the front one first, so a lone "*" sets only
    // wild_start_ and leaves an empty text, which every text ends with. In "a*b" the star stays
    // and is refused.
    if (!t.empty() && is_wild(t.front())) c.wild_start_ = true, t.erase(0, 1);
    if (!t.empty() && is_wild(t.back())) c.wild_end_ = true, t.pop_back();
    for (char16_t ch : t)
      if (is_wild(ch)) return p.fail("LIKE patterns may have * or % only at the start or the end");
  } else if (c.literal_ == Literal::text) {
    c.prepare_text_literal();
  }
  if (c.literal_ == Literal::number) c.exact_ = exact_of(read_decimal(number_text));
  // Must follow the wildcard stripping, or the pattern would still hold the * or %.
  c.upper_ = upper_case(c.text_);
  c.ascii_plain_ = ascii_upper_case_is_plain();
  return c;
}


// Works out once which numbers, dates and Booleans a quoted literal stands for, so that
// equals_text_literal can test cells of other kinds without parsing it for each record. A reading
// that does not apply stays unset and matches nothing.
void Criterion::prepare_text_literal() {
  double n = 0;
  if (parse_number(text_, n)) number_ = n;
  const std::u16string upper = upper_case(text_);
  const std::optional<Decimal> decimal = read_decimal(text_);
  exact_ = exact_of(decimal);
  if (decimal) {
    double x = 0;
    // Set only when the literal is the shortest spelling's exact value: "0.1" qualifies, while
    // "0.10000000000000000001" reads as the same double but is a different decimal.
    if (parse_number(text_, x) && decimal_of(x) == decimal) plain_real_ = x;
  }
  // Only the ISO form is read as a date here: "01/02/2026" means another
  // day in each locale, and the locale's own form is matched as shown.
  Date d;
  const std::size_t first = text_.find_first_not_of(u" \t");
  // The ISO form is recognized by a hyphen in fifth place after leading blanks, as in
  // "2024-01-05"; the length test guards that access.
  const bool iso = first != std::u16string::npos && text_.size() >= first + 5 && text_[first + 4] == u'-';
  if (iso && parse_date(text_, d)) plain_date_ = d.serial;
  if (upper == u"TRUE" || upper == u"-1" || upper == u"YES") boolean_ = true;
  if (upper == u"FALSE" || upper == u"0" || upper == u"NO") boolean_ = false;
  for (char16_t ch : upper) has_digit_ = has_digit_ || (ch >= u'0' && ch <= u'9');
  if (has_digit_) {
    shown_integer_ = shown_integer(upper);
    shown_real_ = read_as(text_, VT_R8);
    shown_date_ = read_as(text_, VT_DATE);
  }
}

// LIKE is no ordering and gives false here; compare_text handles it. With a NaN operand only
// not_equal holds.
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

// Call only when exact_ is set, since it is dereferenced unchecked.
bool Criterion::compare_integer(std::int64_t value) const {
  // Exact: a whole literal compares as itself; between two whole numbers,
  // the value stands on one side of it.
  const __int128 v = value;
  const Exact& e = *exact_;
  // Reduced to -1, 0 or 1 and compared with 0. For the literal 2.5 the floor is 2 and not
  // integral, so 2 gives -1 and 3 gives 1; 0 never arises, and no integer equals it.
  const int order = e.integral ? (v < e.floor ? -1 : v > e.floor ? 1 : 0) : (v <= e.floor ? -1 : 1);
  return compare(order, 0);
}

// Compares ASCII `value`, upper-cased on the fly, with the upper-cased
// `literal` at `offset` of the value; no allocation.
static int compare_ascii_upper(std::u16string_view value, std::size_t offset, std::u16string_view literal) {
  for (std::size_t i = 0; i < literal.size() && offset + i < value.size(); ++i) {
    const char16_t c = ascii_upper(value[offset + i]);
    if (c != literal[i]) return c < literal[i] ? -1 : 1;
  }
  std::size_t rest = value.size() - offset;
  return rest < literal.size() ? -1 : 0;
}

bool Criterion::equals_text(std::u16string_view value) const {
  // Most stored text is ASCII, which most locales upper-case letter by
  // letter: compare in place.
  if (ascii_plain_ && is_ascii(value)) return value.size() == upper_.size() && compare_ascii_upper(value, 0, upper_) == 0;
  std::u16string& v = scratch();
  upper_case(value, v);
  // A literal that is a listed row matches the values listed so even where
  // upper-casing it again would change it.
  return v == upper_ || v == text_;
}

bool Criterion::compare_text(std::u16string_view value) const {
  const std::u16string& p = upper_;
  if (op_ == CompareOp::equal) return equals_text(value);
  if (op_ == CompareOp::not_equal) return !equals_text(value);
  if (ascii_plain_ && is_ascii(value)) {
    switch (op_) {
      case CompareOp::like:
        // A "contains" pattern needs a search, so it leaves the in-place path for the upper-cased
        // buffer below.
        if (wild_start_ && wild_end_) break;
        if (wild_end_) return compare_ascii_upper(value, 0, p) == 0;
        // The length test comes first because the subtraction would wrap for a value shorter than
        // the pattern.
        if (wild_start_) return value.size() >= p.size() && compare_ascii_upper(value, value.size() - p.size(), p) == 0;
        return value.size() == p.size() && compare_ascii_upper(value, 0, p) == 0;
      default: break;
    }
  }
  std::u16string& v = scratch();
  upper_case(value, v);
  // Orders by the UTF-16 units of the upper-cased texts, not by the locale's collation: "Z" comes
  // before "É".
  if (op_ != CompareOp::like) return compare<std::u16string_view>(v, p);
  if (wild_start_ && wild_end_) return v.find(p) != std::u16string::npos;
  if (wild_start_) return v.size() >= p.size() && v.compare(v.size() - p.size(), p.size(), p) == 0;
  // compare cuts the count to the value's length, so a value shorter than the pattern is simply
  // unequal.
  if (wild_end_) return v.compare(0, p.size(), p) == 0;
  return v == p;
}

// Formats the cell, which is the costly test, so equals_text_literal rules out what it can
// beforehand. Overwrites the scratch buffer.
bool Criterion::shows_literal(const Cell& cell) const {
  std::u16string& shown = scratch();
  return shown_text(cell, shown) && shown == upper_;
}

// Answers both = and, negated, <>. A cell that cannot equal the literal therefore matches <>: a
// Boolean cell matches <> 'abc'.
bool Criterion::equals_text_literal(const Cell& cell) const {
  switch (cell.kind) {
    case CellKind::text: return equals_text(cell.text);
    case CellKind::integer:
      // Either the number is the same, so '5.0' finds 5, or the literal is the integer's shown
      // text in the user's locale.
      return (exact_ && exact_->integral && static_cast<__int128>(cell.integer) == exact_->floor) ||
             (shown_integer_ && cell.integer == *shown_integer_);
    case CellKind::real: {
      const double x = cell.real;
      if (plain_real_ && x == *plain_real_) return true;
      // Infinities and NaN may show no digit and make the distance below meaningless, so they go
      // straight to their shown text.
      if (!std::isfinite(x)) return shows_literal(cell);
      // Every finite number shows a digit, and shows a text that reads back
      // to within a few units in its 15th digit: only those are formatted.
      if (!has_digit_) return false;
      // This only narrows the candidates; the shown text decides. The margin is relative: around
      // 1000 it is 1e-10.
      if (shown_real_ && std::abs(x - *shown_real_) > 1e-13 * std::max(std::abs(x), std::abs(*shown_real_)))
        return false;
      return shows_literal(cell);
    }
    case CellKind::date: {
      const double x = cell.real;
      if (plain_date_ && x == *plain_date_) return true;
      if (!has_digit_) return false;
      // A date shows whole seconds.
      if (shown_date_ && std::abs(x - *shown_date_) > 1.0 / 86400) return false;
      return shows_literal(cell);
    }
    case CellKind::boolean: return boolean_ && (cell.integer != 0) == *boolean_;
    case CellKind::null:
    case CellKind::bytes: break;
  }
  return false;
}

bool Criterion::matches(const Cell& cell) const {
  // Bytes are listed nowhere and compare with no literal.
  if (cell.is_null() || cell.kind == CellKind::bytes) return false;
  // LIKE works on text, so other kinds are matched by their text form.
  if (op_ == CompareOp::like) return compare_text(cell.kind == CellKind::text ? std::u16string(cell.text) : to_text(cell));

  switch (literal_) {
    case Literal::text:
      if (op_ == CompareOp::equal) return equals_text_literal(cell);
      if (op_ == CompareOp::not_equal) return !equals_text_literal(cell);
      switch (cell.kind) {
        case CellKind::text: return compare_text(cell.text);
        // Ordering needs the literal as a number; without one, no integer cell matches, whichever
        // of the four ordering operators is used.
        case CellKind::integer: return exact_ && compare_integer(cell.integer);
        case CellKind::real: {
          double n = 0;
          return parse_number(text_, n) && compare(cell.real, n);
        }
        // False orders before true here, as 0 and 1.
        case CellKind::boolean: return boolean_ && compare<int>(cell.integer != 0, *boolean_);
        case CellKind::date: {
          Date d;
          return parse_date(text_, d) && compare(cell.real, d.serial);
        }
        case CellKind::null:
        case CellKind::bytes: break;
      }
      return false;
    case Literal::number:
    case Literal::date:
      switch (cell.kind) {
        case CellKind::integer:
          // Integers beyond 2^53 would round as doubles: 9007199254740993 would equal
          // 9007199254740992. The exact form keeps them apart; a date literal has none and takes
          // the double path.
          if (literal_ == Literal::number && exact_) return compare_integer(cell.integer);
          return compare(static_cast<double>(cell.integer), number_);
        case CellKind::real:
        case CellKind::date: return compare(cell.real, number_);
        // Against a number, true counts as -1 as in automation: "= -1" finds true, and "= 1" finds
        // no Boolean.
        case CellKind::boolean: return compare(cell.integer ? -1.0 : 0.0, number_);
        // The stored text is read as the literal's kind for each record. Text that does not read
        // as one matches no operator, not even <>.
        case CellKind::text: {
          if (literal_ == Literal::date) {
            Date d;
            return parse_date(cell.text, d) && compare(d.serial, number_);
          }
          double n = 0;
          return parse_number(cell.text, n) && compare(n, number_);
        }
        case CellKind::null:
        case CellKind::bytes: break;
      }
      return false;
  }
  return false;
}

}  // namespace tsv::data
