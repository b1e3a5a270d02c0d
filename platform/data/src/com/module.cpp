// The in-process server entry points of the data library: the class
// Recordset, its interfaces for the standard automation marshaler, and its
// type library.
#include "recordset.h"
#include "tessivar/automation/server.h"

namespace {

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::data::CLSID_Recordset,
    .progid = "TessivarData.Recordset",
    .name = "Recordset",
    .create = &tsv::create_instance<tsv::data::RecordsetObject>,
    .version = "1.0",
}};

constexpr tsv::ServerInterface kInterfaces[] = {
    {tsv::iid_of<_Recordset>(), "_Recordset"},
    {tsv::iid_of<Fields>(), "Fields"},
    {tsv::iid_of<Field>(), "Field"},
};

constexpr tsv::ServerModule kModule = {
    .classes = kClasses,
    .interfaces = kInterfaces,
    .typelib = {.libid = tsv::data::LIBID_TessivarData, .major = 1, .minor = 0, .name = "TessivarData"},
};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
