// Compact rowset storage.
#include "tessivar/data/rowset.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "tessivar/automation/result.h"

namespace tsv::data {

Cell Rowset::cell(std::size_t row, std::size_t column) const {
  TSV_VERIFY(row < row_count() && column < column_count());
  const std::size_t i = row * columns_.size() + column;
  const std::uint64_t payload = payloads_[i >> kChunkBits][i & kChunkMask];
  Cell c;
  c.kind = kinds_[i >> kChunkBits][i & kChunkMask];
  switch (c.kind) {
    case CellKind::integer:
    case CellKind::boolean: c.integer = static_cast<std::int64_t>(payload); break;
    case CellKind::real:
    case CellKind::date: c.real = std::bit_cast<double>(payload); break;
    case CellKind::text:
    case CellKind::bytes: c.text = text_at(payload); break;
    case CellKind::null: break;
  }
  return c;
}

Cell Rowset::cell_of(const Value& v) {
  Cell c;
  c.kind = kind_of(v);
  switch (v.index()) {
    case 1: c.integer = std::get<1>(v); break;
    case 2: c.real = std::get<2>(v); break;
    case 3: c.integer = std::get<3>(v) ? 1 : 0; break;
    case 4: c.text = std::get<4>(v); break;
    case 5: c.real = std::get<5>(v).serial; break;
    default: break;  // bytes: a cell of an owned value views no storage of its own
  }
  return c;
}

std::vector<Value> Rowset::row_values(std::size_t row) const {
  std::vector<Value> out;
  out.reserve(columns_.size());
  for (std::size_t c = 0; c < columns_.size(); ++c) out.push_back(cell(row, c).to_value());
  return out;
}

std::u16string_view Rowset::text_at(std::uint64_t payload) const {
  const std::size_t block = static_cast<std::size_t>(payload >> 44);
  const std::size_t offset = static_cast<std::size_t>((payload >> 24) & 0xFFFFF);
  std::size_t length = static_cast<std::size_t>(payload & kLongText);
  if (length == kLongText) {
    auto it = std::lower_bound(long_lengths_.begin(), long_lengths_.end(), std::pair<std::size_t, std::size_t>{block, 0});
    TSV_VERIFY(it != long_lengths_.end() && it->first == block);
    length = it->second;
  }
  if (length == 0) return {};
  return std::u16string_view(blocks_[block].get() + offset, length);
}

template <class Allocate>
auto Rowset::allocated(Allocate allocate) -> decltype(allocate()) {
  try {
    return allocate();
  } catch (const ReadStopped&) {
    throw;
  } catch (const std::bad_alloc&) {
    // The rows of the whole read: the others' as counted, this one's exactly.
    const std::uint64_t others = charged_.budget ? charged_.budget->rows() - charged_.rows : 0;
    throw ReadStopped(out_of_memory_after(others + row_count()));
  }
}

void Rowset::charge(std::uint64_t bytes) {
  if (!charged_.budget) charged_.budget = ReadBudget::current();
  // The rows begun so far go with the bytes, so that a stop says how many
  // rows the read held.
  const std::size_t columns = columns_.size();
  const std::uint64_t rows = columns > 0 ? (cell_count_ + columns - 1) / columns : 0;
  const std::uint64_t more_rows = rows > charged_.rows ? rows - charged_.rows : 0;
  charged_.budget->charge(more_rows, bytes);
  charged_.rows += more_rows;
  charged_.bytes += bytes;
}

void Rowset::reach_check() {
  if (!charged_.budget) charged_.budget = ReadBudget::current();
  const std::size_t columns = columns_.size();
  if (columns > 0) {
    // The rows held once this cell is written.
    const std::uint64_t rows = cell_count_ / columns + 1;
    if (rows > charged_.rows) {
      charged_.budget->charge(rows - charged_.rows, 0);
      charged_.rows = rows;
    }
  }
  if ((cell_count_ & kChunkMask) == 0 && (cell_count_ >> kChunkBits) == kinds_.size()) {
    const std::size_t chunk = kChunkMask + 1;
    charge(chunk * (sizeof(CellKind) + sizeof(std::uint64_t)));
    allocated([&] {
      auto kinds = std::make_unique_for_overwrite<CellKind[]>(chunk);
      auto payloads = std::make_unique_for_overwrite<std::uint64_t[]>(chunk);
      kinds_.reserve(kinds_.size() + 1);
      payloads_.reserve(payloads_.size() + 1);
      kinds_.push_back(std::move(kinds));
      payloads_.push_back(std::move(payloads));
    });
  }
  // The next chunk's first cell, the first cell of the first row past the
  // budget's row limit, or some rows on (so that rowsets of one read filled
  // on several threads see each other's rows as they go), whichever comes
  // first.
  std::size_t next = ((cell_count_ >> kChunkBits) + 1) << kChunkBits;
  if (columns > 0) {
    next = std::min(next, cell_count_ + kRowsPerCheck * columns);
    const std::uint64_t stop_row = charged_.rows + charged_.budget->rows_left();
    if (stop_row >= charged_.rows && stop_row < std::numeric_limits<std::size_t>::max() / columns)
      next = std::min<std::size_t>(next, static_cast<std::size_t>(stop_row) * columns);
  }
  next_check_ = next;
}

template <class Fill>
std::uint64_t Rowset::store_text(std::size_t capacity, Fill fill) {
  if (capacity == 0) return 0;
  std::size_t block, offset = 0, length;
  if (capacity > text_block_ / 8) {
    // A long text gets a block of its own.
    block = blocks_.size();
    charge(capacity * sizeof(char16_t));
    allocated([&] {
      auto text = std::make_unique_for_overwrite<char16_t[]>(capacity);
      blocks_.push_back(std::move(text));
    });
    length = fill(blocks_[block].get());
  } else {
    if (text_block_ - block_used_ < capacity) {
      charge(text_block_ * sizeof(char16_t));
      allocated([&] {
        auto text = std::make_unique_for_overwrite<char16_t[]>(text_block_);
        blocks_.push_back(std::move(text));
      });
      current_block_ = blocks_.size() - 1;
      if (current_block_ == 0) short_first_block_ = true;
      block_used_ = 0;
    }
    block = current_block_;
    offset = block_used_;
    length = fill(blocks_[block].get() + offset);
    block_used_ += length;
  }
  TSV_VERIFY(length <= capacity);
  if (length == 0) return 0;
  text_bytes_ += length * sizeof(char16_t);
  if (length >= kLongText) long_lengths_.emplace_back(block, length);
  const std::uint64_t stored_length = length >= kLongText ? kLongText : length;
  return (static_cast<std::uint64_t>(block) << 44) | (static_cast<std::uint64_t>(offset) << 24) | stored_length;
}

void Rowset::clear() {
  cell_count_ = 0;
  if (kinds_.size() > 1) kinds_.resize(1), payloads_.resize(1);
  // The first block stays only if it is one of short texts (a long text's
  // block may be of any size).
  const bool keep = short_first_block_;
  blocks_.resize(keep ? 1 : 0);
  current_block_ = 0;
  block_used_ = keep ? 0 : text_block_;
  long_lengths_.clear();
  exact_.clear();
  text_bytes_ = 0;
  // What is kept stays counted; the rows and the rest are taken back.
  const std::uint64_t kept = kinds_.size() * (kChunkMask + 1) * (sizeof(CellKind) + sizeof(std::uint64_t)) +
                             (keep ? text_block_ * sizeof(char16_t) : 0);
  const std::uint64_t freed = charged_.bytes > kept ? charged_.bytes - kept : 0;
  if (charged_.budget) charged_.budget->refund(charged_.rows, freed);
  charged_.rows = 0;
  charged_.bytes -= freed;
  next_check_ = 0;
}

void Rowset::reserve_first() {
  if (kinds_.empty()) {
    const std::size_t chunk = kChunkMask + 1;
    charge(chunk * (sizeof(CellKind) + sizeof(std::uint64_t)));
    allocated([&] {
      auto kinds = std::make_unique_for_overwrite<CellKind[]>(chunk);
      auto payloads = std::make_unique_for_overwrite<std::uint64_t[]>(chunk);
      kinds_.push_back(std::move(kinds));
      payloads_.push_back(std::move(payloads));
    });
  }
  if (blocks_.empty()) {
    charge(text_block_ * sizeof(char16_t));
    allocated([&] { blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(text_block_)); });
    current_block_ = 0;
    block_used_ = 0;
    short_first_block_ = true;
  }
}

