// The check of a library's file before it is loaded.
//
// dlopen maps a library's segments as its program headers describe them; a
// file cut short leaves mapped pages with nothing behind them, and touching
// one kills the process with SIGBUS. So every header, segment and section
// must lie within the file before the library is handed to dlopen, which
// also runs the library's constructors: nothing of a refused library runs.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../files/fd.h"
#include "tessivar/automation/files.h"
#include "tessivar/automation/loader.h"

namespace tsv {

namespace {

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#elif defined(__riscv)
constexpr Elf64_Half kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr Elf64_Half kMachine = EM_PPC64;
#elif defined(__s390x__)
constexpr Elf64_Half kMachine = EM_S390;
#else
constexpr Elf64_Half kMachine = EM_NONE;  // not checked
#endif
static_assert(sizeof(void*) == 8, "the check reads 64-bit ELF files");

bool read_at(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// True when [offset, offset + size) lies within a file of `file_size` bytes.
bool within(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
  return offset <= file_size && size <= file_size - offset;
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string directory_of(const std::string& path) {
  const std::size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

bool writable_libraries_allowed() {
  const char* setting = std::getenv("TESSIVAR_LOAD_WRITABLE_LIBRARIES");
  return setting != nullptr && std::strcmp(setting, "1") == 0;
}

// Why anyone may change the file: it, or its directory (the one `path`
// names, or the one the file lies in behind its links), is writable by
// anyone; "" when neither is.
std::string writable_by_anyone(const std::string& path) {
  const std::string advice =
      "; make it writable by its owner only, or set TESSIVAR_LOAD_WRITABLE_LIBRARIES=1 to load it anyway";
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWOTH))
    return path + ": writable by anyone (mode " + octal(st.st_mode) +
           "), so anyone could change the code it runs; it is not loaded" + advice;
  std::vector<std::string> directories{directory_of(path)};
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    directories.push_back(directory_of(real));
    std::free(real);
  }
  for (const std::string& dir : directories)
    if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
      return path + ": in " + dir + ", which anyone may write to (mode " + octal(st.st_mode) +
             ", without the sticky bit), so anyone could put other code in its place; it is not loaded" + advice;
  return {};
}

// Why the file is not a whole shared library for this machine, or "".
std::string damaged(const std::string& path) {
  std::string error;
  Fd fd(open_regular_file(path, error));
  if (fd.get() < 0) return error;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return path + ": " + std::strerror(errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string cut = "; the file is cut short or damaged: install the library again";
  auto past_end = [&](const std::string& what, std::uint64_t end) {
    return path + ": not a whole library: " + what + " end at byte " + std::to_string(end) +
           ", past the end of the file (" + std::to_string(size) + " bytes)" + cut;
  };

  Elf64_Ehdr eh;
  if (size < sizeof eh || !read_at(fd.get(), &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
    return path + ": not a library: it has no ELF header" + (size < sizeof eh ? cut : std::string());
  if (eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_ident[EI_DATA] != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) ||
      (kMachine != EM_NONE && eh.e_machine != kMachine))
    return path + ": a library for another kind of machine";
  if (eh.e_type != ET_DYN) return path + ": not a shared library (its ELF type is " + std::to_string(eh.e_type) + ")";
  if (eh.e_ehsize < sizeof eh || (eh.e_phnum > 0 && eh.e_phentsize != sizeof(Elf64_Phdr)) ||
      (eh.e_shnum > 0 && eh.e_shentsize != sizeof(Elf64_Shdr)))
    return path + ": not a library: its ELF header is malformed" + cut;

  // Program headers, and the segments they map.
  const std::uint64_t ph_bytes = std::uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr);
  if (eh.e_phnum == 0) return path + ": not a library: it has no program headers" + cut;
  if (!within(eh.e_phoff, ph_bytes, size)) return past_end("its program headers", eh.e_phoff + ph_bytes);
  std::vector<Elf64_Phdr> ph(eh.e_phnum);
  if (!read_at(fd.get(), ph.data(), ph_bytes, eh.e_phoff)) return path + ": cannot read its program headers";
  bool loads = false;
  for (const Elf64_Phdr& p : ph) {
    if (p.p_type == PT_NULL) continue;
    loads = loads || p.p_type == PT_LOAD;
    if (!within(p.p_offset, p.p_filesz, size)) return past_end("its segments", p.p_offset + p.p_filesz);
    if (p.p_type == PT_LOAD && p.p_filesz > p.p_memsz)
      return path + ": not a library: a segment holds more of the file than it maps" + cut;
  }
  if (!loads) return path + ": not a library: it maps nothing" + cut;

  // Section headers (a count past 0xff00 stands in the first one), and the
  // sections' contents.
  if (eh.e_shoff != 0) {
    std::uint64_t count = eh.e_shnum;
    if (count == 0) {
      Elf64_Shdr first;
      if (!within(eh.e_shoff, sizeof first, size)) return past_end("its section headers", eh.e_shoff + sizeof first);
      if (!read_at(fd.get(), &first, sizeof first, eh.e_shoff)) return path + ": cannot read its section headers";
      count = first.sh_size;
    }
    const std::uint64_t sh_bytes = count * sizeof(Elf64_Shdr);
    if (count > (std::uint64_t{1} << 32) || !within(eh.e_shoff, sh_bytes, size))
      return past_end("its section headers", eh.e_shoff + sh_bytes);
    std::vector<Elf64_Shdr> sh(static_cast<std::size_t>(count));
    if (!read_at(fd.get(), sh.data(), sh_bytes, eh.e_shoff)) return path + ": cannot read its section headers";
    for (const Elf64_Shdr& s : sh)
      if (s.sh_type != SHT_NOBITS && s.sh_type != SHT_NULL && !within(s.sh_offset, s.sh_size, size))
        return past_end("its sections", s.sh_offset + s.sh_size);
  }
  return {};
}

}  // namespace

bool check_library_file(const std::string& path, std::string& message) {
  message = damaged(path);
  if (message.empty() && !writable_libraries_allowed()) message = writable_by_anyone(path);
  return message.empty();
}

}  // namespace tsv
