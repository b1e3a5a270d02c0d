// The filter of a list; see row_filter.h.
#include "row_filter.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "parallel_sort.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::detail {

namespace {

bool is_space(UChar32 c) { return c == u' ' || u_isUWhiteSpace(c); }

// `text` folded, with every run of white space closed up to one space.
void append_folded(std::u16string_view text, std::u16string& out) {
  const std::u16string folded = fold_case_and_marks(text);
  bool space = false;
  const auto n = static_cast<int32_t>(folded.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U16_NEXT(folded.data(), i, n, c);
    if (is_space(c)) {
      if (!space) out.push_back(u' ');
      space = true;
      continue;
    }
    space = false;
    out.append(folded.data() + at, folded.data() + i);
  }
}

// True when every word of `words` is one of `new_words` or inside one: then
// every row that holds the new words held the old ones.
bool narrows(const std::vector<std::u16string>& old_words, const std::vector<std::u16string>& new_words) {
  return std::all_of(old_words.begin(), old_words.end(), [&](const std::u16string& o) {
    return std::any_of(new_words.begin(), new_words.end(),
                       [&](const std::u16string& n) { return n.find(o) != std::u16string::npos; });
  });
}

}  // namespace

std::vector<std::u16string> RowFilter::words_of(std::u16string_view typed) {
  std::u16string folded;
  append_folded(typed, folded);
  std::vector<std::u16string> words;
  std::size_t start = 0;
  while (start < folded.size()) {
    std::size_t end = folded.find(u' ', start);
    if (end == std::u16string::npos) end = folded.size();
    if (end > start) words.emplace_back(folded.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

void RowFilter::reset() {
  folded_ = false;
  arena_.clear();
  arena_.shrink_to_fit();
  starts_.clear();
  starts_.shrink_to_fit();
  last_words_.clear();
  last_.reset();
}

void RowFilter::fold_rows(std::uint32_t rows, const TextOf& text_of) {
  const unsigned workers = worker_count(rows);
  std::vector<std::u16string> parts(workers);
  std::vector<std::vector<std::uint64_t>> lengths(workers);
  parallel_ranges(rows, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    std::u16string& part = parts[w];
    std::vector<std::uint64_t>& ends = lengths[w];
    ends.reserve(end - begin);
    for (std::size_t r = begin; r < end; ++r) {
      append_folded(text_of(static_cast<std::uint32_t>(r)), part);
      ends.push_back(part.size());
    }
  });
  std::size_t total = 0;
  for (const auto& part : parts) total += part.size();
  arena_.clear();
  arena_.reserve(total);
  starts_.assign(1, 0);
  starts_.reserve(static_cast<std::size_t>(rows) + 1);
  for (unsigned w = 0; w < workers; ++w) {
    const std::uint64_t base = arena_.size();
    arena_.insert(arena_.end(), parts[w].begin(), parts[w].end());
    for (std::uint64_t e : lengths[w]) starts_.push_back(base + e);
    std::u16string().swap(parts[w]);
  }
  folded_ = true;
}

bool RowFilter::contains_all(std::uint32_t row, const std::vector<std::u16string>& words) const {
  const std::u16string_view text(arena_.data() + starts_[row], starts_[row + 1] - starts_[row]);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::u16string& w) { return text.find(w) != std::u16string_view::npos; });
}

std::shared_ptr<const std::vector<std::uint32_t>> RowFilter::match(const std::vector<std::u16string>& words,
                                                                   std::uint32_t rows, const TextOf& text_of) {
  if (!folded_) fold_rows(rows, text_of);
  // Only the last answer's rows can hold words that narrow its words.
  const std::vector<std::uint32_t>* among = last_ && narrows(last_words_, words) ? last_.get() : nullptr;
  const std::size_t n = among ? among->size() : rows;
  const unsigned workers = worker_count(n * 4);  // a match costs less a row than a sort
  std::vector<std::vector<std::uint32_t>> found(workers);
  parallel_ranges(n, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    std::vector<std::uint32_t>& mine = found[w];
    for (std::size_t i = begin; i < end; ++i) {
      const auto row = among ? (*among)[i] : static_cast<std::uint32_t>(i);
      if (contains_all(row, words)) mine.push_back(row);
    }
  });
  auto shown = std::make_shared<std::vector<std::uint32_t>>();
  std::size_t total = 0;
  for (const auto& f : found) total += f.size();
  shown->reserve(total);
  for (const auto& f : found) shown->insert(shown->end(), f.begin(), f.end());
  last_words_ = words;
  last_ = shown;
  return shown;
}

}  // namespace tsv::forms::detail
