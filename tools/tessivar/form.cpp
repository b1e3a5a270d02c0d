// tessivar form new|add|edit|show|search|find: the design-time host. It keeps
// a host form in a form file, adds search controls to it, opens a control's
// property sheet, lists what is stored, and runs a control's Search or Find
// with the form in run mode, its SearchString given on the command line;
// form design opens the design window (form_design.h).
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <optional>

#include "command.h"
#include "engine_client.h"
#include "form_design.h"
#include "record_printer.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/form_file.h"
#include "tessivar/forms/property_frame.h"

namespace {

using namespace tsv::tool;
using tsv::Variant;
namespace forms = tsv::forms;

// Creates, changes, lists and runs the controls stored in a form file. A change reads the whole
// document, alters one control's record in memory and writes the document back; listing works from
// the stored records and creates no control. Search and find load the control in user mode, hand
// it an opened data source and print the record that source ends on. Parsing a sub-command only
// stores a closure, and the Run returned at the end calls it.
int failed(const std::string& message) { return fail(message); }

// "TYPE VALUE" of a stored property, as `tessivar form show` prints it.
std::string describe_value(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "Empty";
    case VT_NULL: return "Null";
    case VT_BOOL: return std::string("Boolean ") + (v.boolVal ? "True" : "False");
    case VT_BSTR: {
      // Quoted, with every control character shown escaped as search and
      // find show them on a terminal (nothing lost, nothing passed on), and
      // the quote itself escaped.
      std::string out = "String \"";
      for (char c : escape_controls(tsv::to_utf8(tsv::view(v.bstrVal)))) {
        if (c == '"') out += "\\\"";
        else out += c;
      }
      return out + "\"";
    }
    default: {
      std::u16string text;
      // A value that cannot be turned into text shows as ? after its type, so one such property
      // does not stop the listing.
      if (FAILED(tsv::variant_to_text(v, text))) text = u"?";
      return tsv::vartype_name(v.vt) + " " + tsv::to_utf8(text);
    }
  }
}

// The form file and one control loaded from it into a container.
struct LoadedControl {
  forms::FormDocument document;
  std::unique_ptr<forms::Container> container;
  // Handed out by the container above and not owned here, so it must not be used once that
  // container is gone. Moving the struct leaves it valid, because the container stays at its own
  // heap address.
  forms::HostedControl* control = nullptr;
};

// Returns nothing, with `error` set, when the file cannot be read, when it has no control of that
// name, or when the container cannot load the control. `user_mode` is false for editing and true
// for running a search.
std::optional<LoadedControl> load_control(const std::string& file, const std::string& name, bool user_mode,
                                          std::string& error) {
  forms::Expected<forms::FormDocument> doc = forms::read_form_file(file);
  if (!doc) {
    error = doc.error().message;
    return std::nullopt;
  }
  // Points into the document still held by `doc`, so that document may be moved into the result
  // only after add_loaded has used the record.
  const forms::FormControlRecord* record = doc->find(name);
  if (!record) {
    error = file + ": the form has no control named " + name;
    return std::nullopt;
  }
  LoadedControl lc;
  lc.container = std::make_unique<forms::Container>(user_mode);
  forms::Expected<forms::HostedControl*> c =
      lc.container->add_loaded(record->progid, record->name, record->place, record->properties);
  if (!c) {
    error = c.error().message;
    return std::nullopt;
  }
  lc.control = *c;
  lc.document = std::move(*doc);
  return lc;
}

int run_new(const std::string& file) {
  struct stat st;
  // Anything already at that path, a folder included, stops the command. When stat fails, for
  // whatever reason, the write below goes ahead and reports its own error.
  if (::stat(file.c_str(), &st) == 0) return failed(file + ": already exists");
  if (forms::Status s = forms::write_form_file(file, {}); !s) return failed(s.error().message);
  return kExitSuccess;
}

int run_add(const std::string& file, const std::string& progid, const std::string& name, std::int32_t left,
            std::int32_t top) {
  forms::Expected<forms::FormDocument> doc = forms::read_form_file(file);
  if (!doc) return failed(doc.error().message);
  // Names must be unique in a form, since edit, search and find pick a control by its name alone.
  if (doc->find(name)) return failed(file + ": the form already has a control named " + name);
  forms::Container container(false);
  // Width and height go in as 0. The place stored below is asked of the control instead of being
  // copied from these numbers, so it holds whatever size the control then reports.
  forms::Expected<forms::HostedControl*> c = container.add_new(progid, name, {left, top, 0, 0});
  if (!c) return failed(c.error().message);
  forms::Expected<std::vector<forms::BagEntry>> bag = (*c)->save();
  if (!bag) return failed(bag.error().message);
  doc->controls.push_back({progid, name, (*c)->place(), std::move(*bag)});
  // The file is written only after the control was created and saved, so a failure before this
  // point leaves it as it was.
  if (forms::Status s = forms::write_form_file(file, *doc); !s) return failed(s.error().message);
  return kExitSuccess;
}

