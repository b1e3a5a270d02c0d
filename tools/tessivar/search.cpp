// tessivar search SOURCE RECORDSOURCE --field NAME ...: one of the engine's
// eight searches, chosen by the flags, then the record it lands on.
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "command.h"
#include "engine_client.h"
#include "record_printer.h"
#include "tessivar/automation/bstr.h"

namespace {

using namespace tsv::tool;

// Turns the command line into one late-bound call of the engine and prints the record the data
// source then stands on. The parser fills the option struct, which is shared with the callback
// that hands it to run_search. That checks the texts, opens the source, checks the field positions
// against it, starts the engine and builds an argument list to fit the method name. The engine
// gets the same source object that is printed afterwards, so the cursor position is what carries
// the user's pick back.
struct SearchOptions {
  std::string source, record_source, field;
  std::optional<int> column, column2;
  std::optional<std::string> caption, caption2, keyword;
  std::string title = "Search";
  bool type_ahead = false;
  bool filter = false;
  RecordFormat format = RecordFormat::lines;
};

// SearchOne ... SearchKeywordProgressiveTwo by the three choices.
std::u16string method_for(const SearchOptions& o) {
  // The pieces join in a fixed order: a keyword, --filter and a second column give
  // SearchKeywordProgressiveTwo, none of them SearchOne. The argument list in run_search depends
  // on the same choices, so a change here needs one there.
  std::u16string name = u"Search";
  if (o.keyword) name += u"Keyword";
  if (o.type_ahead || o.filter) name += u"Progressive";
  name += o.column2 ? u"Two" : u"One";
  return name;
}

std::optional<std::int16_t> field_number(int n) {
  // Checked before the cast, which would turn 40000 into -25536 and so name another position.
  if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max())
    return std::nullopt;
  return static_cast<std::int16_t>(n);
}

int run_search(const SearchOptions& o) {
  // The second caption is passed only along with a second column, so alone it would be dropped
  // without a word.
  if (o.caption2 && !o.column2) return fail("--caption2 needs --column2");
  if (auto bad = non_utf8_argument({{"SOURCE", &o.source},
                                    {"RECORDSOURCE", &o.record_source},
                                    {"--field", &o.field},
                                    {"--caption", o.caption ? &*o.caption : nullptr},
                                    {"--caption2", o.caption2 ? &*o.caption2 : nullptr},
                                    {"--keyword", o.keyword ? &*o.keyword : nullptr},
                                    {"--title", &o.title}}))
    return fail(*bad);
  auto opened = open_source(o.source, o.record_source);
  if (!opened.ok()) return fail(opened.error());
  const tsv::ComPtr<IRowSource>& source = *opened;

  LONG fields = 0;
  // With the count unknown it is taken as 0, and the check below then refuses every position.
  if (FAILED(source->GetFieldCount(&fields))) fields = 0;
  // A field the records do not have would only end in the search's error
  // box; on the command line it is a usage error.
  const long field = field_position(source.get(), o.field);
  if (field < 0) return fail("--field: the data source has no field named \"" + o.field + "\"");
  const int column = o.column.value_or(static_cast<int>(field));
  const std::optional<std::int16_t> number = field_number(column);
  // A missing --column2 is tested as 0, which fits, so the message below reads *o.column2 only
  // when it was given.
  const std::optional<std::int16_t> number2 = field_number(o.column2.value_or(0));
  if (!number) return fail("--column " + std::to_string(column) + ": a field number must lie between -32768 and 32767");
  if (!number2)
    return fail("--column2 " + std::to_string(*o.column2) + ": a field number must lie between -32768 and 32767");
  // A position the records do not have would only end in the search's error
  // box; on the command line it is a usage error.
  auto outside = [fields](int n) { return n < 0 || n >= fields; };
  // The two checks part the errors: 40000 fails the range above, while -1, or 7 with three fields,
  // fits 16 bits and is refused here.
  if (outside(column))
    return fail({"--column " + std::to_string(column) + " is not a field position: the records have " +
                 std::to_string(fields) + (fields == 1 ? " field" : " fields") + ", counted from 0"});
  if (o.column2 && outside(*o.column2))
    return fail({"--column2 " + std::to_string(*o.column2) + " is not a field position: the records have " +
                 std::to_string(fields) + (fields == 1 ? " field" : " fields") + ", counted from 0"});

  LateBoundEngine engine;
  if (auto created = engine.create(); !created.ok()) return fail(created.error());
  // --type-ahead and --filter call the same method; this setting, made before the call, is what
  // tells them apart.
  if (o.filter)
    if (auto set = engine.set_filter_as_you_type(true); !set.ok()) return fail(set.error());

  using tsv::Variant;
  auto text = [](const std::string& s) { return Variant(std::u16string_view(tsv::from_utf8(s))); };
  // Arguments go by position: field, keyword if any, column, caption, second column and its
  // caption if any, title, source. The optional ones appear exactly when the method name holds
  // Keyword or Two.
  std::vector<Variant> args{text(o.field)};
  if (o.keyword) args.push_back(text(*o.keyword));
  args.push_back(Variant(*number));
  args.push_back(text(o.caption.value_or(o.field)));
  if (o.column2) {
    args.push_back(Variant(*number2));
    std::string caption2 = o.caption2.value_or("");
    if (!o.caption2) {
      tsv::Bstr name;
      LONG type = 0;
      // When the field's name cannot be read, the second caption stays empty and the search goes
      // on.
      if (SUCCEEDED(source->GetFieldInfo(*number2, name.put(), &type))) caption2 = name.utf8();
    }
    args.push_back(text(caption2));
  }
  args.push_back(text(o.title));
  args.push_back(Variant::unknown(source.get()));

  // The search succeeds whatever happens; a failure shows only in its error
  // box, and then the cursor stands on no record the user picked.
  tsv::forms::MessageBoxWatch boxes(tsv::forms::MessageBoxWatch::Unshown::to_host);
  if (auto searched = engine.call(method_for(o), args); !searched.ok()) return fail(searched.error());
  if (auto box = error_box_cause(boxes)) return fail(*box);
  return print_current_record(source.get(), o.format);
}

const Command kSearch{"search", "Lets the user pick a record with one of the engine's searches and prints it",
                      [](CLI::App& command) {
  // The parser writes into these options after this function has returned, so they live on the
  // heap and the callback's copy of the pointer keeps them alive.
  auto o = std::make_shared<SearchOptions>();
  command.add_option("SOURCE", o->source, "sqlite:PATH, a PostgreSQL URI or connection string, or memory:NAME")
      ->required();
  command.add_option("RECORDSOURCE", o->record_source, "A table name or a SELECT statement")->required();
  command.add_option("--field", o->field, "The field the pick is looked up in")->required();
  command.add_option("--column", o->column, "Position (from 0) of the listed field; default: that of --field");
  command.add_option("--caption", o->caption, "Caption over the list; default: the field name");
  command.add_option("--title", o->title, "Window caption of the dialog")->capture_default_str();
  command.add_option("--keyword", o->keyword, "List only the values containing this text");
  command.add_option("--column2", o->column2, "Position (from 0) of a second listed field");
  command.add_option("--caption2", o->caption2, "Caption over the second column; default: its field name");
  command.add_flag("--type-ahead", o->type_ahead, "Use the dialog with a type-ahead box");
  command.add_flag("--filter", o->filter,
                   "Use the dialog with a type-ahead box that filters the list as the user types (implies --type-ahead)");
  add_format_options(command, o->format);
  return Run([o] { return run_search(*o); });
}};

}  // namespace
