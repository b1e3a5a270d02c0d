// What hosts and the engine use from C++: open a data source from text or
// build one in memory, get at the Source behind it, create recordsets.
//
//   auto source = tsv::data::open_data_source("sqlite:/srv/shop.db", "Customers");
//   if (!source) show(source.error().message);
//   tsv::ComPtr<_Recordset> rs = tsv::data::create_recordset();
//   rs->putref_DataSource(source->get());   // any host passes it like this
//
// Objects are apartment-threaded: use them on the thread that made them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/data/result.h"
#include "tessivar/data/source.h"

namespace tsv::data {

// Opens `connection` (connection.h) with `record_source` (a table name or a
// SELECT) and returns the data-source object a host passes to recordsets.
Result<ComPtr<IRowSource>> open_data_source(std::string_view connection, std::string_view record_source,
                                            const OpenOptions& options = {});
// The same as an automation call: sets error information on failure.
HRESULT open_data_source(std::string_view connection, std::string_view record_source, IRowSource** out);

// A data-source object over `source`.
ComPtr<IRowSource> make_data_source(std::unique_ptr<Source> source);
// A memory data source of `rows` (each of columns.size() values).
ComPtr<IRowSource> memory_data_source(std::vector<Column> columns, std::vector<std::vector<Value>> rows);
// The same from automation variants; fails on a row of the wrong length or a
// variant no field can hold (an object, an array).
Result<ComPtr<IRowSource>> memory_data_source(std::vector<Column> columns, const std::vector<std::vector<Variant>>& rows);

// The Source behind a data-source object made by this library (for hosts that
// want the C++ view, such as Source::subscribe), or null for any other object.
Source* source_of(IUnknown* object);

// A new, unopened recordset, as creating the class Recordset gives.
ComPtr<_Recordset> create_recordset();

}  // namespace tsv::data
