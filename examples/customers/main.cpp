// customers [SOURCE [RECORDSOURCE]]: the demo customer form.
//
// Opens the data source (the sample SQLite database unless one is named),
// loads the three search controls from the form file in run mode, and shows
// the form. With --run it performs the named actions one after another,
// prints the record the form shows after each, and exits: the way a test,
// or a curious reader, drives it without clicking.
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "customer_form.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/data/data.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/form_file.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "customers: %s\n", message.c_str());
  return 2;
}

// Runs one action of --run; false for a name that is none.
bool perform(customers::CustomerForm& form, const QString& action) {
  const QString verb = action.section(QLatin1Char(':'), 0, 0);
  const QString value = action.section(QLatin1Char(':'), 1);
  if (verb == QLatin1String("first")) form.move_first();
  else if (verb == QLatin1String("previous")) form.move_previous();
  else if (verb == QLatin1String("next")) form.move_next();
  else if (verb == QLatin1String("last")) form.move_last();
  else if (verb == QLatin1String("name")) form.search_by_name();
  else if (verb == QLatin1String("city")) form.search_by_city();
  else if (verb == QLatin1String("keyword")) {
    form.keyword_box().setText(value);
    form.search_by_keyword();
  } else if (verb == QLatin1String("find")) {
    form.find_box().setText(value);
    form.find_name();
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("customers"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The Tessivar demo customer form."));
  parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("SOURCE"),
                               QStringLiteral("sqlite:PATH, a PostgreSQL URI or connection string (default: the sample database)"),
                               QStringLiteral("[SOURCE"));
  parser.addPositionalArgument(QStringLiteral("RECORDSOURCE"),
                               QStringLiteral("a table name or a SELECT (default: Customers)"),
                               QStringLiteral("[RECORDSOURCE]]"));
  QCommandLineOption form_option(QStringLiteral("form"), QStringLiteral("The form file with the search controls."),
                                 QStringLiteral("FILE"), QStringLiteral(CUSTOMERS_FORM_FILE));
  QCommandLineOption run_option(
      QStringLiteral("run"),
      QStringLiteral("Perform ACTION, print the record shown, and exit after the last one; repeatable. ACTION is "
                     "first, previous, next, last, name, city, keyword:TEXT or find:TEXT."),
      QStringLiteral("ACTION"));
  parser.addOption(form_option);
  parser.addOption(run_option);
  parser.process(app);

  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 2) return fail("too many arguments; see --help");
  const std::string source_text =
      positional.size() > 0 ? positional[0].toStdString() : std::string("sqlite:") + CUSTOMERS_SAMPLE_DB;
  const std::string record_source = positional.size() > 1 ? positional[1].toStdString() : "Customers";

  CoInitialize(nullptr);
  int status = 0;
  {
    auto source = tsv::data::open_data_source(source_text, record_source);
    if (!source.ok()) return fail("cannot open the data source: " + source.error().description);

    // The search controls, as the form file stores them, in run mode.
    auto document = tsv::forms::read_form_file(parser.value(form_option).toStdString());
    if (!document) return fail(document.status().message());
    auto controls = std::make_unique<tsv::forms::Container>(true);
    if (tsv::forms::Status loaded = controls->load(*document); !loaded)
      return fail(loaded.message() + " (are the libraries registered? see README.md)");

    customers::CustomerForm form(source.value(), std::move(controls));
    form.move_first();
    form.show();

    const QStringList actions = parser.values(run_option);
    if (!actions.isEmpty()) {
      QTimer::singleShot(0, &form, [&] {
        for (const QString& action : actions) {
          if (!perform(form, action)) {
            std::fprintf(stderr, "customers: unknown action \"%s\"\n", qPrintable(action));
            status = 2;
            break;
          }
          std::printf("== %s\n%s", qPrintable(action), qPrintable(form.shown_record()));
          if (action.startsWith(QLatin1String("find"))) std::printf("%s\n", qPrintable(form.found_text()));
          if (!form.last_error().isEmpty()) {
            std::fprintf(stderr, "customers: %s\n", qPrintable(form.last_error()));
            status = 1;
          }
          std::fflush(stdout);
        }
        QApplication::quit();
      });
    }
    const int exit_code = app.exec();
    if (status == 0) status = exit_code;
  }
  CoUninitialize();
  return status;
}