Rowset Rowset::buffer(std::vector<Column> columns, std::size_t text_block) {
  // A budget without limits of the buffer's own: buffers are filled on
  // several threads at once, and one budget shared by all of them would
  // have every thread's charges contend for its counters.
  return Rowset(std::move(columns), text_block, std::make_shared<ReadBudget>(ReadLimit{}));
}

std::size_t Rowset::bytes() const {
  return kinds_.size() * (kChunkMask + 1) * 9 + text_bytes_ + exact_.size() * sizeof(exact_[0]);
}

void Rowset::push_exact_text(std::u16string_view text) {
  TSV_VERIFY(cell_count_ > 0 && (exact_.empty() || exact_.back().first < cell_count_ - 1));
  if (!text.empty()) exact_.emplace_back(cell_count_ - 1, store_copy(text));
}

std::optional<std::u16string_view> Rowset::exact_text(std::size_t row, std::size_t column) const {
  if (exact_.empty()) return std::nullopt;
  const std::size_t i = row * columns_.size() + column;
  auto it = std::lower_bound(exact_.begin(), exact_.end(), i, [](const auto& e, std::size_t at) { return e.first < at; });
  if (it == exact_.end() || it->first != i) return std::nullopt;
  return text_at(it->second);
}

void Rowset::push_real(double v) { append_cell(CellKind::real, std::bit_cast<std::uint64_t>(v)); }
void Rowset::push_date(Date v) { append_cell(CellKind::date, std::bit_cast<std::uint64_t>(v.serial)); }

