// Find criteria: one comparison of a field with a literal.
//
//   criterion := field op value
//   field     := plain-name | '[' name ']'   (inside, "]]" stands for one "]")
//   op        := '=' | '<>' | '<' | '>' | '<=' | '>=' | 'LIKE' (any letter case)
//   value     := 'text' (a doubled apostrophe stands for one) | number | #date#
//
// LIKE takes a text whose only wildcards (* or %) stand at its start and/or
// end. A criterion is evaluated here against stored values; it never reaches
// SQL.
//
// Texts are compared without regard to letter case by comparing them
// upper-cased by the user's locale (tsv::upper_case), the very upper-casing a
// search lists its values with, so that every listed value finds the records
// that show it, in every locale. A text literal compared for equality with a
// value that is not text (a number, a date, a Boolean) matches when a list
// shows the value as that text (its standard text in the user's locale,
// upper-cased) or when the literal is exactly the value ("42.0" for 42, "0.5"
// for one half); a value that only rounds to the literal does not match it.
// Integers are compared exactly, in 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tessivar/data/result.h"
#include "tessivar/data/value.h"

namespace tsv::data {

enum class CompareOp { equal, not_equal, less, greater, less_equal, greater_equal, like };

// The equality of a criterion's text comparisons: true when the stored
// `value` and the `literal` are equal once both are upper-cased by the user's
// locale, or when the value upper-cased is the literal as it stands (a listed
// row). Whatever evaluates criteria elsewhere, a database for one, compares
// texts by this function to find exactly the records a criterion finds here.
bool equal_ignoring_case(std::u16string_view value, std::u16string_view literal);

class Criterion {
 public:
  enum class Literal { text, number, date };

  // Parses `text`; on failure the error (errc::bad_criterion) quotes it.
  static Result<Criterion> parse(std::u16string_view text);

  const std::u16string& field() const { return field_; }
  CompareOp op() const { return op_; }
  Literal literal() const { return literal_; }
  // The text literal with doubled apostrophes undone (LIKE: without wildcards).
  const std::u16string& text() const { return text_; }
  double number() const { return number_; }

  // True when `cell` satisfies the comparison. Null satisfies none; a value
  // that cannot be compared with the literal (a text that is no number
  // against a number) satisfies none either.
  bool matches(const Cell& cell) const;

  // A number written in a literal, exactly: whether it is a whole number, and
  // its floor (saturated far beyond the 64-bit range).
  struct Exact {
    bool integral = false;
    __int128 floor = 0;
  };

 private:
  void prepare_text_literal();
  bool shows_literal(const Cell& cell) const;
  bool equals_text(std::u16string_view value) const;
  bool compare_text(std::u16string_view value) const;
  bool equals_text_literal(const Cell& cell) const;
  template <class T>
  bool compare(T a, T b) const;
  bool compare_integer(std::int64_t value) const;

  std::u16string field_;
  CompareOp op_ = CompareOp::equal;
  Literal literal_ = Literal::text;
  std::u16string text_;
  std::u16string upper_;  // text_ upper-cased
  double number_ = 0;     // number, or date serial
  bool wild_start_ = false;
  bool wild_end_ = false;
  bool ascii_plain_ = true;  // the locale upper-cases ASCII letter by letter

  // What a text literal (or a number) stands for, worked out once.
  std::optional<Exact> exact_;               // the literal read as a number, exactly
  std::optional<double> plain_real_;         // a real whose shortest text is the literal's number
  std::optional<std::int64_t> shown_integer_;  // the integer a list shows as the literal
  std::optional<double> shown_real_;         // near the reals a list shows as the literal
  std::optional<double> shown_date_;         // near the dates a list shows as the literal
  std::optional<bool> boolean_;              // the Boolean the literal names
  std::optional<double> plain_date_;         // the literal read as an ISO date
  bool has_digit_ = false;                   // any number or date shows a digit
};

}  // namespace tsv::data
