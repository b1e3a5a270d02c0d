// The scripted user: what the user does at each modal show, and what was
// shown, for tests and end-to-end runs without a window.
//
// With TESSIVAR_UI=scripted every modal show takes the next script from a
// process-wide queue and plays its steps through the form's input; a show
// with no script left, or whose script runs out while the form is open, is
// closed as the close box closes it; a message box is answered OK. A step
// that cannot be played (a row the list does not have, a control the form
// lacks) ends the script there: the show fails with the step and the reason.
// So does a TESSIVAR_UI_SCRIPT that does not parse.
//
// The queue is filled from C++ (push) and, once, from TESSIVAR_UI_SCRIPT:
// scripts separated by '|', steps by ';':
//   select N     select row N of List1, as a click does
//   dblclick     double-click List1
//   enter        Enter in List1 (key press 13)
//   key N        key press with character code N in List1
//   type TEXT    focus Text1, then per character: change the text, KeyUp
//   backspace    delete the last character of Text1, then KeyUp (key 8)
//   paste TEXT   set the text of Text1 without a key
//   textenter    Enter in Text1 (KeyUp 13)
//   textkey N    a key in Text1 that changes no text, by its key code (KeyUp N:
//                38 Up, 40 Down)
//   close        the close box
// Property sheets (reserved; played on any form that has the controls):
//   set NAME TEXT   set the text of text box NAME
//   apply | ok | cancel   click the button of that name ("Apply", "OK", "Cancel")
//
// Every show, step, close and message box is written, as it happens, to the
// file TESSIVAR_UI_LOG names (appended, one JSON object per line; the file
// must be a regular file, or /dev/stdout or /dev/stderr), and kept for
// transcript() only in a program that asked for that with keep_transcript
// (tests that read it back). Without either nothing of it is kept, so a
// host's long run with the scripted user stays the size it was:
//   {"event":"show","form":"SearchForm3","caption":"...","labels":{"Label1":"..."},
//    "rows":[...],"top":0,"selected":-1,"focus":"Text1","text":""}
//   {"event":"step","action":"type pa","top":3,"selected":-1,"text":"pa"}
//   (and "shown":N, the rows List1 shows, while a filter hides some)
//   {"event":"close","how":"pick"|"closebox","listdata":"..."}
//   {"event":"msgbox","prompt":"...","title":"...","buttons":0,"helpfile":"DEMO.HLP","context":1000}
// and, from the property frame:
//   {"event":"sheet","pages":["Data_Control"],"boxes":{"txtDataFieldToSearch":"...",...}}
//   {"event":"apply","ok":true|false,"error":"..."}
//
// Thread-safe: the queue and the transcript are guarded; scripts are taken in
// the order the shows happen, whichever thread shows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessivar/forms/backend.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/status.h"

namespace tsv::forms::scripted {

enum class StepKind : std::uint8_t {
  select,
  dblclick,
  enter,
  key,
  type,
  backspace,
  paste,
  textenter,
  close,
  // Property sheets.
  set,
  apply,
  ok,
  cancel,
  textkey,
};

struct Step {
  StepKind kind = StepKind::close;
  std::int32_t number = 0;  // select, key
  std::u16string text;      // type, paste, set
  std::string name;         // set: the text box
  bool operator==(const Step&) const = default;
};

using Script = std::vector<Step>;

// Parses one script (steps separated by ';'). Blank steps are skipped; a step
// keyword is followed by one space and its argument. Fails naming the step.
Expected<Script> parse_script(std::string_view utf8);
// Parses scripts separated by '|'.
Expected<std::vector<Script>> parse_scripts(std::string_view utf8);
// The step as a script writes it ("type pa"), UTF-8.
std::string describe(const Step& step);

// Queue.
void push(Script script);
Status push(std::string_view scripts_utf8);  // one or more, '|'-separated
void clear_queue();
std::size_t queued();

// The transcript.
struct Record {
  std::string event;  // "show", "step", "close", "msgbox"
  std::string json;   // the transcript line, without the newline
  // show
  std::string form;
  std::u16string caption;
  std::vector<std::pair<std::string, std::u16string>> labels;  // name, caption
  std::vector<std::u16string> rows;                            // List1, list order
  // List1's rows as the backend records them: shared with the list, not
  // copied. transcript() hands them out as `rows`; to_json writes them when
  // `rows` is empty.
  std::shared_ptr<const RowSnapshot> row_snapshot;
  std::string focus;
  // show and step: List1's top and selected rows, Text1's text
  std::int32_t top = 0;
  std::int32_t selected = -1;
  std::u16string text;
  // step
  std::string action;
  std::int32_t shown = -1;  // the rows List1 shows while a filter hides some; -1 when none is hidden
  std::string error;  // a step that could not be played ("no row 7"); the show then failed
  // close
  std::string how;  // "pick" or "closebox"
  std::vector<std::pair<std::string, std::u16string>> published;  // "listdata"
  // msgbox
  MessageBoxRequest msgbox;
  // sheet: the pages' captions and the text boxes as loaded; apply: the
  // outcome (error holds the failure)
  std::vector<std::u16string> pages;
  std::vector<std::pair<std::string, std::u16string>> boxes;
  bool apply_ok = false;
};
// Keeps every record from now on for transcript() (true), or keeps none and
// drops those kept (false, the default).
void keep_transcript(bool keep);
// A copy of the records kept; a show's rows are copied into `rows` here, and
// its `json` is made on the first read when no log file took it at once.
std::vector<Record> transcript();
void clear_transcript();

// Whether TESSIVAR_UI_LOG, when set, names a file the transcript can be
// written to: an existing regular file that may be written, a new file in a
// directory that exists, or /dev/stdout or /dev/stderr. Fails with a message
// naming the setting and the path. Checked before each modal show; a program
// may check it before it starts anything.
Status check_log();

// --- For the scripted backend plugin ---

// The next script for a show: from the queue, after taking TESSIVAR_UI_SCRIPT
// into it once. Fails when TESSIVAR_UI_SCRIPT does not parse. A show without
// a script gets an empty one.
Expected<Script> next_script();
// Writes the record's line to TESSIVAR_UI_LOG when it is set, and keeps the
// record when keep_transcript asked for it. The JSON line is built here
// only when TESSIVAR_UI_LOG names a file. Fails when the line cannot be
// written (the record is kept all the same).
Status record(Record record);
// The JSON line of a record (fills record.json from its fields).
std::string to_json(const Record& record);

}  // namespace tsv::forms::scripted
