// Calling the self-registration entry points of a server library file.
#pragma once

#include <string>
#include <vector>

namespace tsv::tool {

// Loads each library by its absolute path and calls `entry_point`
// ("DllRegisterServer" or "DllUnregisterServer"); prints "<done> <path>" for
// each success and a failure naming the library for each failure. Returns
// the exit status: kExitError when any library failed.
int call_self_registration(const std::vector<std::string>& libraries, const char* entry_point, const char* done);

}  // namespace tsv::tool
