// A plugin that is a valid backend called "other".
#include "fake_backend.h"
extern "C" tsv_forms_backend* tessivar_forms_backend_v1() {
  static FakeBackend<TSV_FORMS_BACKEND_INTERFACE_VERSION> backend("other");
  return &backend;
}
