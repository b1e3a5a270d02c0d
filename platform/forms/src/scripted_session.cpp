// The scripted user's queue and transcript, shared by the scripted backend
// plugin and the tests that drive it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

namespace tsv::forms::scripted {

namespace {

// Keeps one session for the whole process: the scripts waiting for the scripted user and the
// transcript of what took place. push adds scripts at the back and next_script takes them from the
// front, reading TESSIVAR_UI_SCRIPT on its first call. record turns an event into a line of JSON
// for the file TESSIVAR_UI_LOG names and, while keep is set, holds the event for transcript. One
// mutex guards the session; it is not recursive, so code that holds it must not call the functions
// that lock it.
struct Session {
  std::mutex mutex;
  std::deque<Script> queue;
  bool environment_taken = false;
  // Once set it stays: each later next_script returns it, and clear_queue does not reset it.
  Status environment_error;
  bool keep = false;
  std::vector<Record> transcript;
};

Session& session() {
  static Session* s = new Session;  // lives to the end of the process, past static destructors
  return *s;
}

void json_string(std::string& out, std::u16string_view text) { out += forms::json_string(tsv::to_utf8(text)); }

void json_string(std::string& out, std::string_view utf8) { out += forms::json_string(utf8); }

// The comma depends on the length of out: a lone "{" gets none, anything longer does. So out must
// hold just the object being written, from its brace on; json_pairs writes a nested object and
// therefore tracks its first entry itself.
void key(std::string& out, std::string_view name) {
  if (out.size() > 1) out.push_back(',');
  json_string(out, name);
  out.push_back(':');
}

void json_pairs(std::string& out, const std::vector<std::pair<std::string, std::u16string>>& pairs) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first) out.push_back(',');
    first = false;
    json_string(out, name);
    out.push_back(':');
    json_string(out, value);
  }
  out.push_back('}');
}

}  // namespace

// Writes the keys that belong to the kind of event, in a fixed order. An event of another name
// gives an object with "event" alone.
std::string to_json(const Record& r) {
  std::string out = "{";
  key(out, "event");
  json_string(out, r.event);
  if (r.event == "show") {
    key(out, "form");
    json_string(out, r.form);
    key(out, "caption");
    json_string(out, r.caption);
    key(out, "labels");
    json_pairs(out, r.labels);
    key(out, "rows");
    out.push_back('[');
    // The rows come from the record's own strings or, when it has none, from the snapshot it
    // shares with the list, which spares a copy of the rows.
    const bool shared = r.rows.empty() && r.row_snapshot;
    const std::size_t rows = shared ? r.row_snapshot->size() : r.rows.size();
    for (std::size_t i = 0; i < rows; ++i) {
      if (i) out.push_back(',');
      json_string(out, shared ? r.row_snapshot->text(i) : std::u16string_view(r.rows[i]));
    }
    out.push_back(']');
    key(out, "top");
    out += std::to_string(r.top);
    key(out, "selected");
    out += std::to_string(r.selected);
    key(out, "focus");
    json_string(out, r.focus);
    key(out, "text");
    json_string(out, r.text);
  } else if (r.event == "step") {
    key(out, "action");
    json_string(out, r.action);
    key(out, "top");
    out += std::to_string(r.top);
    key(out, "selected");
    out += std::to_string(r.selected);
    key(out, "text");
    json_string(out, r.text);
    // A negative count means there is none to report, and the key is left out.
    if (r.shown >= 0) {
      key(out, "shown");
      out += std::to_string(r.shown);
    }
    if (!r.error.empty()) {
      key(out, "error");
      json_string(out, r.error);
    }
  } else if (r.event == "close") {
    key(out, "how");
    json_string(out, r.how);
    for (const auto& [name, value] : r.published) {
      key(out, name);
      json_string(out, value);
    }
  } else if (r.event == "msgbox") {
    key(out, "prompt");
    json_string(out, r.msgbox.prompt);
    key(out, "title");
    json_string(out, r.msgbox.title);
    key(out, "buttons");
    out += std::to_string(r.msgbox.buttons);
    key(out, "helpfile");
    json_string(out, r.msgbox.help_file);
    key(out, "context");
    out += std::to_string(r.msgbox.help_context);
    if (!r.msgbox.details.empty()) {
      key(out, "details");
      json_string(out, r.msgbox.details);
    }
  } else if (r.event == "sheet") {
    key(out, "pages");
    out.push_back('[');
    for (std::size_t i = 0; i < r.pages.size(); ++i) {
      if (i) out.push_back(',');
      json_string(out, r.pages[i]);
    }
    out.push_back(']');
    key(out, "boxes");
    json_pairs(out, r.boxes);
  } else if (r.event == "apply") {
    key(out, "ok");
    out += r.apply_ok ? "true" : "false";
    key(out, "error");
    // Written even when empty, whereas a step has the key only when there is an error.
    json_string(out, r.error);
  }
  out.push_back('}');
  return out;
}

void push(Script script) {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queue.push_back(std::move(script));
}

// The whole text is parsed before a script is queued, so a fault in the last one leaves the queue
// as it was.
Status push(std::string_view scripts_utf8) {
  Expected<std::vector<Script>> scripts = parse_scripts(scripts_utf8);
  if (!scripts) return scripts.error();
  for (Script& script : *scripts) push(std::move(script));
  return tsv::Status();
}

void clear_queue() {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.queue.clear();
}

// Scripts from TESSIVAR_UI_SCRIPT are counted only after the first next_script has read them.
std::size_t queued() {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.queue.size();
}

