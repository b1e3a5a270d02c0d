// The registry file on disk: where it is, reading it, and transactions that
// replace it atomically under a lock.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tessivar/automation/files.h"
#include "tessivar/automation/registry.h"
#include "../files/fd.h"

namespace tsv {

namespace {

std::string os_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

std::string parent_dir(const std::string& path) {
  std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

// Creates `dir` and any missing parents, private to the user.
bool make_dirs(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
  if (errno != ENOENT) return false;
  std::string parent = parent_dir(dir);
  if (parent != dir && !make_dirs(parent)) return false;
  return ::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::getuid(), &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

}  // namespace

std::string registry_path() {
  if (const char* set = std::getenv("TESSIVAR_REGISTRY"); set && *set) return set;
  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
    return std::string(config) + "/tessivar/registry";
  return home_dir() + "/.config/tessivar/registry";
}

Status read_registry(RegistryKey& out, const std::string& path) {
  std::string text, error;
  if (!read_regular_file(path, text, error)) {
    if (errno == ENOENT) {
      out = RegistryKey();
      return Status{};
    }
    return failure(REGDB_E_READREGDB, "cannot read the registry " + error);
  }
  return parse_registry(text, path, out);
}

Status update_registry(const std::function<Status(RegistryKey& root)>& change,
                               const std::string& path) {
  // A registry reached through a symbolic link is changed where the link
  // leads, under the lock beside it, so that every path to it shares one lock.
  std::string target, error;
  if (!resolve_write_target(path, target, error)) return failure(REGDB_E_WRITEREGDB, error);
  if (!make_dirs(parent_dir(target)))
    return failure(REGDB_E_WRITEREGDB, os_error("cannot create the directory of", path));
  std::string lock_path = target + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return failure(REGDB_E_WRITEREGDB, os_error("cannot open the lock file", lock_path));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return failure(REGDB_E_WRITEREGDB, os_error("cannot lock", lock_path));
  }

  RegistryKey before;
  if (Status status = read_registry(before, path); !status.ok()) return status;
  RegistryKey after = before;
  if (Status status = change(after); !status.ok()) return status;
  if (after == before) return Status{};
  if (!replace_file(path, format_registry(after), error))
    return failure(REGDB_E_WRITEREGDB, "cannot change the registry " + error);
  return Status{};
  // The lock goes with `lock`.
}

}  // namespace tsv
