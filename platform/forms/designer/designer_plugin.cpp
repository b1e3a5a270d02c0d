// The form designer plugin's entry point: opens the form file, starts Qt on
// the caller's thread when the process runs none, and shows the design
// window until the user closes it.
#include <QApplication>
#include <QEventLoop>
#include <QThread>

#include "design_window.h"
#include "gui_thread.h"
#include "tessivar/forms/form_designer.h"
#include "tessivar/forms/runtime.h"

namespace tsv::forms::designer {
namespace {

// The property pages open in Qt beside the window, whatever backend the
// environment would choose for dialogs, unless a test or script asked for
// the scripted one.
class QtPagesWhileDesigning {
 public:
  Status start() {
    Expected<std::string> chosen = choose_backend(BackendEnvironment::current());
    if (chosen && *chosen == "scripted") return {};
    Expected<tsv_forms_backend*> qt = load_backend_from(backend_plugin_path("qt"), "qt");
    if (!qt) return qt.error();
    set_backend_override(*qt);
    active_ = true;
    return {};
  }
  ~QtPagesWhileDesigning() {
    if (active_) set_backend_override(nullptr);
  }

 private:
  bool active_ = false;
};

class Designer final : public tsv_form_designer {
 public:
  std::uint32_t interface_version() const noexcept override { return TSV_FORM_DESIGNER_INTERFACE_VERSION; }

  Status design(const std::string& path) override {
    Expected<std::unique_ptr<DesignDocument>> document = DesignDocument::open(path);
    if (!document) return document.error();
    if (Status s = start_qt(); !s) return s;
    QtPagesWhileDesigning pages;
    if (Status s = pages.start(); !s) return s;
    auto* window = new DesignWindow(std::move(*document));
    QEventLoop loop;
    QObject::connect(window, &DesignWindow::closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    window->show();
    loop.exec();
    delete window;
    return {};
  }

 private:
  static Status start_qt() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      if (!qobject_cast<QApplication*>(app))
        return tsv::failure("cannot open the form designer: the process runs a Qt application without widgets");
      if (QThread::currentThread() != app->thread())
        return tsv::failure("cannot open the form designer: Qt already runs on another thread of this process");
      return {};
    }
    if (Status s = qt::check_display(); !s) return s;
    static int argc = 1;
    static char name[] = "tessivar";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt stays up for the rest of the process, as the
    // backend keeps it for dialogs shown later.
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    (void)app;
    return {};
  }
};

}  // namespace
}  // namespace tsv::forms::designer

extern "C" __attribute__((visibility("default"))) tsv_form_designer* tessivar_form_designer_v1() {
  static auto* designer = new tsv::forms::designer::Designer;
  return designer;
}
