// The filter of a list: which of its rows contain every word of a typed
// text, letter case and accents aside (fold_case_and_marks, text.h).
//
// The rows' folded texts are made once, on several threads, on the first
// match after the rows changed (or beforehand, on threads of their own, when
// prepare asks for them: a match while that fold is under way takes each
// run of rows as soon as it is folded), and kept (runs of spaces, such as the
// padding of two-column rows, closed up: no word holds a space). A match
// runs over several threads too, and a typed text that only narrows the last
// one (every word of the last text inside one of the new text's words, as
// when the text grows) is matched against the last answer alone.
// Internal to the runtime; one thread at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tsv::forms::detail {

class RowFilter {
 public:
  using TextOf = std::function<std::u16string_view(std::uint32_t row)>;

  // The words of `typed` as the filter compares them: folded, split at white
  // space, in order; none for a text of only spaces.
  static std::vector<std::u16string> words_of(std::u16string_view typed);

  // The rows (positions in list order, ascending) among `rows` whose folded
  // text contains every one of `words` (as words_of gives them). REQUIRES:
  // !words.empty(); the same rows as the last call unless reset() came since.
  std::shared_ptr<const std::vector<std::uint32_t>> match(const std::vector<std::u16string>& words,
                                                          std::uint32_t rows, const TextOf& text_of);

  // Starts folding the rows' texts on a worker thread, so that the first
  // match finds them (or waits only for the rest). `text_of` is called there
  // until the fold is done: the rows must not change meanwhile (reset waits).
  void prepare(std::uint32_t rows, TextOf text_of);

  // The rows changed: forget their folded texts and the last answer.
  void reset();

 private:
  // The folded texts of a run of rows, one after another.
  struct Chunk {
    std::uint32_t first_row = 0;
    std::u16string text;
    std::vector<std::uint64_t> starts;  // a row's offset into text; one more at the end
  };
  struct Folded {
    std::vector<Chunk> chunks;  // in row order, from row 0
    // The folded text of `row`; `chunk` is where the last row was found (0
    // at first), rows being asked for in ascending order.
    std::u16string_view text(std::uint32_t row, std::size_t& chunk) const;
  };
  // A fold under way: its chunks, each marked done as its worker finishes.
  struct Progress {
    std::unique_ptr<Folded> folded;
    std::mutex mutex;
    std::condition_variable finished;
    std::vector<bool> done;  // per chunk
    void wait(std::size_t chunk);
  };
  // The rows' chunks, empty, with their first rows.
  static std::unique_ptr<Folded> chunks_for(std::uint32_t rows);
  // Folds the rows into the chunks of `folded`, each on a thread of its own;
  // `done(chunk)` is called as each is complete.
  static void fold(Folded& folded, std::uint32_t rows, const TextOf& text_of,
                   const std::function<void(std::size_t)>& done);
  // Appends to `out` the rows among [begin, end) (positions into `among`, or
  // rows when it is null) whose text holds every word.
  static void match_rows(const Folded& folded, const std::vector<std::u16string>& words,
                         const std::vector<std::uint32_t>* among, std::size_t begin, std::size_t end,
                         std::vector<std::uint32_t>& out);

  std::unique_ptr<const Folded> folded_;
  std::shared_ptr<Progress> progress_;  // while building_ runs
  std::future<void> building_;
  std::vector<std::u16string> last_words_;
  std::shared_ptr<const std::vector<std::uint32_t>> last_;
};

}  // namespace tsv::forms::detail
