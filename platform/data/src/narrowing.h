// Narrowing: tests a store can run on raw stored text, or have its database
// run, that never drop a text the data layer's comparison takes as equal to
// a criterion's text literal, so that only the candidates they keep need the
// comparison itself (which always has the last word).
//
// Both rest on what every case-insensitive rule of the data layer does to a
// text (Unicode case folding, or upper-casing in the root locale or the
// user's): it maps each character on its own, in order; it never makes,
// removes or changes an ASCII digit, space or punctuation mark; and an ASCII
// letter's case is all it changes of one. The data layer's tests check these
// against the comparison itself over texts of many scripts, so that a change
// of the rule that breaks them is seen.
//
// Thread-safe: a TextEquality may be used by several threads at once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/data/criterion.h"

namespace tsv::data {

class TextEquality {
 public:
  // For a criterion comparing a field with "=" to a text literal; nullopt
  // for any other.
  static std::optional<TextEquality> of(const Criterion& criterion);

  // False only for a stored text the criterion cannot match: its ASCII
  // characters other than letters, in order, are not the literal's. `utf8`
  // is the text as stored (malformed bytes are never ASCII).
  bool may_match(std::string_view utf8) const;

  // Texts such that every text the criterion matches is one of them but for
  // the case of its ASCII letters (which are lower case in them): at most
  // `most` of them, or nullopt when there are more, or when the user's
  // locale upper-cases a letter by its neighbours (Greek, Lithuanian).
  std::optional<std::vector<std::u16string>> variants(std::size_t most) const;

  const std::u16string& literal() const { return literal_; }

 private:
  std::u16string literal_;
  std::string marks_;  // the literal's ASCII characters other than letters, in order
};

// The ASCII characters other than letters of `text`, in order.
std::string ascii_marks(std::u16string_view text);

}  // namespace tsv::data
