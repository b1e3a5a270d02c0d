// The list walk: the value-by-value walk through the cursor, and the block
// walk straight from a source's storage.
#include "list_walk.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rows.h"
#include "tessivar/automation/text.h"

namespace tsv::engine {

namespace {

// A Null lists nothing, and so do bytes, which have no text to show.
bool lists_nothing(const VARIANT& v) { return v.vt == VT_NULL || v.vt == (VT_ARRAY | VT_UI1); }

// What both walks share: the method's row kind and its upper-cased keyword.
// Values are upper-cased by the runtime's upper_case, the function the find
// compares by, so every listed row finds its record.
struct WalkPlan {
  bool two = false;
  bool keyword = false;
  std::u16string upper_keyword;
};

// The row of one record made from its upper-cased values: column 1 itself,
// or the two-column row written into `row`; nullopt when the method does not
// list the record. `c2` is null for a Null column 2. A two-column row begins
// with column 1, `c1.size()` units of it.
std::optional<std::u16string_view> make_row(const WalkPlan& plan, std::u16string_view c1,
                                            const std::u16string_view* c2, std::u16string& row) {
  if (!plan.two) {
    if (plan.keyword && !contains(c1, plan.upper_keyword)) return std::nullopt;
    return c1;
  }
  if (plan.keyword && !two_column_keeps(c1, c2, plan.upper_keyword)) return std::nullopt;
  write_two_column_row(row, c1, c2);
  return std::u16string_view(row);
}

// Adds a made row to the dialog (a two-column row with its first `column1`
// units as its value): S_OK, S_FALSE when the user has cancelled the fill, or
// a failure that says why the list refused the row (its read limit, memory).
HRESULT add(const WalkPlan& plan, dialogs::SearchDialog& dialog, std::u16string_view row, std::size_t column1) {
  const bool added = plan.two ? dialog.add_row(row, row.substr(0, column1)) : dialog.add_row(row);
  if (!added) return set_error(E_OUTOFMEMORY, from_utf8(dialog.List1().refusal()));
  return dialog.window().fill_cancel_requested() ? S_FALSE : S_OK;
}

// ---------------------------------------------------------------- value by value

HRESULT walk_values(_Recordset* rs, const WalkPlan& plan, ListedField& first, ListedField& second,
                    dialogs::SearchDialog& dialog, WalkEnd& end) {
  std::u16string c1, c2, row;
  for (;;) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (HRESULT hr = rs->get_EOF(&eof); FAILED(hr)) return hr;
    if (eof == VARIANT_TRUE) break;

    bool c1_null = false, c2_null = true;
    if (HRESULT hr = first.read_upper(c1, c1_null); FAILED(hr)) return hr;
    // Both fields are read at every record, also when column 1 is Null.
    if (plan.two)
      if (HRESULT hr = second.read_upper(c2, c2_null); FAILED(hr)) return hr;
    if (!c1_null) {
      const std::u16string_view c2_view(c2);
      const std::optional<std::u16string_view> made = make_row(plan, c1, c2_null ? nullptr : &c2_view, row);
      if (made) {
        const HRESULT added = add(plan, dialog, *made, c1.size());
        if (FAILED(added)) return added;
        if (added == S_FALSE) {
          end = WalkEnd::cancelled;
          return S_OK;
        }
      }
    }
    if (HRESULT hr = rs->MoveNext(); FAILED(hr)) return hr;
  }
  end = WalkEnd::done;
  return S_OK;
}

// ---------------------------------------------------------------- by blocks

constexpr LONG kBlockRecords = 1 << 16;
// Fewer records than this are walked on the calling thread alone.
constexpr LONG kParallelRecords = 1 << 14;

// One field of a block of records: views into the source's storage, and the
// values it does not store as text, converted here.
struct BlockField {
  std::vector<const OLECHAR*> texts;
  std::vector<LONG> lengths;  // -1: Null
  std::deque<std::u16string> converted;

  HRESULT read(IRowTextAccess* access, IRowSource* rows, LONG field, LONG first, LONG count) {
    texts.resize(static_cast<std::size_t>(count));
    lengths.resize(static_cast<std::size_t>(count));
    converted.clear();
    if (HRESULT hr = access->GetTexts(field, first, count, texts.data(), lengths.data()); FAILED(hr)) return hr;
    for (LONG i = 0; i < count; ++i) {
      if (lengths[i] != -2) continue;
      Variant value;
      if (HRESULT hr = rows->GetValue(first + i, field, value.put()); FAILED(hr)) return hr;
      if (lists_nothing(value.get())) {
        lengths[i] = -1;
        continue;
      }
      std::u16string& text = converted.emplace_back();
      if (HRESULT hr = variant_to_text(value.get(), text); FAILED(hr)) return hr;
      texts[i] = text.data();
      lengths[i] = static_cast<LONG>(text.size());
    }
    return S_OK;
  }
  bool is_null(std::size_t i) const { return lengths[i] < 0; }
  std::u16string_view text(std::size_t i) const {
    return {texts[i], static_cast<std::size_t>(std::max<LONG>(lengths[i], 0))};
  }
};

// The rows one worker made from its share of a block, in record order.
struct Share {
  struct Kept {
    std::size_t offset;
    std::uint32_t length;
    std::uint32_t column1;
  };
  std::u16string arena;
  std::vector<Kept> kept;
  std::u16string c1, c2, row;  // scratch

  // Room for `units` of rows and `rows` rows, and for the longest value.
  void reserve(std::size_t units, std::size_t rows) {
    arena.reserve(units);
    kept.reserve(rows);
    for (std::u16string* s : {&c1, &c2, &row}) s->reserve(256);
  }

