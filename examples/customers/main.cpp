// tessivar-customers [SOURCE [RECORDSOURCE]]: the demo customer form.
//
// Opens the data source (the sample SQLite database unless one is named),
// loads the three search controls from the form file in run mode, and shows
// the form. With --run it performs the named actions one after another,
// prints the record the form shows after each, and exits: the way a test,
// or a curious reader, drives it without clicking. Exit status 0 when every
// action ran, 2 on any error (a display or dialog that cannot be shown
// included).
#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "customer_form.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/data/data.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/form_file.h"
#include "tessivar/forms/runtime.h"

namespace {

constexpr const char* kName = "tessivar-customers";

int fail(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
  return 2;
}

// The sample database and the form file: beside the sources in the build
// tree, under the data folder of an installed copy, found from where this
// program's own file is.
std::string default_file(const char* build_tree_path, const char* name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path here = fs::canonical("/proc/self/exe", ec).parent_path();
  if (ec || here == fs::weakly_canonical(CUSTOMERS_BUILD_BIN_DIR, ec)) return build_tree_path;
  return (here / CUSTOMERS_INSTALLED_DATA / name).lexically_normal().string();
}

// Qt ends the process when its platform cannot start (no display, or one
// that cannot be reached); the demo says so and exits with status 2 instead.
QtMessageHandler qt_handler = nullptr;
bool qt_started = false;
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg && !qt_started) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "%s: cannot open a window: there is no display to show the form on (DISPLAY is %s).\n"
                 "%s: to run its actions without one, set QT_QPA_PLATFORM=offscreen and give --run ACTION.\n",
                 kName, display && *display ? display : "not set", kName);
    std::_Exit(2);
  }
  if (qt_handler) qt_handler(type, context, text);
}

// True for the actions that show a search dialog.
bool shows_dialog(const QString& action) {
  const QString verb = action.section(QLatin1Char(':'), 0, 0);
  return verb == QLatin1String("name") || verb == QLatin1String("city") || verb == QLatin1String("keyword");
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
  qt_handler = qInstallMessageHandler(on_qt_message);
  // Help needs no window, so no display either.
  bool help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    help = help || arg == "--help" || arg == "-h" || arg == "--help-all";
  }
  std::unique_ptr<QCoreApplication> application =
      help ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
  qt_started = true;
  QCoreApplication& app = *application;
  QCoreApplication::setApplicationName(QString::fromLatin1(kName));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("The Tessivar demo customer form."));
  const QCommandLineOption help_option = parser.addHelpOption();
  parser.addPositionalArgument(QStringLiteral("SOURCE"),
                               QStringLiteral("sqlite:PATH, a PostgreSQL URI or connection string (default: the sample database)"),
                               QStringLiteral("[SOURCE"));
  parser.addPositionalArgument(QStringLiteral("RECORDSOURCE"),
                               QStringLiteral("a table name or a SELECT (default: Customers)"),
                               QStringLiteral("[RECORDSOURCE]]"));
  QCommandLineOption form_option(QStringLiteral("form"), QStringLiteral("The form file with the search controls."),
                                 QStringLiteral("FILE"),
                                 QString::fromStdString(default_file(CUSTOMERS_FORM_FILE, "customers.form")));
  QCommandLineOption run_option(
      QStringLiteral("run"),
      QStringLiteral("Perform ACTION, print the record shown, and exit after the last one; repeatable. ACTION is "
                     "first, previous, next, last, name, city, keyword:TEXT or find:TEXT."),
      QStringLiteral("ACTION"));
  parser.addOption(form_option);
  parser.addOption(run_option);
  if (!parser.parse(QCoreApplication::arguments())) {
    std::string why = parser.errorText().toStdString();  // Qt's sentence ends in a full stop
    while (!why.empty() && why.back() == '.') why.pop_back();
    return fail(why + "; see --help");
  }
  if (parser.isSet(help_option)) parser.showHelp(0);

  const QStringList positional = parser.positionalArguments();
  if (positional.size() > 2) return fail("too many arguments; see --help");
  const std::string source_text =
      positional.size() > 0 ? positional[0].toStdString()
                            : "sqlite:" + default_file(CUSTOMERS_SAMPLE_DB, "customers.db");
  const std::string record_source = positional.size() > 1 ? positional[1].toStdString() : "Customers";

  CoInitialize(nullptr);
  int status = 0;
  {
    auto source = tsv::data::open_data_source(source_text, record_source);
    if (!source.ok()) return fail("cannot open the data source: " + source.error().message);

    // The search controls, as the form file stores them, in run mode.
    auto document = tsv::forms::read_form_file(parser.value(form_option).toStdString());
    if (!document) return fail(document.error().message);
    auto controls = std::make_unique<tsv::forms::Container>(true);
    if (tsv::forms::Status loaded = controls->load(*document); !loaded)
      return fail(loaded.error().message + " (are the libraries registered? see README.md)");

    customers::CustomerForm form(source.value(), std::move(controls));
    form.move_first();
    form.show();

    const QStringList actions = parser.values(run_option);
    if (!actions.isEmpty()) {
      QTimer::singleShot(0, &form, [&] {
        for (const QString& action : actions) {
          // A dialog that cannot be shown would end in the search's error
          // box and leave the record as it was; that is no run of the action.
          if (shows_dialog(action)) {
            if (auto backend = tsv::forms::current_backend(); !backend) {
              status = fail("--run " + action.toStdString() + ": cannot show the search dialog: " +
                            backend.error().message);
              break;
            }
          }
          if (!perform(form, action)) {
            status = fail("unknown action \"" + action.toStdString() + "\"");
            break;
          }
          std::printf("== %s\n%s", qPrintable(action), qPrintable(form.shown_record()));
          if (action.startsWith(QLatin1String("find"))) std::printf("%s\n", qPrintable(form.found_text()));
          if (!form.last_error().isEmpty()) status = fail(form.last_error().toStdString());
          std::fflush(stdout);
        }
        QCoreApplication::quit();
      });
    }
    const int exit_code = app.exec();
    if (status == 0) status = exit_code;
  }
  CoUninitialize();
  return status;
}
