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

// Walks `rs`, bound to `source` (the data source as the host passed it). A
// source that offers IRowTextAccess is read straight from its storage in
// blocks, with the upper-casing and the keyword test spread over the
// machine's cores, and the rows added in record order; any other source is
// read value by value through the cursor. Both give the same rows. Checks the
// dialog's cancel flag after every row it adds.
HRESULT walk_list(_Recordset* rs, IUnknown* source, const SearchKind& kind, const SearchArgs& args,
                  dialogs::SearchDialog& dialog, WalkEnd& end);

}  // namespace tsv::engine