std::uint64_t Rowset::store_copy(std::u16string_view text) {
  return store_text(text.size(), [&](char16_t* p) {
    std::copy(text.begin(), text.end(), p);
    return text.size();
  });
}

void Rowset::push_text(std::u16string_view v) { push_text_payload(store_copy(v)); }

std::uint64_t Rowset::store_bytes(const std::uint8_t* bytes, std::size_t length) {
  return store_text(length, [&](char16_t* p) {
    for (std::size_t i = 0; i < length; ++i) p[i] = bytes[i];
    return length;
  });
}

void Rowset::push_bytes(const std::uint8_t* bytes, std::size_t length) {
  append_cell(CellKind::bytes, store_bytes(bytes, length));
}

void Rowset::push_ascii(const unsigned char* text, std::size_t length) {
  push_text_payload(store_text(length, [&](char16_t* p) {
    for (std::size_t i = 0; i < length; ++i) p[i] = text[i];
    return length;
  }));
}

namespace {

// How many bytes at the start of `text` are ASCII, eight at a time.
std::size_t ascii_prefix(const char* text, std::size_t length) {
  std::size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + i, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (i < length && (static_cast<unsigned char>(text[i]) & 0x80) == 0) ++i;
  return i;
}

// Decodes well-formed UTF-8 from `text[i]` on into `out[o]` on, advancing
// both, and stops at the end or before the first byte that does not begin a
// well-formed sequence (an overlong form, a surrogate, beyond U+10FFFF, a cut
// sequence), which is then a character boundary.
void decode_well_formed(const unsigned char* text, std::size_t length, std::size_t& i, char16_t* out, std::size_t& o) {
  auto continuation = [&](std::size_t at) { return (text[at] & 0xC0) == 0x80; };
  while (i < length) {
    const unsigned b = text[i];
    if (b < 0x80) {
      out[o++] = static_cast<char16_t>(b);
      i += 1;
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < length && continuation(i + 1)) {
      out[o++] = static_cast<char16_t>(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
      i += 2;
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < length && continuation(i + 1) && continuation(i + 2) &&
               !(b == 0xE0 && text[i + 1] < 0xA0) && !(b == 0xED && text[i + 1] >= 0xA0)) {
      out[o++] = static_cast<char16_t>(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < length && continuation(i + 1) && continuation(i + 2) &&
               continuation(i + 3) && !(b == 0xF0 && text[i + 1] < 0x90) && !(b == 0xF4 && text[i + 1] >= 0x90)) {
      const unsigned cp = ((b & 0x07) << 18) | ((text[i + 1] & 0x3F) << 12) | ((text[i + 2] & 0x3F) << 6) | (text[i + 3] & 0x3F);
      out[o++] = static_cast<char16_t>(0xD7C0 + (cp >> 10));
      out[o++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
      i += 4;
    } else {
      return;
    }
  }
}

}  // namespace

void Rowset::push_utf8(const char* text, std::size_t length) {
  const std::size_t ascii = ascii_prefix(text, length);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  if (ascii == length) return push_ascii(bytes, length);
  // UTF-16 never takes more units than UTF-8 takes bytes, also when each
  // malformed byte becomes one U+FFFD. Well-formed text is decoded here;
  // from a malformed byte on ICU converts the rest, as from_utf8() does.
  if (length > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return push_text(from_utf8(std::string_view(text, length)));
  push_text_payload(store_text(length, [&](char16_t* p) {
    for (std::size_t i = 0; i < ascii; ++i) p[i] = bytes[i];
    std::size_t i = ascii, o = ascii;
    decode_well_formed(bytes, length, i, p, o);
    if (i == length) return o;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t written = 0;
    const auto rest = static_cast<std::int32_t>(length - i);
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(p + o), rest, &written, text + i, rest, 0xFFFD, nullptr, &status);
    TSV_VERIFY(U_SUCCESS(status) && written <= rest);
    return o + static_cast<std::size_t>(written);
  }));
}

void Rowset::append(Rowset&& other) {
  TSV_VERIFY(other.columns_.size() == columns_.size());
  // What `other` counted becomes this rowset's (rowsets of one read share
  // their budget; another one's count is charged here first).
  if (other.charged_.budget != charged_.budget || !charged_.budget) {
    if (!charged_.budget) charged_.budget = ReadBudget::current();
    charged_.budget->charge(other.charged_.rows, other.charged_.bytes);
    other.charged_.release();
  }
  charged_.rows += std::exchange(other.charged_.rows, 0);
  charged_.bytes += std::exchange(other.charged_.bytes, 0);
  // The text blocks move over as they are; the unused end of a partly filled
  // one was never written, so it takes address space but no memory. This
  // rowset's own block stays the one that further short texts go to.
  const std::size_t base = blocks_.size();
  TSV_VERIFY(base + other.blocks_.size() < (std::size_t{1} << 20));
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  for (const auto& [block, length] : other.long_lengths_) long_lengths_.emplace_back(block + base, length);
  text_bytes_ += other.text_bytes_;

  // The cells, a run at a time between chunk ends of either side; a text
  // payload's block number moves up by the blocks already here. A chunk of
  // `other` once copied becomes the next chunk here, so that appending takes
  // at most one chunk more than the two rowsets held.
  const std::uint64_t shift = static_cast<std::uint64_t>(base) << 44;
  const std::size_t base_cells = cell_count_;
  const std::size_t chunk = kChunkMask + 1;
  std::unique_ptr<CellKind[]> spare_kinds;
  std::unique_ptr<std::uint64_t[]> spare_payloads;
  std::size_t from = 0;
  while (from < other.cell_count_) {
    if ((cell_count_ & kChunkMask) == 0 && (cell_count_ >> kChunkBits) == kinds_.size()) {
      kinds_.push_back(spare_kinds ? std::move(spare_kinds) : std::make_unique_for_overwrite<CellKind[]>(chunk));
      payloads_.push_back(spare_payloads ? std::move(spare_payloads)
                                         : std::make_unique_for_overwrite<std::uint64_t[]>(chunk));
    }
    const std::size_t to_offset = cell_count_ & kChunkMask, from_offset = from & kChunkMask;
    const std::size_t run = std::min({other.cell_count_ - from, chunk - to_offset, chunk - from_offset});
    const CellKind* kinds = other.kinds_[from >> kChunkBits].get() + from_offset;
    const std::uint64_t* payloads = other.payloads_[from >> kChunkBits].get() + from_offset;
    CellKind* to_kinds = kinds_[cell_count_ >> kChunkBits].get() + to_offset;
    std::uint64_t* to_payloads = payloads_[cell_count_ >> kChunkBits].get() + to_offset;
    std::copy_n(kinds, run, to_kinds);
    for (std::size_t i = 0; i < run; ++i)
      to_payloads[i] = payloads[i] + ((kinds[i] == CellKind::text || kinds[i] == CellKind::bytes) && payloads[i] != 0 ? shift : 0);
    from += run;
    cell_count_ += run;
    if ((from & kChunkMask) == 0) {
      spare_kinds = std::move(other.kinds_[(from - 1) >> kChunkBits]);
      spare_payloads = std::move(other.payloads_[(from - 1) >> kChunkBits]);
    }
  }
  other.kinds_.clear();
  other.payloads_.clear();
  other.cell_count_ = 0;
  other.blocks_.clear();
  other.short_first_block_ = false;
  other.current_block_ = 0;
  other.block_used_ = other.text_block_;
  other.long_lengths_.clear();
  other.text_bytes_ = 0;
  // Exact texts follow their cells, which all come after these.
  for (const auto& [cell, payload] : other.exact_) exact_.emplace_back(cell + base_cells, payload + shift);
  other.exact_.clear();
  other.next_check_ = 0;
  next_check_ = cell_count_;  // counted again at the next cell
}

std::pair<CellKind, std::uint64_t> Rowset::encode(const Value& v) {
  switch (v.index()) {
    case 1: return {CellKind::integer, static_cast<std::uint64_t>(std::get<1>(v))};
    case 2: return {CellKind::real, std::bit_cast<std::uint64_t>(std::get<2>(v))};
    case 3: return {CellKind::boolean, std::get<3>(v) ? 1u : 0u};
    case 4: return {CellKind::text, store_copy(std::get<4>(v))};
    case 5: return {CellKind::date, std::bit_cast<std::uint64_t>(std::get<5>(v).serial)};
    case 6: {
      const std::vector<std::uint8_t>& bytes = std::get<6>(v).data;
      return {CellKind::bytes, store_bytes(bytes.data(), bytes.size())};
    }
    default: return {CellKind::null, 0};
  }
}

void Rowset::push(const Value& v) {
  auto [kind, payload] = encode(v);
  append_cell(kind, payload);
}

std::size_t Rowset::append_row(std::span<const Value> values, std::span<const std::u16string> exact) {
  TSV_VERIFY(values.size() == columns_.size() && (exact.empty() || exact.size() == values.size()));
  for (std::size_t c = 0; c < values.size(); ++c) {
    push(values[c]);
    if (!exact.empty()) push_exact_text(exact[c]);
  }
  return row_count() - 1;
}

void Rowset::replace_row(std::size_t row, std::span<const Value> values, std::span<const std::u16string> exact) {
  TSV_VERIFY(values.size() == columns_.size() && row < row_count() && (exact.empty() || exact.size() == values.size()));
  // Replaced text stays in its block unreferenced; rewrites are rare.
  const std::size_t first = row * columns_.size();
  for (std::size_t c = 0; c < values.size(); ++c) {
    auto [kind, payload] = encode(values[c]);
    set(first + c, kind, payload);
  }
  // The row's exact texts are the new values' own, or none.
  auto at = [&](std::size_t cell) {
    return std::lower_bound(exact_.begin(), exact_.end(), cell, [](const auto& e, std::size_t i) { return e.first < i; });
  };
  exact_.erase(at(first), at(first + values.size()));
  std::vector<std::pair<std::size_t, std::uint64_t>> added;
  for (std::size_t c = 0; c < exact.size(); ++c)
    if (!exact[c].empty()) added.emplace_back(first + c, store_copy(exact[c]));
  exact_.insert(at(first), added.begin(), added.end());
}

}  // namespace tsv::data
