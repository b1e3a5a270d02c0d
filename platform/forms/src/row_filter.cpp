// The filter of a list; see row_filter.h.
#include "row_filter.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <thread>

#include "parallel_sort.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::detail {

namespace {

bool is_space(UChar32 c) { return c < 0x80 ? c == u' ' || (c >= 0x09 && c <= 0x0D) : u_isUWhiteSpace(c); }

// How many rows ahead fold_rows asks for a row's text.
constexpr std::size_t kFetchAhead = 24;

// `text` folded, with every run of white space closed up to one space;
// `scratch` holds the fold on the way.
void append_folded(std::u16string_view text, std::u16string& out, std::u16string& scratch) {
  fold_case_and_marks(text, scratch);
  bool space = false;
  const auto n = static_cast<int32_t>(scratch.size());
  for (int32_t i = 0; i < n;) {
    const int32_t at = i;
    UChar32 c;
    U16_NEXT(scratch.data(), i, n, c);
    if (is_space(c)) {
      if (!space) out.push_back(u' ');
      space = true;
      continue;
    }
    space = false;
    out.append(scratch.data() + at, scratch.data() + i);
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
  std::u16string folded, scratch;
  append_folded(typed, folded, scratch);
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
  if (building_.valid()) building_.wait();
  building_ = {};
  folded_.reset();
  last_words_.clear();
  last_.reset();
}

void RowFilter::prepare(std::uint32_t rows, TextOf text_of) {
  if (folded_ || building_.valid()) return;
  building_ = std::async(std::launch::async, [rows, text_of = std::move(text_of)] { return fold(rows, text_of); });
}

std::unique_ptr<const RowFilter::Folded> RowFilter::fold(std::uint32_t rows, const TextOf& text_of) {
  const unsigned workers = rows < 65536 ? 1 : std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
  std::vector<std::u16string> parts(workers);
  std::vector<std::vector<std::uint64_t>> lengths(workers);
  parallel_ranges(rows, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    // Built in the worker's own variables and moved out at the end: the
    // strings' and vectors' own fields lie side by side in `parts` and
    // `lengths`, and writing them there on every row would have the workers
    // fight over the same cache lines.
    std::u16string part;
    std::size_t unfolded = 0;
    for (std::size_t r = begin; r < end; ++r) unfolded += text_of(static_cast<std::uint32_t>(r)).size();
    part.reserve(unfolded + unfolded / 8);  // a fold is seldom longer
    std::vector<std::uint64_t> ends;
    ends.reserve(end - begin);
    std::u16string scratch;
    for (std::size_t r = begin; r < end; ++r) {
      // Rows in list order lie all over the row store's memory once sorted:
      // ask for a row's text well before folding it.
      if (r + kFetchAhead < end) __builtin_prefetch(text_of(static_cast<std::uint32_t>(r + kFetchAhead)).data());
      append_folded(text_of(static_cast<std::uint32_t>(r)), part, scratch);
      ends.push_back(part.size());
    }
    parts[w] = std::move(part);
    lengths[w] = std::move(ends);
  });
  // The parts one after another, each worker copying its own.
  std::vector<std::uint64_t> base(workers + 1, 0);
  for (unsigned w = 0; w < workers; ++w) base[w + 1] = base[w] + parts[w].size();
  auto folded = std::make_unique<Folded>();
  folded->arena.reset(new char16_t[std::max<std::uint64_t>(base[workers], 1)]);
  folded->starts.resize(static_cast<std::size_t>(rows) + 1);
  folded->starts[0] = 0;
  parallel_ranges(workers, workers, [&](std::size_t begin, std::size_t end, unsigned) {
    for (std::size_t w = begin; w < end; ++w) {
      std::copy(parts[w].begin(), parts[w].end(), folded->arena.get() + base[w]);
      std::size_t row = static_cast<std::size_t>(rows) * w / workers;  // as parallel_ranges cut them
      for (std::uint64_t e : lengths[w]) folded->starts[++row] = base[w] + e;
      std::u16string().swap(parts[w]);
      std::vector<std::uint64_t>().swap(lengths[w]);
    }
  });
  return folded;
}

bool RowFilter::contains_all(std::uint32_t row, const std::vector<std::u16string>& words) const {
  const std::u16string_view text(folded_->arena.get() + folded_->starts[row],
                                 folded_->starts[row + 1] - folded_->starts[row]);
  return std::all_of(words.begin(), words.end(),
                     [&](const std::u16string& w) { return text.find(w) != std::u16string_view::npos; });
}

std::shared_ptr<const std::vector<std::uint32_t>> RowFilter::match(const std::vector<std::u16string>& words,
                                                                   std::uint32_t rows, const TextOf& text_of) {
  if (!folded_) folded_ = building_.valid() ? building_.get() : fold(rows, text_of);
  // Only the last answer's rows can hold words that narrow its words.
  const std::vector<std::uint32_t>* among = last_ && narrows(last_words_, words) ? last_.get() : nullptr;
  const std::size_t n = among ? among->size() : rows;
  const unsigned workers = worker_count(n * 4);  // a match costs less a row than a sort
  std::vector<std::vector<std::uint32_t>> found(workers);
  parallel_ranges(n, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    std::vector<std::uint32_t> mine;  // the worker's own, as in fold_rows
    for (std::size_t i = begin; i < end; ++i) {
      const auto row = among ? (*among)[i] : static_cast<std::uint32_t>(i);
      if (contains_all(row, words)) mine.push_back(row);
    }
    found[w] = std::move(mine);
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
