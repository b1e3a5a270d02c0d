// A separate library that allocates and frees automation strings, loaded by
// the value tests to show strings crossing a library boundary both ways.
#include "tessivar/automation/bstr.h"

extern "C" __attribute__((visibility("default"))) BSTR values_testlib_make(const char* utf8) {
  return tsv::Bstr::from_utf8(utf8).release();
}

extern "C" __attribute__((visibility("default"))) void values_testlib_free(BSTR text) { SysFreeString(text); }