// An empty queue gives an empty script, not an error.
Expected<Script> next_script() {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.environment_taken) {
    // Set before the parse, so the variable is read once whether or not its text is good.
    s.environment_taken = true;
    if (const char* text = std::getenv("TESSIVAR_UI_SCRIPT")) {
      Expected<std::vector<Script>> scripts = parse_scripts(text);
      if (!scripts) {
        s.environment_error = tsv::failure("TESSIVAR_UI_SCRIPT: " + scripts.error().message);
      } else {
        // Goes to the queue directly, since push would lock the mutex held here. Scripts pushed
        // before the first call come ahead of these.
        for (Script& script : *scripts) s.queue.push_back(std::move(script));
      }
    }
  }
  // Comes before the queue is looked at, so a faulty variable also holds back scripts that were
  // pushed.
  if (!s.environment_error.ok()) return s.environment_error.error();
  if (s.queue.empty()) return Script{};
  Script script = std::move(s.queue.front());
  s.queue.pop_front();
  return script;
}

namespace {

// Read afresh for each record; an empty value means no log.
const char* log_setting() {
  const char* path = std::getenv("TESSIVAR_UI_LOG");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// The standard streams by name: written through the process's own
// descriptors, whatever they are (a terminal, a pipe, a file).
int standard_stream(std::string_view path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  return -1;
}

Status log_error(const std::string& path, const std::string& what) {
  return tsv::failure("TESSIVAR_UI_LOG names " + path + ", " + what);
}

// Why `st` cannot be the transcript file, or "".
std::string not_a_log(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return "which is a directory, not a file";
  if (S_ISFIFO(st.st_mode)) return "which is a FIFO, not a file";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "which is a device, not a file";
  return "which is not a regular file";
}

// Appends one line to the log file: opened without blocking (a FIFO without
// a reader would otherwise wait for ever), refused unless it is a regular
// file, written in one write so that concurrent writers do not tear lines.
Status append_line(const char* path, const std::string& line) {
  if (const int stream = standard_stream(path); stream >= 0) {
    // A short write counts as a failure; the rest of the line is not tried again.
    if (::write(stream, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      return log_error(path, std::string("which cannot be written: ") + std::strerror(errno));
    return tsv::Status();
  }
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) {
    const int e = errno;
    // Opening a FIFO for writing without blocking gives ENXIO when it has no reader. One with a
    // reader opens, and not_a_log refuses it below.
    if (e == ENXIO) return log_error(path, "which is a FIFO, not a file");
    return log_error(path, std::string("which cannot be opened: ") + std::strerror(e));
  }
  struct stat st;
  // Looks at the descriptor rather than the path, so what is checked is the very file that will be
  // written.
  std::string why = ::fstat(fd, &st) == 0 ? not_a_log(st) : std::string(std::strerror(errno));
  if (why.empty() && ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    why = std::string("which cannot be written: ") + std::strerror(errno);
  ::close(fd);
  return why.empty() ? tsv::Status() : log_error(path, why);
}

}  // namespace

// Finds out ahead of the first record whether the log could be written, without creating or
// changing a file.
Status check_log() {
  const char* path = log_setting();
  if (path == nullptr || standard_stream(path) >= 0) return tsv::Status();
  struct stat st;
  if (::stat(path, &st) == 0) {
    if (std::string why = not_a_log(st); !why.empty()) return log_error(path, why);
    if (::access(path, W_OK) != 0) return log_error(path, std::string("which cannot be written: ") + std::strerror(errno));
    return tsv::Status();
  }
  // These two errors go on to the directory check, which can say what is missing.
  if (errno != ENOENT && errno != ENOTDIR)
    return log_error(path, std::string("which cannot be reached: ") + std::strerror(errno));
  // A file not there yet is created by the first line, in a directory that
  // must be there.
  std::string dir(path);
  const std::size_t slash = dir.rfind('/');
  // "log" gives ".", "/log" gives "/", and "/tmp/a/log" gives "/tmp/a".
  dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  if (::stat(dir.c_str(), &st) != 0)
    return log_error(path, "in " + dir + ", which " +
                               (errno == ENOENT ? std::string("does not exist")
                                                : std::string("cannot be reached: ") + std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return log_error(path, "in " + dir + ", which is not a directory");
  if (::access(dir.c_str(), W_OK) != 0)
    return log_error(path, "in " + dir + ", where no file can be created: " + std::strerror(errno));
  return tsv::Status();
}

Status record(Record r) {
  const char* path = log_setting();
  Session& s = session();
  Status written;
  if (path) {
    // Made before the lock is taken, so a long list does not hold up other threads.
    r.json = to_json(r);
    const std::string line = r.json + "\n";
    std::lock_guard<std::mutex> lock(s.mutex);
    written = append_line(path, line);
  }
  // The lock above ended with its block; taking this one inside it would deadlock. A line that
  // could not be written still enters the transcript, and the caller gets the status.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.keep) s.transcript.push_back(std::move(r));
  return written;
}

// Turning it off drops what was kept; turning it on keeps the records from then on.
void keep_transcript(bool keep) {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.keep = keep;
  if (!keep) s.transcript.clear();
}

std::vector<Record> transcript() {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (Record& r : s.transcript)
    if (r.json.empty()) r.json = to_json(r);  // kept, so each line is made once
  // Rows are filled in on the copy only, so the stored records go on sharing their snapshots while
  // the caller finds plain strings in rows.
  std::vector<Record> out = s.transcript;
  for (Record& r : out)
    if (r.rows.empty() && r.row_snapshot) {
      const RowSnapshot& rows = *r.row_snapshot;
      r.rows.reserve(rows.size());
      for (std::size_t i = 0; i < rows.size(); ++i) r.rows.emplace_back(rows.text(i));
    }
  return out;
}

// Leaves keep as it is, so recording goes on from an empty transcript.
void clear_transcript() {
  Session& s = session();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.transcript.clear();
}

}  // namespace tsv::forms::scripted
