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
// source that offers IRowTextAccess is read straight from its storage in
// blocks, with the upper-casing and the keyword test spread over the
// machine's cores, and the rows added in record order; any other source is
// read value by value through the cursor. Both give the same rows. Checks the
// dialog's cancel flag after every row it adds.
HRESULT walk_list(_Recordset* rs, IUnknown* source, const SearchKind& kind, const SearchArgs& args,
                  dialogs::SearchDialog& dialog, WalkEnd& end);

}  // namespace tsv::engine
