// How much one read of records may take, and the clear stop when it would
// take more: the data layer's rowset of a full read and the forms runtime's
// rows of a list charge a ReadBudget as they grow.
//
// The host sets the limit with TESSIVAR_READ_LIMIT: a number of rows
// ("250000 rows"), a size ("512 MiB"; units B, KiB, MiB, GiB, TiB, with KB,
// MB, GB, TB read as the same powers of 1024), or both separated by a comma
// ("250000 rows, 2 GiB"). Unset or empty, a read may hold any number of rows
// in up to half of the machine's physical memory. A read past its limit
// stops with ReadStopped; a read that runs out of memory first stops with a
// std::bad_alloc, which the reader turns into out_of_memory_after(rows).
//
//   ReadBudget budget;            // the host's limit, as the setting is now
//   budget.charge(1000, 64000);   // throws ReadStopped once past the limit
//
// Thread safety: read_limit() may be called from any thread; one ReadBudget
// may be charged from several threads at once (the readers of one table).
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace tsv {

inline constexpr std::uint64_t kNoReadLimit = std::numeric_limits<std::uint64_t>::max();

struct ReadLimit {
  std::uint64_t rows = kNoReadLimit;
  std::uint64_t bytes = kNoReadLimit;
  // The bytes are half of the machine's memory, not a number the host set.
  bool bytes_by_default = false;
  // Why the setting does not parse (the limits are then the defaults); a
  // read under such a setting stops at once with this message.
  std::string error;
};

// Parses a TESSIVAR_READ_LIMIT text; the empty text gives the default.
ReadLimit parse_read_limit(std::string_view text);
// The limit TESSIVAR_READ_LIMIT gives now (parsed again only when its text
// changes).
ReadLimit read_limit();

// The stop of a read: past its limit, or out of memory with the count of
// rows it had. It is a std::bad_alloc, so code that already stops cleanly at
// an allocation failure (and frees what the read held) stops here too.
class ReadStopped : public std::bad_alloc {
 public:
  explicit ReadStopped(std::string message) : message_(std::make_shared<const std::string>(std::move(message))) {}
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;  // copied without throwing
};

// "out of memory after N rows".
std::string out_of_memory_after(std::uint64_t rows);

// What one read holds, against its limit.
class ReadBudget {
 public:
  // Under the host's limit as read_limit() gives it now.
  ReadBudget();
  explicit ReadBudget(ReadLimit limit);
  ReadBudget(const ReadBudget&) = delete;
  ReadBudget& operator=(const ReadBudget&) = delete;

  // Counts `rows` more rows and `bytes` more bytes, or throws ReadStopped
  // and counts nothing when that would pass the limit (at once when the
  // setting does not parse); the message gives the rows and bytes the read
  // would have held.
  void charge(std::uint64_t rows, std::uint64_t bytes);
  // Takes back what a part of the read that was dropped had counted.
  void refund(std::uint64_t rows, std::uint64_t bytes) noexcept;
  // Throws ReadStopped when `rows`, the rows a whole read ends with, pass
  // the row limit: the last word on a read whose parts charged their rows
  // now and then, on several threads.
  void check_rows(std::uint64_t rows) const;

  // How many more rows may be charged.
  std::uint64_t rows_left() const;
  std::uint64_t rows() const { return rows_.load(std::memory_order_relaxed); }
  std::uint64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  // The most rows the read ever held, refunds aside: what a read that ran
  // out of memory and let go of its rows had read.
  std::uint64_t peak_rows() const { return peak_rows_.load(std::memory_order_relaxed); }
  const ReadLimit& limit() const { return limit_; }

  // The budget that rowsets made on this thread share while a Scope lives
  // (one data source's read), or a new one of their own.
  static std::shared_ptr<ReadBudget> current();
  class Scope {
   public:
    explicit Scope(std::shared_ptr<ReadBudget> budget);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    std::shared_ptr<ReadBudget> previous_;
  };

 private:
  [[noreturn]] void stop(std::uint64_t rows, std::uint64_t bytes) const;

  ReadLimit limit_;
  std::atomic<std::uint64_t> rows_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<std::uint64_t> peak_rows_{0};
};

}  // namespace tsv
