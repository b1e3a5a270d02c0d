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
#include <utility>

#include "tessivar/automation/registry.h"

namespace tsv {

namespace {

std::string os_error(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Owns a file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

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

// Reads the whole file; `exists` is false (and the result true) when it is missing.
bool read_file(const std::string& path, std::string& text, bool& exists) {
  text.clear();
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    exists = false;
    return errno == ENOENT;
  }
  exists = true;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Writes `text` to a temporary file beside `path`, syncs it, renames it over
// `path` and syncs the directory, so the file is either old or new.
RegistryStatus replace_file(const std::string& path, std::string_view text) {
  std::string dir = parent_dir(path);
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot create a file beside", path));
  struct stat st;
  mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd.get(), mode) == 0 && write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
  int saved = errno;
  ok = ::close(fd.release()) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = saved;
    return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot write", path));
  }
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() < 0 || ::fsync(dir_fd.get()) != 0)
    return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot sync the directory of", path));
  return RegistryStatus::success();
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

RegistryStatus read_registry(RegistryKey& out, const std::string& path) {
  std::string text;
  bool exists = false;
  if (!read_file(path, text, exists))
    return RegistryStatus::failure(REGDB_E_READREGDB, os_error("cannot read the registry", path));
  if (!exists) {
    out = RegistryKey();
    return RegistryStatus::success();
  }
  return parse_registry(text, path, out);
}

RegistryStatus update_registry(const std::function<RegistryStatus(RegistryKey& root)>& change,
                               const std::string& path) {
  if (!make_dirs(parent_dir(path)))
    return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot create the directory of", path));
  std::string lock_path = path + ".lock";
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot open the lock file", lock_path));
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return RegistryStatus::failure(REGDB_E_WRITEREGDB, os_error("cannot lock", lock_path));
  }

  RegistryKey before;
  if (RegistryStatus status = read_registry(before, path); !status.ok()) return status;
  RegistryKey after = before;
  if (RegistryStatus status = change(after); !status.ok()) return status;
  if (after == before) return RegistryStatus::success();
  return replace_file(path, format_registry(after));
  // The lock goes with `lock`.
}

}  // namespace tsv