int run_edit(const std::string& file, const std::string& name) {
  std::string error;
  std::optional<LoadedControl> lc = load_control(file, name, false, error);
  if (!lc) return failed(error);
  // Every successful apply stores the control at once.
  auto save = [&]() -> forms::Status {
    // Runs while the property sheet is open and uses this function's locals by reference, so it
    // must not be kept after run_edit returns. An error returned here goes back to the property
    // frame.
    forms::Expected<std::vector<forms::BagEntry>> bag = lc->control->save();
    if (!bag) return bag.error();
    // Looked up again for each save. It cannot be null: load_control found this name in the same
    // document, and nothing here renames or removes a record.
    forms::FormControlRecord* record = lc->document.find(name);
    record->properties = std::move(*bag);
    record->place = lc->control->place();
    return forms::write_form_file(file, lc->document);
  };
  forms::Expected<forms::SheetOutcome> outcome = forms::show_property_frame({lc->control->dispatch()}, save);
  // How the sheet was closed does not change the exit status; only an error does.
  if (!outcome) return failed(outcome.error().message);
  return kExitSuccess;
}

int run_show(const std::string& file) {
  forms::Expected<forms::FormDocument> doc = forms::read_form_file(file);
  if (!doc) return failed(doc.error().message);
  std::string out;
  for (const auto& c : doc->controls) {
    // A control at 120,120 that is 2400 wide and 600 high ends its line with "at 120,120 size
    // 2400x600"; its properties follow, indented by two spaces.
    out += c.name + " " + c.progid + " at " + std::to_string(c.place.left) + "," + std::to_string(c.place.top) +
           " size " + std::to_string(c.place.width) + "x" + std::to_string(c.place.height) + "\n";
    for (const auto& p : c.properties) out += "  " + tsv::to_utf8(p.name) + " = " + describe_value(p.value.get()) + "\n";
  }
  std::fputs(out.c_str(), stdout);
  return kExitSuccess;
}

// What `form search` and `form find` are given.
struct CallOptions {
  std::string file, name, source, record_source;
  // When unset, the control runs with the SearchString it has after loading from the form file.
  std::optional<std::string> search_string;  // --keyword or --value
  RecordFormat format = RecordFormat::lines;
};

int run_call(const CallOptions& o, bool find) {
  // The name given for the text follows the sub-command, so a message can cite the option the user
  // typed; without a text a null pointer is passed.
  if (auto bad = non_utf8_argument({{find ? "--value" : "--keyword", o.search_string ? &*o.search_string : nullptr}}))
    return fail(*bad);
  auto opened = open_source(o.source, o.record_source);
  if (!opened.ok()) return fail(opened.error());
  const tsv::ComPtr<IRowSource>& source = *opened;
  std::string error;
  std::optional<LoadedControl> lc = load_control(o.file, o.name, true, error);
  if (!lc) return failed(error);
  // Belongs to the loaded control, so `lc` has to live until the last call made through it.
  IDispatch* control = lc->control->dispatch();
  // A field the records do not have would only end in the error box (or fail
  // the find): say so before running it.
  Variant field;
  if (HRESULT hr = tsv::call_by_name(control, u"DataFieldToSearch", DISPATCH_PROPERTYGET, {}, &field); FAILED(hr))
    return report_failure(o.name + ".DataFieldToSearch", hr);
  // A property that is not a string is looked up as an empty field name.
  const std::string field_name = field.vt() == VT_BSTR ? tsv::to_utf8(tsv::view(field.get().bstrVal)) : "";
  if (field_position(source.get(), field_name) < 0)
    return fail(o.name + ".DataFieldToSearch: the data source has no field named \"" + field_name + "\"");
  if (o.search_string) {
    const Variant text[] = {Variant(std::u16string_view(tsv::from_utf8(*o.search_string)))};
    if (HRESULT hr = tsv::call_by_name(control, u"SearchString", DISPATCH_PROPERTYPUT, text, nullptr); FAILED(hr))
      return report_failure(o.name + ".SearchString", hr);
  }
  const char16_t* member = find ? u"Find" : u"Search";
  // A search succeeds whatever happens; a failure shows only in its error box.
  tsv::forms::MessageBoxWatch boxes(tsv::forms::MessageBoxWatch::Unshown::to_host);
  const Variant data_source[] = {Variant::unknown(source.get())};
  if (HRESULT hr = tsv::call_by_name(control, member, DISPATCH_METHOD, data_source, nullptr); FAILED(hr))
    return report_failure(o.name + "." + tsv::to_utf8(member), hr);
  // Asked after the call and before the result is used: a call that returned success may still
  // have shown an error box, and the source's record would then be no result.
  if (auto box = error_box_cause(boxes)) return fail(*box);
  if (find) {
    Variant found;
    if (HRESULT hr = tsv::call_by_name(control, u"Found", DISPATCH_PROPERTYGET, {}, &found); FAILED(hr))
      return report_failure(o.name + ".Found", hr);
    // A Found that is not a Boolean counts as not found.
    const bool was_found = found.vt() == VT_BOOL && found.get().boolVal;
    // The line for a reader; JSON and CSV stay one record, and the exit
    // status says whether there is one.
    if (o.format == RecordFormat::lines) std::printf("Found: %s\n", was_found ? "True" : "False");
    // Leaves before the printer, so a find without a match prints no record even when the source
    // still stands on one.
    if (!was_found) return kExitNotFound;
  }
  // For a search there is no Found to ask; kExitNotFound comes from the printer when the source
  // stands on no record.
  return print_current_record(source.get(), o.format);
}

