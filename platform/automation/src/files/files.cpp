// Reading regular files without blocking, and replacing files atomically.
//
// A replacement writes a temporary file ".NAME.tessivar-XXXXXX" beside the
// target and holds an exclusive flock on it until it is renamed or removed.
// A writer killed with SIGKILL loses its lock with its descriptors, so a
// temporary file whose lock can be taken belongs to nobody and the next
// writer of that file removes it.
#include "tessivar/automation/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fd.h"

namespace tsv {

namespace {

std::string cause(int error_number) { return std::strerror(error_number); }

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string not_regular(const std::string& path, mode_t mode) {
  const char* kind = kind_of(mode);
  return path + ": not a regular file" + (std::strcmp(kind, "not a regular file") == 0 ? "" : std::string(" (") + kind + ")");
}

std::string directory_of(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

std::string name_of(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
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

std::string temporary_prefix(const std::string& name) { return "." + name + ".tessivar-"; }
constexpr std::size_t kRandomChars = 6;

// Removes the temporary files of `name` in `dir` whose writers are gone:
// those whose lock can be taken. One still being written stays.
void remove_abandoned_temporaries(int dir, const std::string& name) {
  const int scan = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (scan < 0) return;
  DIR* listing = ::fdopendir(scan);
  if (!listing) {
    ::close(scan);
    return;
  }
  const std::string prefix = temporary_prefix(name);
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view n(entry->d_name);
    if (n.size() == prefix.size() + kRandomChars && n.starts_with(prefix)) candidates.emplace_back(n);
  }
  ::closedir(listing);
  for (const std::string& candidate : candidates) {
    Fd fd(::openat(dir, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat opened, named;
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer is still at work
    // Only the file that was locked goes, not one that took its name since.
    if (::fstatat(dir, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
      ::unlinkat(dir, candidate.c_str(), 0);
  }
}

// A new temporary file for `name` in `dir`, locked; its name in `temp`.
int create_temporary(int dir, const std::string& name, std::uint32_t mode, std::string& temp) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kRandomChars];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    temp = temporary_prefix(name);
    for (unsigned char r : random) temp.push_back(kAlphabet[r % (sizeof kAlphabet - 1)]);
    Fd fd(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                   static_cast<mode_t>(mode)));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // Locked at once; a cleaner that took this file between its creation and
    // the lock has removed it, so the name must still lead here.
    struct stat opened, named;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &opened) == 0 &&
        ::fstatat(dir, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
      return fd.release();
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int open_regular_file(const std::string& path, std::string& error) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int e = errno;
    error = path + ": " + cause(e);
    errno = e;
    return -1;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    const int e = errno;
    error = path + ": " + cause(e);
    errno = e;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = not_regular(path, st.st_mode);
    errno = EINVAL;
    return -1;
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd.release();
}

bool read_to_end(int descriptor, const std::string& path, std::string& out, std::string& error,
                 std::size_t max_bytes) {
  Fd fd(descriptor);
  out.clear();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": cannot read: " + cause(errno);
      return false;
    }
    if (static_cast<std::size_t>(n) > max_bytes - out.size()) {
      error = path + ": too large (more than " + std::to_string(max_bytes) + " bytes)";
      errno = EFBIG;
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool read_regular_file(const std::string& path, std::string& out, std::string& error, std::size_t max_bytes) {
  out.clear();
  const int fd = open_regular_file(path, error);
  return fd >= 0 && read_to_end(fd, path, out, error, max_bytes);
}

bool resolve_write_target(const std::string& path, std::string& target, std::string& error) {
  target = path;
  // As many links as the system itself follows before it calls it a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> buffer(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) {
      error = path + ": cannot read the symbolic link " + target + (n < 0 ? ": " + cause(errno) : std::string());
      return false;
    }
    std::string link(buffer.data(), static_cast<std::size_t>(n));
    target = link.starts_with('/') ? link : directory_of(target) + "/" + link;
  }
  error = path + ": too many levels of symbolic links";
  return false;
}

bool replace_file(const std::string& path, std::string_view content, std::string& error, std::uint32_t new_mode) {
  std::string target;
  if (!resolve_write_target(path, target, error)) return false;
  // Fails with the cause in errno; `what` is made only after errno is read.
  auto fail = [&](const auto& what) {
    const int e = errno;
    error = path + ": " + std::string(what()) + ": " + cause(e);
    return false;
  };
  const std::string dir_path = directory_of(target), name = name_of(target);
  Fd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail([&] { return "cannot open the directory " + dir_path; });

  struct stat old;
  const bool exists = ::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return fail([&] { return "cannot look at " + target; });
  if (exists && !S_ISREG(old.st_mode)) {
    error = not_regular(path, old.st_mode);
    return false;
  }
  remove_abandoned_temporaries(dir.get(), name);

  std::string temp;
  Fd fd(create_temporary(dir.get(), name, exists ? 0600 : new_mode, temp));
  if (fd.get() < 0) return fail([&] { return "cannot create a temporary file in " + dir_path; });
  // From here on every way out but the rename removes the temporary file.
  bool renamed = false;
  struct Remover {
    int dir;
    const std::string& temp;
    const bool& renamed;
    ~Remover() {
      if (!renamed) ::unlinkat(dir, temp.c_str(), 0);
    }
  } remover{dir.get(), temp, renamed};

  if (exists) {
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd.get(), old.st_uid, old.st_gid) != 0)
      return fail([&] {
        return "cannot give the new file the old one's owner (user " + std::to_string(old.st_uid) + ", group " +
               std::to_string(old.st_gid) + ")";
      });
    if (::fchmod(fd.get(), old.st_mode & 07777) != 0) return fail([] { return "cannot keep the file's mode"; });
  }
  if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0) return fail([] { return "cannot write"; });
  // Renamed while still open, so still locked: closing first would let
  // another writer of the file take the temporary for an abandoned one.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0)
    return fail([&] { return "cannot replace " + target; });
  renamed = true;
  fd.reset();  // the content is synced: closing has nothing left to report
  if (::fsync(dir.get()) != 0) return fail([&] { return "cannot sync the directory " + dir_path; });
  return true;
}

}  // namespace tsv
