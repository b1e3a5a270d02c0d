// A library that claims to be a server but lacks DllGetClassObject, for the
// loader's error path. Its constructor leaves a mark (it creates the file
// that TESSIVAR_TEST_CONSTRUCTOR_MARK names), so a test can tell whether any
// of it ran.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "tessivar/automation/base.h"

namespace {
[[gnu::constructor]] void leave_mark() {
  if (const char* mark = std::getenv("TESSIVAR_TEST_CONSTRUCTOR_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_OK; }
