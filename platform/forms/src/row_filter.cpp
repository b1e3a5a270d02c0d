// The filter of a list; see row_filter.h.
#include "row_filter.h"

#include <algorithm>
#include <functional>
#include <thread>

#include "parallel_sort.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::detail {

namespace {

// How many rows ahead fold asks for a row's text.
constexpr std::size_t kFetchAhead = 24;

// True when every word of `words` is one of `new_words` or inside one: then
// every row that holds the new words held the old ones. A text of very many
// words (something pasted) is not compared word by word with the last: the
// filter then reads every row, which costs no more than the comparison.
bool narrows(const std::vector<std::u16string>& old_words, const std::vector<std::u16string>& new_words) {
  if (old_words.size() * new_words.size() > 4096) return false;
  return std::all_of(old_words.begin(), old_words.end(), [&](const std::u16string& o) {
    return std::any_of(new_words.begin(), new_words.end(),
                       [&](const std::u16string& n) { return n.find(o) != std::u16string::npos; });
  });
}

}  // namespace

std::vector<std::u16string> RowFilter::words_of(std::u16string_view typed) {
  std::u16string folded;
  append_fold_closing_spaces(typed, folded);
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
  progress_.reset();
  folded_.reset();
  last_words_.clear();
  last_.reset();
}

void RowFilter::Progress::wait(std::size_t chunk) {
  std::unique_lock lock(mutex);
  finished.wait(lock, [&] { return done[chunk]; });
}

void RowFilter::prepare(std::uint32_t rows, TextOf text_of) {
  if (folded_ || building_.valid()) return;
  auto progress = std::make_shared<Progress>();
  progress->folded = chunks_for(rows);
  progress->done.assign(progress->folded->chunks.size(), false);
  progress_ = progress;
  building_ = std::async(std::launch::async, [rows, text_of = std::move(text_of), progress] {
    fold(*progress->folded, rows, text_of, [&progress](std::size_t chunk) {
      {
        std::lock_guard lock(progress->mutex);
        progress->done[chunk] = true;
      }
      progress->finished.notify_all();
    });
  });
}

std::unique_ptr<RowFilter::Folded> RowFilter::chunks_for(std::uint32_t rows) {
  // A one-off while a dialog opens, which the first key may wait for: every
  // core the machine has.
  const unsigned workers = rows < 65536 ? 1 : std::min(16u, std::max(1u, std::thread::hardware_concurrency()));
  auto folded = std::make_unique<Folded>();
  folded->chunks.resize(workers);
  // Where parallel_ranges cuts the rows.
  for (unsigned w = 0; w < workers; ++w)
    folded->chunks[w].first_row = static_cast<std::uint32_t>(std::size_t{rows} * w / workers);
  return folded;
}

void RowFilter::fold(Folded& folded, std::uint32_t rows, const TextOf& text_of,
                     const std::function<void(std::size_t)>& done) {
  const auto workers = static_cast<unsigned>(folded.chunks.size());
  parallel_ranges(rows, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
    // Built in the worker's own variables and moved out at the end: the
    // chunks' own fields lie side by side, and writing them there on every
    // row would have the workers fight over the same cache lines.
    std::u16string text;
    std::size_t unfolded = 0;
    for (std::size_t r = begin; r < end; ++r) unfolded += text_of(static_cast<std::uint32_t>(r)).size();
    text.reserve(unfolded + unfolded / 8);  // a fold is seldom longer
    std::vector<std::uint64_t> starts;
    starts.reserve(end - begin + 1);
    starts.push_back(0);
    for (std::size_t r = begin; r < end; ++r) {
      // Rows in list order lie all over the row store's memory once sorted:
      // ask for a row's text well before folding it.
      if (r + kFetchAhead < end) __builtin_prefetch(text_of(static_cast<std::uint32_t>(r + kFetchAhead)).data());
      append_fold_closing_spaces(text_of(static_cast<std::uint32_t>(r)), text);
      starts.push_back(text.size());
    }
    Chunk& chunk = folded.chunks[w];
    chunk.text = std::move(text);
    chunk.starts = std::move(starts);
    if (done) done(w);
  });
}

std::u16string_view RowFilter::Folded::text(std::uint32_t row, std::size_t& chunk) const {
  // Rows come in ascending order: the chunk moves on only.
  while (chunk + 1 < chunks.size() && row >= chunks[chunk + 1].first_row) ++chunk;
  const Chunk& c = chunks[chunk];
  const std::size_t at = row - c.first_row;
  return std::u16string_view(c.text).substr(c.starts[at], c.starts[at + 1] - c.starts[at]);
}

void RowFilter::match_rows(const Folded& folded, const std::vector<std::u16string>& words,
                           const std::vector<std::uint32_t>* among, std::size_t begin, std::size_t end,
                           std::vector<std::uint32_t>& out) {
  std::size_t chunk = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const auto row = among ? (*among)[i] : static_cast<std::uint32_t>(i);
    const std::u16string_view text = folded.text(row, chunk);
    if (std::all_of(words.begin(), words.end(),
                    [&](const std::u16string& word) { return text.find(word) != std::u16string_view::npos; }))
      out.push_back(row);
  }
}

std::shared_ptr<const std::vector<std::uint32_t>> RowFilter::match(const std::vector<std::u16string>& words,
                                                                   std::uint32_t rows, const TextOf& text_of) {
  std::vector<std::vector<std::uint32_t>> found;
  if (!folded_ && building_.valid()) {
    // The fold is under way (and no answer came before it): each chunk is
    // matched on a thread of its own as soon as it is folded, so the key
    // waits for the last chunk's fold and little more.
    const Folded& folded = *progress_->folded;
    const std::size_t chunks = folded.chunks.size();
    found.resize(chunks);
    parallel_ranges(chunks, static_cast<unsigned>(chunks), [&](std::size_t begin, std::size_t end, unsigned) {
      for (std::size_t c = begin; c < end; ++c) {
        progress_->wait(c);
        const std::size_t last = c + 1 < chunks ? folded.chunks[c + 1].first_row : rows;
        std::vector<std::uint32_t> mine;  // the worker's own, as in fold
        match_rows(folded, words, nullptr, folded.chunks[c].first_row, last, mine);
        found[c] = std::move(mine);
      }
    });
    building_.get();
    folded_ = std::move(progress_->folded);
    progress_.reset();
  } else {
    if (!folded_) {
      auto folded = chunks_for(rows);
      fold(*folded, rows, text_of, {});
      folded_ = std::move(folded);
    }
    // Only the last answer's rows can hold words that narrow its words.
    const std::vector<std::uint32_t>* among = last_ && narrows(last_words_, words) ? last_.get() : nullptr;
    const std::size_t n = among ? among->size() : rows;
    const unsigned workers = worker_count(n * 4);  // a match costs less a row than a sort
    found.resize(workers);
    parallel_ranges(n, workers, [&](std::size_t begin, std::size_t end, unsigned w) {
      std::vector<std::uint32_t> mine;  // the worker's own, as in fold
      match_rows(*folded_, words, among, begin, end, mine);
      found[w] = std::move(mine);
    });
  }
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
