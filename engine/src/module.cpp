// The in-process server of the engine library: its one class Tessivar.
// What registration writes besides comes from the library's description
// (tables.cpp).
#include "engine.h"
#include "tessivar/automation/server.h"

namespace {

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::engine::CLSID_Tessivar,
    .create = &tsv::create_instance<tsv::engine::Tessivar>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

TSV_SERVER_ENTRY_POINTS(kModule)
