// The list walk of a search: one pass over the cursor's records from its
// current one to its end, adding one row to the dialog per record the method
// keeps, upper-cased as the list shows it.
#pragma once

#include "engine.h"

namespace tsv::engine {

// How a walk ended.
enum class WalkEnd : std::uint8_t {
  done,       // every record was read; the cursor stands past its last record
  cancelled,  // the user cancelled the fill; the cursor stands where it stopped
};

// One field of the cursor, read at each record as the list shows it. Field
// objects follow the cursor's current record, so each is looked up once.
class ListedField {
 public:
  // Looks up the field at `position` of `fields`.
  HRESULT open(Fields* fields, SHORT position);
  // Looks up the field named `name`.
  HRESULT open(Fields* fields, std::u16string_view name);
  // Reads the current record's value as the list shows it, upper-cased, into
  // `out`; `is_null` for a database Null, and for bytes, which the list shows
  // nowhere (`out` is then left as it was).
  HRESULT read_upper(std::u16string& out, bool& is_null);

 private:
  ComPtr<Field> field_;
  Variant value_;
  std::u16string text_;
};

// Walks `rs`, bound to `source` (the data source as the host passed it). A
// source that offers IRowColumnReader reads the one or two listed fields
// itself, in slices on several threads at once where it can; the rows of
// each slice are made (upper-cased, the keyword tested) on the thread that
// read it and added to the dialog in blocks, in record order, and the
// dialog's cancel flag is checked after each block. Any other source is read
// value by value through the cursor, the flag checked after every row. Both
// give the same rows.
HRESULT walk_list(_Recordset* rs, IUnknown* source, const SearchKind& kind, const SearchArgs& args,
                  dialogs::SearchDialog& dialog, WalkEnd& end);

}  // namespace tsv::engine