  void make(const WalkPlan& plan, const BlockField& first, const BlockField& second, std::size_t begin,
            std::size_t end) {
    arena.clear();
    kept.clear();
    for (std::size_t i = begin; i < end; ++i) {
      if (first.is_null(i)) continue;
      upper_case(first.text(i), c1);
      std::u16string_view c2_view;
      const std::u16string_view* column2 = nullptr;
      if (plan.two && !second.is_null(i)) {
        upper_case(second.text(i), c2);
        c2_view = c2;
        column2 = &c2_view;
      }
      const std::optional<std::u16string_view> made = make_row(plan, c1, column2, row);
      if (!made) continue;
      kept.push_back({arena.size(), static_cast<std::uint32_t>(made->size()), static_cast<std::uint32_t>(c1.size())});
      arena.append(*made);
    }
  }
};

HRESULT walk_blocks(IRowSource* rows, IRowTextAccess* access, LONG start, LONG count, const WalkPlan& plan,
                    LONG field1, LONG field2, dialogs::SearchDialog& dialog, WalkEnd& end) {
  const unsigned workers =
      count - start >= kParallelRecords ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1u;
  std::vector<Share> shares(workers);
  BlockField first, second;
  for (LONG block = start; block < count; block += kBlockRecords) {
    const LONG n = std::min(kBlockRecords, count - block);
    if (HRESULT hr = first.read(access, rows, field1, block, n); FAILED(hr)) return hr;
    if (plan.two)
      if (HRESULT hr = second.read(access, rows, field2, block, n); FAILED(hr)) return hr;
    const auto size = static_cast<std::size_t>(n);
    const unsigned used = size >= workers * 1024u ? workers : 1u;
    // The shares' storage is made here, on the calling thread: memory a
    // worker thread allocates stays with that thread's heap after the walk,
    // resident though unused, for as long as the process lives.
    for (unsigned w = 0; w < used; ++w) {
      const std::size_t begin = size * w / used, end = size * (w + 1) / used;
      std::size_t units = 0;
      for (std::size_t i = begin; i < end; ++i)
        units += first.text(i).size() + (plan.two ? kColumnWidth + 4 + second.text(i).size() : 0);
      shares[w].reserve(units + units / 8 + 64, end - begin);
    }
    std::vector<std::thread> threads;
    for (unsigned w = 1; w < used; ++w)
      threads.emplace_back([&, w] { shares[w].make(plan, first, second, size * w / used, size * (w + 1) / used); });
    shares[0].make(plan, first, second, 0, size / used);
    for (auto& t : threads) t.join();
    for (unsigned w = 0; w < used; ++w) {
      const Share& share = shares[w];
      for (const Share::Kept& k : share.kept) {
        const HRESULT added = add(plan, dialog, std::u16string_view(share.arena).substr(k.offset, k.length), k.column1);
        if (FAILED(added)) return added;
        if (added == S_FALSE) {
          end = WalkEnd::cancelled;
          return S_OK;
        }
      }
    }
  }
  end = WalkEnd::done;
  // Past the last record, where a walk record by record leaves the cursor.
  return rows->SetPosition(-2);
}

}  // namespace

HRESULT ListedField::open(Fields* fields, SHORT position) {
  Variant index(static_cast<std::int16_t>(position));
  return fields->get_Item(index.get(), field_.put());
}

HRESULT ListedField::open(Fields* fields, std::u16string_view name) {
  Variant index(name);
  return fields->get_Item(index.get(), field_.put());
}

HRESULT ListedField::read_upper(std::u16string& out, bool& is_null) {
  if (HRESULT hr = field_->get_Value(value_.put()); FAILED(hr)) return hr;
  const VARIANT& v = value_.get();
  is_null = lists_nothing(v);
  if (is_null) return S_OK;
  if (v.vt == VT_BSTR) {
    upper_case(view(v.bstrVal), out);
    return S_OK;
  }
  if (HRESULT hr = variant_to_text(v, text_); FAILED(hr)) return hr;
  upper_case(text_, out);
  return S_OK;
}

HRESULT walk_list(_Recordset* rs, IUnknown* source, const SearchKind& kind, const SearchArgs& args,
                  dialogs::SearchDialog& dialog, WalkEnd& end) {
  end = WalkEnd::done;
  WalkPlan plan;
  plan.two = dialog.two_column();
  plan.keyword = kind.keyword;
  if (!args.Field_Number || (plan.two && !args.Field_Number2))
    return set_error(E_POINTER, u"A field number of the search is missing.");
  if (plan.keyword) upper_case(text_of(args.SearchString), plan.upper_keyword);

  // The fields are opened through the cursor in either case, so that a field
  // number it does not have fails as it does there.
  ComPtr<Fields> fields;
  if (HRESULT hr = rs->get_Fields(fields.put()); FAILED(hr)) return hr;
  ListedField first, second;
  if (HRESULT hr = first.open(fields.get(), *args.Field_Number); FAILED(hr)) return hr;
  if (plan.two)
    if (HRESULT hr = second.open(fields.get(), *args.Field_Number2); FAILED(hr)) return hr;

  ComPtr<IRowSource> rows;
  ComPtr<IRowTextAccess> access;
  LONG position = -1, count = 0;
  if (source && SUCCEEDED(source->QueryInterface(iid_of<IRowSource>(), rows.put_void())) && rows &&
      SUCCEEDED(source->QueryInterface(iid_of<IRowTextAccess>(), access.put_void())) && access &&
      SUCCEEDED(rows->GetPosition(&position)) && SUCCEEDED(rows->GetRecordCount(&count)) && position >= 0 &&
      position < count)
    return walk_blocks(rows.get(), access.get(), position, count, plan, *args.Field_Number,
                       plan.two ? *args.Field_Number2 : 0, dialog, end);
  return walk_values(rs, plan, first, second, dialog, end);
}

}  // namespace tsv::engine
