// The in-process server entry points of the data library: the class
// Recordset. What registration writes besides comes from the library's
// description (recordset_tables.cpp).
#include "recordset.h"
#include "tessivar/automation/server.h"

namespace {

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::data::CLSID_Recordset,
    .create = &tsv::create_instance<tsv::data::RecordsetObject>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
