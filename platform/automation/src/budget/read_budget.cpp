// The read limit from TESSIVAR_READ_LIMIT, and the budgets charged against it.
#include "tessivar/automation/read_budget.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tsv {

namespace {

constexpr const char* kSetting = "TESSIVAR_READ_LIMIT";

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Bytes in one of `unit`, or 0 for a unit that is none.
std::uint64_t unit_bytes(std::string_view unit) {
  // Both spellings count in powers of 1024, so "MB" means 1 << 20 = 1048576 just as "MiB" does. An
  // empty unit matches nothing, which makes a bare number invalid.
  static constexpr struct {
    const char* a;
    const char* b;
    int power;
  } units[] = {{"B", "bytes", 0}, {"KiB", "KB", 1}, {"MiB", "MB", 2}, {"GiB", "GB", 3}, {"TiB", "TB", 4}};
  for (const auto& u : units)
    if (same_letters(unit, u.a) || same_letters(unit, u.b) || (u.power == 0 && same_letters(unit, "byte")))
      return std::uint64_t{1} << (10 * u.power);
  return 0;
}

// Half of the memory this process may use: the machine's, or its control
// group's when that is smaller.
std::uint64_t half_the_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  std::uint64_t memory = pages > 0 && page > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                                               : std::uint64_t{4} << 30;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // The "0::" line is the one of cgroup v2: "0::/a" leads to "/sys/fs/cgroup/a/memory.max".
    if (!line.starts_with("0::")) continue;
    std::ifstream max("/sys/fs/cgroup" + line.substr(3) + "/memory.max");
    std::uint64_t limit = 0;
    // A group without a limit holds the word "max", which does not parse as a number and leaves
    // `memory` as it was.
    if (max >> limit && limit > 0) memory = std::min(memory, limit);
  }
  return memory / 2;
}

std::string size_text(std::uint64_t bytes) {
  static constexpr const char* names[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int power = 0;
  double value = static_cast<double>(bytes);
  while (value >= 1024 && power < 4) {
    value /= 1024;
    ++power;
  }
  char text[32];
  // 1536 bytes become "1.5 KiB" and 2048 become "2 KiB"; from 100 units up the decimal is dropped.
  if (power == 0 || value >= 100 || value == std::floor(value))
    std::snprintf(text, sizeof text, "%.0f %s", value, names[power]);
  else
    std::snprintf(text, sizeof text, "%.1f %s", value, names[power]);
  return text;
}

std::mutex setting_mutex;
thread_local std::shared_ptr<ReadBudget> scoped_budget;

}  // namespace

ReadLimit parse_read_limit(std::string_view text) {
  ReadLimit limit;
  limit.bytes = half_the_memory();
  limit.bytes_by_default = true;
  text = trim(text);
  if (text.empty()) return limit;
  // Starts from a fresh ReadLimit, so parts accepted before the bad one do not survive; only the
  // default byte limit is carried over.
  auto refuse = [&] {
    ReadLimit bad = ReadLimit{};
    bad.bytes = limit.bytes;
    bad.bytes_by_default = true;
    bad.error = std::string(kSetting) + " is \"" + std::string(text) +
                "\": give a number of rows (\"250000 rows\"), a size (\"512 MiB\"), or both (\"250000 rows, 2 GiB\")";
    return bad;
  };
  bool rows_set = false, bytes_set = false;
  // After the last part `comma` is npos and the step wraps `start` to 0, but the condition ends
  // the loop before that is used.
  for (std::size_t start = 0, comma = 0; comma != std::string_view::npos; start = comma + 1) {
    comma = text.find(',', start);
    const std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (part.empty()) return refuse();
    double number = 0;
    // The fixed format takes no exponent: "1e3 rows" yields 1 and the unit "e3 rows", which is
    // refused. It does accept "inf" and "nan", hence the isfinite test.
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), number, std::chars_format::fixed);
    if (ec != std::errc() || number < 0 || !std::isfinite(number)) return refuse();
    const std::string_view unit = trim(std::string_view(end, static_cast<std::size_t>(part.data() + part.size() - end)));
    if (same_letters(unit, "rows") || same_letters(unit, "row")) {
      // The bound lies below 2^64, about 1.84e19, so the cast is defined. A second row count is
      // refused rather than overriding the first.
      if (rows_set || number != std::floor(number) || number >= 1e19) return refuse();
      limit.rows = static_cast<std::uint64_t>(number);
      rows_set = true;
    } else if (const std::uint64_t each = unit_bytes(unit); each != 0) {
      // Fractions are allowed here: "1.5 GiB" gives 1.5 * 1073741824 = 1610612736.
      const double bytes = number * static_cast<double>(each);
      if (bytes_set || bytes >= 1.8e19) return refuse();
      limit.bytes = static_cast<std::uint64_t>(bytes);
      limit.bytes_by_default = false;
      bytes_set = true;
    } else {
      return refuse();
    }
  }
  return limit;
}

