// A plugin whose entry point gives no backend.
#include "tessivar/forms/backend.h"
extern "C" tsv_forms_backend* tessivar_forms_backend_v1() { return nullptr; }
