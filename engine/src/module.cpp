// The in-process server of the engine library: its one class Tessivar, the
// interface _Tessivar registered for the standard automation marshaler, and
// the type library TessivarLib 1.0.
#include "engine.h"
#include "tessivar/automation/server.h"

namespace {

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::engine::CLSID_Tessivar,
    .progid = "TessivarLib.Tessivar",
    .name = "Tessivar",
    .create = &tsv::create_instance<tsv::engine::Tessivar>,
    .threading_model = "Apartment",
    .version = "1.0",
}};

constexpr tsv::ServerInterface kInterfaces[] = {{tsv::iid_of<_Tessivar>(), "_Tessivar"}};

constexpr tsv::ServerModule kModule = {
    .classes = kClasses,
    .interfaces = kInterfaces,
    .typelib = {.libid = tsv::engine::LIBID_TessivarLib, .major = 1, .minor = 0, .lcid = 0, .name = "TessivarLib"},
};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