ReadLimit read_limit() {
  static std::string text;
  static ReadLimit parsed;
  static bool valid = false;
  const char* setting = std::getenv(kSetting);
  const std::string now = setting ? setting : "";
  std::lock_guard lock(setting_mutex);
  // `text` starts out empty, which is also how an unset variable reads; without `valid` the first
  // call would then return a limit that was never parsed.
  if (!valid || now != text) {
    parsed = parse_read_limit(now);
    text = now;
    valid = true;
  }
  return parsed;
}

std::string out_of_memory_after(std::uint64_t rows) {
  return "out of memory after " + std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

ReadBudget::ReadBudget() : ReadBudget(read_limit()) {}
ReadBudget::ReadBudget(ReadLimit limit) : limit_(std::move(limit)) {}

void ReadBudget::stop(std::uint64_t rows, std::uint64_t bytes) const {
  if (!limit_.error.empty()) throw ReadStopped(limit_.error);
  auto count = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); };
  // Names the limit, not the attempted total: with a limit of 100, 80 rows held and 50 more asked
  // for, the message says 100, not 130.
  if (rows > limit_.rows)
    throw ReadStopped("the read stopped at " + count(limit_.rows) + ", the limit that " + kSetting + " sets");
  const std::string held = "the read stopped after " + count(rows) + ", which take " + size_text(bytes);
  if (limit_.bytes_by_default)
    throw ReadStopped(held + ", half of this machine's memory; " + kSetting + " sets another limit");
  throw ReadStopped(held + ", the limit of " + size_text(limit_.bytes) + " that " + kSetting + " sets");
}

// Amounts are added before they are tested, so two threads cannot both fit into the same
// remainder. A refused charge is taken back here, so the caller must not refund it.
void ReadBudget::charge(std::uint64_t rows, std::uint64_t bytes) {
  if (!limit_.error.empty()) stop(0, 0);
  const std::uint64_t r = rows_.fetch_add(rows, std::memory_order_relaxed) + rows;
  const std::uint64_t b = bytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  // A sum smaller than its addend has wrapped past 2^64 and could otherwise pass as a small total.
  if (r > limit_.rows || b > limit_.bytes || r < rows || b < bytes) {
    refund(rows, bytes);
    stop(r, b);
  }
  std::uint64_t peak = peak_rows_.load(std::memory_order_relaxed);
  // A failed exchange reloads `peak`, so the loop ends once this total is stored or one at least
  // as large is there. Refunds do not lower the peak.
  while (r > peak && !peak_rows_.compare_exchange_weak(peak, r, std::memory_order_relaxed)) {
  }
}

// Tests a total row count without charging it.
void ReadBudget::check_rows(std::uint64_t rows) const {
  if (!limit_.error.empty() || rows > limit_.rows) stop(rows, bytes());
}

// The amounts must match an earlier successful charge; giving back more than is held would wrap
// the unsigned counters.
void ReadBudget::refund(std::uint64_t rows, std::uint64_t bytes) noexcept {
  rows_.fetch_sub(rows, std::memory_order_relaxed);
  bytes_.fetch_sub(bytes, std::memory_order_relaxed);
}

std::uint64_t ReadBudget::rows_left() const {
  const std::uint64_t r = rows();
  // The count can briefly exceed the limit while a refused charge awaits its refund; a plain
  // subtraction would then wrap.
  return r >= limit_.rows ? 0 : limit_.rows - r;
}

// Without a Scope on this thread, each call makes a new budget with its own counters, so reads
// that should share one total must share the pointer or run inside a Scope.
std::shared_ptr<ReadBudget> ReadBudget::current() {
  if (scoped_budget) return scoped_budget;
  return std::make_shared<ReadBudget>();
}

// The outer budget is kept in `previous_` and put back by the destructor, so scopes must end in
// reverse order, on the thread that made them.
ReadBudget::Scope::Scope(std::shared_ptr<ReadBudget> budget) : previous_(std::move(scoped_budget)) {
  scoped_budget = std::move(budget);
}

ReadBudget::Scope::~Scope() { scoped_budget = std::move(previous_); }

}  // namespace tsv
