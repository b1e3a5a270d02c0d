// A library that claims to be a server but lacks DllGetClassObject, for the
// loader's error path.
#include "tessivar/automation/base.h"

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }
