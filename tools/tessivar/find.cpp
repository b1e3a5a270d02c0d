// tessivar find SOURCE RECORDSOURCE --field NAME --value TEXT: the engine's
// direct find, without a dialog, then the record it lands on.
#include <memory>

#include "command.h"
#include "engine_client.h"
#include "record_printer.h"

namespace {

using namespace tsv::tool;

// Runs the engine's Find1 on a data source and prints the record that source then stands on. The
// command's definition binds its options to one shared object, and the returned closure passes it
// to the run function, which opens the source, checks the field, creates the engine, calls it and
// prints. One source object goes through all these steps, since the find's outcome is read from
// its position.
struct FindOptions {
  std::string source, record_source, field, value;
  RecordFormat format = RecordFormat::lines;
};

int run_find(const FindOptions& o) {
  if (auto bad = non_utf8_argument({{"SOURCE", &o.source},
                                    {"RECORDSOURCE", &o.record_source},
                                    {"--field", &o.field},
                                    {"--value", &o.value}}))
    return fail(*bad);
  auto opened = open_source(o.source, o.record_source);
  if (!opened.ok()) return fail(opened.error());
  const tsv::ComPtr<IRowSource>& source = *opened;
  // A field the records do not have would only fail the find.
  if (field_position(source.get(), o.field) < 0)
    return fail("--field: the data source has no field named \"" + o.field + "\"");
  LateBoundEngine engine;
  if (auto created = engine.create(); !created.ok()) return fail(created.error());
  using tsv::Variant;
  // The value comes before the field; both are strings, so a swap would still compile and compare
  // the wrong things.
  auto found = engine.call(u"Find1", {Variant(std::u16string_view(tsv::from_utf8(o.value))),
                                      Variant(std::u16string_view(tsv::from_utf8(o.field))),
                                      Variant::unknown(source.get())});
  if (!found.ok()) return fail(found.error());
  return print_current_record(source.get(), o.format);
}

const Command kFind{"find", "Finds the first record whose field equals a value and prints it", [](CLI::App& command) {
  // Shared because parsing fills the options only after this lambda has returned; the closure
  // keeps them alive until the run.
  auto o = std::make_shared<FindOptions>();
  command.add_option("SOURCE", o->source, "sqlite:PATH, a PostgreSQL URI or connection string, or memory:NAME")
      ->required();
  command.add_option("RECORDSOURCE", o->record_source, "A table name or a SELECT statement")->required();
  command.add_option("--field", o->field, "The field to compare")->required();
  command.add_option("--value", o->value, "The value to find (letter case ignored)")->required();
  add_format_options(command, o->format);
  return Run([o] { return run_find(*o); });
}};

}  // namespace
