// A plugin built for another interface version.
#include "fake_backend.h"
extern "C" tsv_forms_backend* tessivar_forms_backend_v1() {
  static FakeBackend<TSV_FORMS_BACKEND_INTERFACE_VERSION + 1> backend("fake");
  return &backend;
}
