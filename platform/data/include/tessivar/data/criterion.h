// Find criteria: one comparison of a field with a literal.
//
//   criterion := field op value
//   field     := plain-name | '[' any text but ']' ']'
//   op        := '=' | '<>' | '<' | '>' | '<=' | '>=' | 'LIKE' (any letter case)
//   value     := 'text' (a doubled apostrophe stands for one) | number | #date#
//
// LIKE takes a text whose only wildcards (* or %) stand at its start and/or
// end. Text comparison ignores letter case by Unicode case folding. A
// criterion is evaluated here against stored values; it never reaches SQL.
#pragma once

#include <string>
#include <string_view>

#include "tessivar/data/result.h"
#include "tessivar/data/value.h"

namespace tsv::data {

enum class CompareOp { equal, not_equal, less, greater, less_equal, greater_equal, like };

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

 private:
  bool compare_text(std::u16string_view value) const;
  template <class T>
  bool compare(T a, T b) const;

  std::u16string field_;
  CompareOp op_ = CompareOp::equal;
  Literal literal_ = Literal::text;
  std::u16string text_;
  std::u16string folded_;
  double number_ = 0;  // number, or date serial
  bool wild_start_ = false;
  bool wild_end_ = false;
};

}  // namespace tsv::data
