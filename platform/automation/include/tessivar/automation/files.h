// Files the kit reads and writes by path: the registry, form files, type
// libraries and the resource blobs of libraries.
//
// Reading takes regular files only, opened without blocking, so that a FIFO
// or a device named by mistake is refused at once instead of hanging the
// program. Writing replaces a file atomically, beside the file a symbolic
// link leads to, keeping its mode and owner.
//
// Thread safety: plain functions of their arguments. Two processes may
// replace one file at once: each write is whole and the last rename wins;
// callers that must not lose an update serialise themselves (the registry
// takes a lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tsv {

// Opens `path` for reading. The open never blocks, and anything but a
// regular file (a directory, a FIFO, a device, a socket) is refused. Returns
// the descriptor (close-on-exec, blocking again), or -1 with `error` naming
// the path and the cause; errno then holds the cause (ENOENT for a missing
// file, EINVAL for a file that is not regular).
int open_regular_file(const std::string& path, std::string& error);

// Reads what is left of `fd` (the file at `path`) into `out` and closes it.
// Fails, naming the path, on a read error and past `max_bytes` bytes (errno
// EFBIG); `out` is then unspecified.
[[nodiscard]] bool read_to_end(int fd, const std::string& path, std::string& out, std::string& error,
                               std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// open_regular_file, then read_to_end.
[[nodiscard]] bool read_regular_file(const std::string& path, std::string& out, std::string& error,
                                     std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The file that writing `path` replaces: `path` itself, or where its
// symbolic links lead (a relative link is taken from the link's own
// directory). The file need not exist. Fails, naming the path, on a loop
// of links.
[[nodiscard]] bool resolve_write_target(const std::string& path, std::string& target, std::string& error);

// Replaces the file at `path` (through its symbolic links, which stay) with
// `content`: a reader sees either the old content or the new one, and a
// writer killed at any moment leaves the old file. The content goes to a
// temporary file in the same directory, which takes the old file's mode and
// owner, is synced, renamed over the file, and the directory is synced. A
// new file gets `new_mode` less the umask. Temporary files that writers
// killed before they finished left beside the file are removed first.
//
// On failure the file is as it was, no temporary file remains, and `error`
// names the path and the cause. A file whose owner the writer cannot give
// the new file is not replaced, nor is anything but a regular file.
[[nodiscard]] bool replace_file(const std::string& path, std::string_view content, std::string& error,
                                std::uint32_t new_mode = 0644);

}  // namespace tsv
