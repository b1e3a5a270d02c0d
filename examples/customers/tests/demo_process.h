// What the demo form's tests share: running a command in the shell and
// reading what it printed, and the fields of a printed record.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace customers::testing {

namespace fs = std::filesystem;

// `s` as one shell word.
inline std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Outcome {
  int status = -1;
  std::string out;
};

// Runs `command` in the shell; its standard output and exit status.
inline Outcome run_shell(const std::string& command) {
  Outcome o;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return o;
  std::array<char, 4096> buf;
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) o.out.append(buf.data(), n);
  int raw = ::pclose(pipe);
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return o;
}

// The value of "Name: value" in a printed record, or "<missing>".
inline std::string field(const std::string& record, const std::string& name) {
  const std::string key = "\n" + name + ": ";
  std::string text = "\n" + record;
  std::size_t at = text.find(key);
  if (at == std::string::npos) return "<missing>";
  at += key.size();
  return text.substr(at, text.find('\n', at) - at);
}

// The record printed after the action named `action`.
inline std::string after(const std::string& out, const std::string& action) {
  const std::string head = "== " + action + "\n";
  std::size_t at = out.find(head);
  if (at == std::string::npos) return "<no output for " + action + ">";
  at += head.size();
  std::size_t end = out.find("\n== ", at);
  return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

}  // namespace customers::testing
