// The design window's tests: a fixture that writes form files and opens
// the window on them offscreen, shown and active, and finds its parts.
#pragma once

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "control_fixture.h"
#include "design_window.h"
#include "qt_test_support.h"
#include "tessivar/forms/form_file.h"

namespace tsv::controls::testing {

namespace fs = std::filesystem;
using forms::HostedControl;
using forms::TwipsPoint;
using forms::designer::ControlView;
using forms::designer::DesignDocument;
using forms::designer::DesignWindow;

// Takes a design window test from a list of placed controls to a live window. form writes the list
// to a file in the test's own directory, open loads that file and waits until the window is
// active, and the static helpers then find control views by name and toolbox buttons by progid.
// library looks up a row of the shared table and throws for an unknown name, since it returns a
// reference.
inline const ControlLibrary& library(const std::string& name) {
  for (const auto& l : libraries())
    if (l.library == name) return l;
  throw std::invalid_argument(name);
}

struct Placed {
  std::string progid, name;
  TwipsPoint at;
};

class DesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::qt::test::ensure_app();
    // The process id and test name keep apart tests that run at the same time, as TearDown removes
    // the whole directory.
    dir_ = fs::path(::testing::TempDir()) / ("tessivar-designer-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A form file with `controls` as tessivar form add makes them.
  std::string form(const std::string& name, const std::vector<Placed>& controls) {
    forms::FormDocument document;
    for (const Placed& p : controls) document.controls.push_back({p.progid, p.name, {p.at.x, p.at.y, 465, 480}, {}});
    const std::string path = (dir_ / name).string();
    EXPECT_TRUE(forms::write_form_file(path, document));
    return path;
  }

  // The design window on `path`, shown, exposed and active.
  std::unique_ptr<DesignWindow> open(const std::string& path) {
    auto document = DesignDocument::open(path);
    EXPECT_TRUE(document) << document.error().message;
    // The EXPECT above does not return, so a failed open must stop here; callers check for null.
    if (!document) return nullptr;
    auto window = std::make_unique<DesignWindow>(std::move(*document));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // Focus is set once the window is active, so that keys sent by a test reach the canvas.
    window->canvas().setFocus();
    forms::qt::test::settle();
    return window;
  }

  static ControlView* view_of(DesignWindow& window, const std::string& name) {
    return window.canvas().findChild<ControlView*>(QString::fromStdString(name));
  }
  // The view must exist, as the pointer is not checked. geometry() is relative to the view's
  // parent, not to the view itself.
  static QPoint centre(DesignWindow& window, const std::string& name) {
    return view_of(window, name)->geometry().center();
  }
  // Returns null for a class the toolbox does not hold, which a test uses to show that an
  // unregistered control is absent.
  static QToolButton* tool(DesignWindow& window, const std::string& progid) {
    QAction* action = window.toolbox().action_for(progid);
    return action ? qobject_cast<QToolButton*>(window.toolbox().widgetForAction(action)) : nullptr;
  }
  static TwipsPoint at(HostedControl* control) { return {control->place().left, control->place().top}; }

  fs::path dir_;
};

}  // namespace tsv::controls::testing
