// The list walk: the value-by-value walk through the cursor, and the walk
// that has the source read the listed columns itself.
#include "list_walk.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rows.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/read_budget.h"
#include "tessivar/automation/text.h"
#include "tessivar/forms/form.h"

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

// ---------------------------------------------------------------- by columns


// Receives the listed columns from the source's reader, which may hand over
// several slices at once on threads of its own: each slice's rows are made on
// the thread that read it, and added to the dialog here, on the caller's
// thread, slice after slice in record order.
//
// The rows made count against the host's read limit as they are made, not
// only when the list takes them: readers may run ahead of the slice the list
// waits for, and a read past the limit stops them there instead of making
// the rest of the table first.
class ColumnWalk final : public ComObject<ColumnWalk, IRowBlockSink> {
 public:
  ColumnWalk(const WalkPlan& plan, dialogs::SearchDialog& dialog) : plan_(plan), dialog_(dialog) {}

  HRESULT Block(LONG slice, LONG count, const OLECHAR* const* texts1, const LONG* lengths1, const VARIANT* values1,
                const OLECHAR* const* texts2, const LONG* lengths2, const VARIANT* values2) override {
    try {
      return make_rows(slice, count, texts1, lengths1, values1, texts2, lengths2, values2);
    } catch (const ReadStopped& stopped) {
      std::lock_guard guard(lock_);
      if (refusal_.empty()) refusal_ = stopped.what();
      return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      // Memory ran out making the rows, on the reader's thread.
      std::lock_guard guard(lock_);
      if (refusal_.empty()) refusal_ = out_of_memory_after(static_cast<std::uint64_t>(dialog_.listed_rows()));
      return E_OUTOFMEMORY;
    }
  }

  HRESULT SliceDone(LONG slice) override {
    std::unique_ptr<forms::RowBlock> share;
    {
      std::lock_guard guard(lock_);
      auto it = shares_.find(slice);
      if (it != shares_.end()) share = std::move(it->second), shares_.erase(it);
    }
    if (share && share->size() > 0 && !dialog_.add_rows(std::move(*share))) {
      std::lock_guard guard(lock_);
      refusal_ = dialog_.List1().refusal();
      return E_OUTOFMEMORY;
    }
    if (dialog_.window().fill_cancel_requested()) {
      cancelled_ = true;
      return S_FALSE;
    }
    return S_OK;
  }

  bool cancelled() const { return cancelled_; }
  // Why the rows were refused (the list's read limit, memory), or "".
  std::string refusal() {
    std::lock_guard guard(lock_);
    return refusal_;
  }

 private:
  friend class ComObject<ColumnWalk, IRowBlockSink>;
  ~ColumnWalk() override = default;

  // Makes the rows of a block into the slice's share.
  HRESULT make_rows(LONG slice, LONG count, const OLECHAR* const* texts1, const LONG* lengths1, const VARIANT* values1,
                    const OLECHAR* const* texts2, const LONG* lengths2, const VARIANT* values2) {
    forms::RowBlock& share = share_of(slice);
    const std::size_t rows_before = share.size(), bytes_before = share.bytes();
    // Scratch of this thread: the upper-cased columns, the row, and the text
    // of a value not stored as text.
    thread_local std::u16string c1, c2, row, converted;
    for (LONG i = 0; i < count; ++i) {
      // A Null column 1 lists nothing, nor do bytes.
      if (lengths1[i] == -1 || (lengths1[i] < 0 && lists_nothing(values1[i]))) continue;
      std::u16string_view text1;
      if (HRESULT hr = text_of(texts1[i], lengths1[i], values1[i], converted, text1); FAILED(hr)) return hr;
      upper_case(text1, c1);
      std::u16string_view c2_view;
      const std::u16string_view* column2 = nullptr;
      if (plan_.two && lengths2[i] != -1 && !(lengths2[i] < 0 && lists_nothing(values2[i]))) {
        std::u16string_view text2;
        if (HRESULT hr = text_of(texts2[i], lengths2[i], values2[i], converted, text2); FAILED(hr)) return hr;
        upper_case(text2, c2);
        c2_view = c2;
        column2 = &c2_view;
      }
      const std::optional<std::u16string_view> made = make_row(plan_, c1, column2, row);
      if (!made) continue;
      // A two-column row's value is its column 1, which it begins with.
      share.add(*made, plan_.two ? std::optional<std::size_t>(c1.size()) : std::nullopt);
    }
    made_.charge(share.size() - rows_before, share.bytes() - bytes_before);
    return S_OK;
  }

  // A value as the list shows it: a stored text as it stands, any other
  // value in the automation's text of it.
  static HRESULT text_of(const OLECHAR* text, LONG length, const VARIANT& value, std::u16string& converted,
                         std::u16string_view& out) {
    if (length >= 0) {
      out = std::u16string_view(text, static_cast<std::size_t>(length));
      return S_OK;
    }
    if (HRESULT hr = variant_to_text(value, converted); FAILED(hr)) return hr;
    out = converted;
    return S_OK;
  }

  forms::RowBlock& share_of(LONG slice) {
    std::lock_guard guard(lock_);
    std::unique_ptr<forms::RowBlock>& share = shares_[slice];
    if (!share) share = std::make_unique<forms::RowBlock>();
    return *share;
  }

  const WalkPlan& plan_;
  dialogs::SearchDialog& dialog_;
  std::mutex lock_;
  // Each slice's rows, made in mapped memory on the thread that read it.
  std::map<LONG, std::unique_ptr<forms::RowBlock>> shares_;
  std::string refusal_;
  bool cancelled_ = false;
  // The rows made so far, against the host's read limit.
  ReadBudget made_;
};

HRESULT walk_columns(IRowSource* rows, IRowColumnReader* reader, const WalkPlan& plan, LONG field1, LONG field2,
                     dialogs::SearchDialog& dialog, WalkEnd& end) {
  ComPtr<ColumnWalk> walk = ColumnWalk::create(plan, dialog);
  LONG records = 0;
  HRESULT hr = reader->ReadColumns(field1, plan.two ? field2 : -1, walk.get(), &records);
  if (const std::string refusal = walk->refusal(); !refusal.empty())
    return set_error(E_OUTOFMEMORY, from_utf8(refusal));
  if (FAILED(hr)) return hr;
  if (walk->cancelled()) {
    end = WalkEnd::cancelled;
    return S_OK;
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
  ComPtr<IRowColumnReader> reader;
  if (source && SUCCEEDED(source->QueryInterface(iid_of<IRowSource>(), rows.put_void())) && rows &&
      SUCCEEDED(source->QueryInterface(iid_of<IRowColumnReader>(), reader.put_void())) && reader)
    return walk_columns(rows.get(), reader.get(), plan, *args.Field_Number, plan.two ? *args.Field_Number2 : -1,
                        dialog, end);
  return walk_values(rs, plan, first, second, dialog, end);
}

}  // namespace tsv::engine
