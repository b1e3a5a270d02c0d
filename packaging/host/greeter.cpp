// An in-process server of the host's own, built with the installed server
// helpers (Tessivar::server): one class, TessivarHost.Greeter, whose object
// answers 42. The host registers it and creates it through the registry,
// as it does the kit's own servers.
#include "greeter.h"

#include "tessivar/automation/server.h"

namespace {

class Greeter : public tsv::ComObject<Greeter, IGreeter> {
 public:
  HRESULT Answer(LONG* answer) override {
    if (!answer) return E_POINTER;
    *answer = 42;
    return S_OK;
  }
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = kGreeterClsid,
    .create = &tsv::create_instance<Greeter>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

// What registration writes of the class; a library without a type library.
const tsv::LibraryDesc& tsv::this_library() {
  static const tsv::LibraryDesc lib{
      .coclasses = {{.name = u"Greeter", .clsid = kGreeterClsid, .progid = u"TessivarHost.Greeter",
                     .flags = tsv::creatable}},
  };
  return lib;
}

TSV_SERVER_ENTRY_POINTS(kModule)