const Command kForm{"form", "Keeps a host form in a form file: adds, edits, lists and runs its search controls",
                    [](CLI::App& command) {
  command.require_subcommand(1, 1);
  struct Options {
    std::string file, progid, name;
    // In twips, 1440 to the inch, so 120 puts a new control a twelfth of an inch from each edge.
    std::int32_t left = 120, top = 120;
  };
  // One object can serve these sub-commands because exactly one of them is accepted per command
  // line.
  auto o = std::make_shared<Options>();
  // CLI11 runs the callbacks inside parse, before main has called CoInitialize. They therefore
  // only store the work here, and it starts when main calls the returned Run.
  auto chosen = std::make_shared<std::function<int()>>();

  CLI::App* make = command.add_subcommand("new", "Creates an empty form file");
  make->add_option("FILE", o->file, "The form file")->required();
  make->callback([o, chosen] { *chosen = [o] { return run_new(o->file); }; });

  CLI::App* add = command.add_subcommand("add", "Adds a new control to a form file");
  add->add_option("FILE", o->file, "The form file")->required();
  add->add_option("PROGID", o->progid, "The control's programmatic identifier, e.g. KelmarinLib.ProgressiveOne")->required();
  add->add_option("NAME", o->name, "The control's name on the form")->required();
  add->add_option("--left", o->left, "Left edge in twips")->capture_default_str();
  add->add_option("--top", o->top, "Top edge in twips")->capture_default_str();
  add->callback([o, chosen] { *chosen = [o] { return run_add(o->file, o->progid, o->name, o->left, o->top); }; });

  CLI::App* edit = command.add_subcommand("edit", "Opens a control's property sheet; saves on OK or Apply");
  edit->add_option("FILE", o->file, "The form file")->required();
  edit->add_option("NAME", o->name, "The control's name")->required();
  edit->callback([o, chosen] { *chosen = [o] { return run_edit(o->file, o->name); }; });

  CLI::App* design = command.add_subcommand("design", "Opens the form file in the design window (Qt)");
  design->add_option("FILE", o->file, "The form file")->required();
  design->callback([o, chosen] { *chosen = [o] { return run_form_design(o->file); }; });

  CLI::App* show = command.add_subcommand("show", "Prints each control and its stored properties");
  show->add_option("FILE", o->file, "The form file")->required();
  show->callback([o, chosen] { *chosen = [o] { return run_show(o->file); }; });

  // Search and find fill the same object; the `find` flag, captured by value in each callback,
  // tells the run which one was chosen.
  auto call_options = std::make_shared<CallOptions>();
  for (bool find : {false, true}) {
    CLI::App* call = command.add_subcommand(find ? "find" : "search",
                                            find ? "Runs a control's Find on a data source; prints Found and the record"
                                                 : "Runs a control's Search on a data source; prints the record");
    call->add_option("FILE", call_options->file, "The form file")->required();
    call->add_option("NAME", call_options->name, "The control's name")->required();
    call->add_option("SOURCE", call_options->source,
                     "sqlite:PATH, a PostgreSQL URI or connection string, or memory:NAME")->required();
    call->add_option("RECORDSOURCE", call_options->record_source, "A table name or a SELECT statement")->required();
    if (find)
      call->add_option("--value", call_options->search_string, "The value to find: the control's SearchString");
    else
      call->add_option("--keyword", call_options->search_string,
                       "The control's SearchString: the keyword of a KeywordOne");
    // Binds a reference to the format inside the shared options, which the callback below keeps
    // alive.
    add_format_options(*call, call_options->format);
    call->callback([call_options, chosen, find] {
      *chosen = [call_options, find] { return run_call(*call_options, find); };
    });
  }
  // Calling an empty std::function would throw, so a command line that stored no work ends with
  // kExitError.
  return Run([chosen] { return *chosen ? (*chosen)() : kExitError; });
}};

}  // namespace
