// registration_check LIBRARY EXPECTED: registers an in-process server
// library in an empty registry of its own, as an installer does, and checks
// that the registry file it wrote is the text in EXPECTED byte for byte, and
// that unregistering it leaves an empty registry again.
//
// In EXPECTED, {module} stands for the library's absolute path and {dir} for
// the directory that holds it. `registration_check --print LIBRARY` prints
// what the library writes in that form, to record it.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/registry.h"

namespace {

namespace fs = std::filesystem;
using EntryPoint = HRESULT (*)();

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string description() {
  tsv::ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return "no error information";
  tsv::Bstr text;
  info->GetDescription(text.put());
  return text.utf8();
}

// Calls entry point `name` of `library`; false, having said why, on failure.
bool call(const std::string& library, const char* name) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::cerr << "cannot load " << library << ": " << ::dlerror() << "\n";
    return false;
  }
  auto fn = reinterpret_cast<EntryPoint>(::dlsym(handle, name));
  const HRESULT hr = fn ? fn() : E_FAIL;
  if (FAILED(hr)) std::cerr << name << " of " << library << " failed: " << description() << "\n";
  ::dlclose(handle);
  return SUCCEEDED(hr);
}

// The first line where `written` and `expected` differ, both sides shown.
void show_difference(const std::string& written, const std::string& expected) {
  std::istringstream a(written), b(expected);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) break;
    if (more_a != more_b || la != lb) {
      std::cerr << "line " << line << ":\n  written:  " << (more_a ? la : "<end of file>")
                << "\n  expected: " << (more_b ? lb : "<end of file>") << "\n";
      break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool print = argc == 3 && std::string(argv[1]) == "--print";
  if (argc != 3) {
    std::cerr << "usage: registration_check LIBRARY EXPECTED | --print LIBRARY\n";
    return 2;
  }
  const std::string library = fs::canonical(argv[print ? 2 : 1]).string();
  const std::string dir = fs::path(library).parent_path().string();

  char scratch[] = "/tmp/tessivar-registration-XXXXXX";
  if (!::mkdtemp(scratch)) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path registry = fs::path(scratch) / "registry";
  ::setenv("TESSIVAR_REGISTRY", registry.c_str(), 1);
  int status = 0;
  if (!call(library, "DllRegisterServer")) {
    status = 1;
  } else {
    const std::string written = slurp(registry);
    if (print) {
      std::cout << replace_all(replace_all(written, library, "{module}"), dir, "{dir}");
    } else {
      const std::string expected =
          replace_all(replace_all(slurp(argv[2]), "{module}", library), "{dir}", dir);
      if (written != expected) {
        std::cerr << library << " wrote a registry other than " << argv[2] << "\n";
        show_difference(written, expected);
        std::cerr << "what it wrote:\n" << written;
        status = 1;
      }
    }
    tsv::RegistryKey left;
    if (!call(library, "DllUnregisterServer")) {
      status = 1;
    } else if (tsv::Status read = tsv::read_registry(left, registry.string()); !read.ok()) {
      std::cerr << read.error().message << "\n";
      status = 1;
    } else if (!left.empty()) {
      std::cerr << "unregistering " << library << " left:\n" << tsv::format_registry(left);
      status = 1;
    }
  }
  fs::remove_all(scratch);
  return status;
}
