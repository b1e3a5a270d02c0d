// What `tessivar search` and `tessivar find` share: the data source opened
// from text, and the engine created by its programmatic identifier and called
// late-bound by member name (as a script calls it). The record the cursor
// lands on is printed by record_printer.h.
//
// A failure outside the search's own error box is a tsv::Error whose message
// fail() prints to standard error as "tessivar: <message>", exit status
// kExitError.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/forms/runtime.h"

namespace tsv::tool {

// The engine, reached through IDispatch only.
class LateBoundEngine {
 public:
  // Creates "TessivarLib.Tessivar"; fails when it cannot.
  Status create();
  // Calls member `name` (a method or a property get) with `args` in the
  // order a caller writes them, and gives its result; fails with the
  // failure's description.
  Result<Variant> call(std::u16string_view name, const std::vector<Variant>& args,
                       unsigned short flags = 1 /* DISPATCH_METHOD */);
  // Turns the filter mode of the type-ahead searches on or off through the
  // engine's ITessivarFilter; fails when the engine lacks it.
  Status set_filter_as_you_type(bool on);

 private:
  ComPtr<IDispatch> engine_;
};

// Opens SOURCE with RECORDSOURCE; fails when it cannot.
Result<ComPtr<IRowSource>> open_source(const std::string& source, const std::string& record_source);

// The position in the source's records of the field `name` denotes: a
// field's name, or one in brackets as a criterion writes it (a doubled ]
// standing for one); -1 when the records have no such field.
long field_position(IRowSource* source, const std::string& name);

// What the command reports when the engine showed its error box while
// `boxes` watched (the searches still succeed then): the box's cause, its
// details or else its prompt, and why it could not be shown when no backend
// could show it. Nothing when no box was shown.
std::optional<Error> error_box_cause(const forms::MessageBoxWatch& boxes);

// Prints "tessivar: <message>" to standard error and returns kExitError.
int fail(const Error& error);
int fail(const std::string& message);

// True when `text` is well-formed UTF-8. Arguments arrive as bytes; text
// that is not UTF-8 is refused rather than passed on with replacements.
bool is_utf8(std::string_view text);

// A usage error naming the first of `texts` (name, value pairs) that is not
// UTF-8, or nothing when all are.
std::optional<Error> non_utf8_argument(
    std::initializer_list<std::pair<const char*, const std::string*>> texts);

}  // namespace tsv::tool
