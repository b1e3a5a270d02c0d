// The design window offscreen, as a developer uses it: adding from the
// toolbox, moving with the mouse and the keys, deleting, the property page
// from a double-click or F4, saving (compared with what tessivar form writes
// for the same steps) and reloading, the question on closing with unsaved
// changes, and the files and classes it refuses.
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStatusBar>
#include <fstream>
#include <limits>

#include "designer_fixture.h"
#include "run_command.h"

namespace tsv::controls::testing {
namespace {

using forms::HostedControl;
using forms::qt::test::child;
using forms::qt::test::run_and;

// The toolbox button is clicked while the class is still registered, so the window holds an armed
// class that can no longer be created. The failure therefore has to surface at the click on the
// form, and it must leave neither a control nor a modified mark.
TEST_F(DesignerTest, AClassNoLongerRegisteredIsRefusedAndNothingIsAdded) {
  auto window = open(form("empty.form", {}));
  ASSERT_TRUE(window);
  const ControlLibrary& pallurin = library("Pallurin");
  QTest::mouseClick(tool(*window, pallurin.progid), Qt::LeftButton);
  // Unregistering comes after the toolbox click and before the click on the form. Done earlier, it
  // would test what the toolbox offers and not what happens when an armed class has gone.
  call_registration(pallurin.path, false);
  QString message;
  const std::string failure = run_and(
      "DesignerMessage",
      [&] {
        // The first callback triggers the message and the second is handed the box by its object
        // name. It returns an empty string because the click itself has no error to report.
        QTest::mouseClick(&window->canvas(), Qt::LeftButton, {}, QPoint(40, 40));
        return std::string();
      },
      [&](QWidget& box) {
        // The headline and the reason sit in different parts of the box, so both are joined before
        // the dialog is dismissed and its text can no longer be read.
        message = static_cast<QMessageBox&>(box).text() + " " + static_cast<QMessageBox&>(box).informativeText();
        static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
      });
  // The class is registered again before the checks, because other tests in this process add
  // controls from the same library.
  call_registration(pallurin.path, true);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(message.contains("Cannot add a PallurinLib.BasicSearchOne")) << message.toStdString();
  EXPECT_TRUE(message.contains("no registered class")) << message.toStdString();
  EXPECT_TRUE(window->document().container().controls().empty());
  EXPECT_FALSE(window->isWindowModified());
}

// ---- editing ----

TEST_F(DesignerTest, AddMoveAndDeleteWithTheMouseAndTheKeys) {
  // The steps below build on each other: each position is worked out from the one before, so a
  // step put in between shifts the numbers that follow.
  auto window = open(form("edit.form", {}));
  ASSERT_TRUE(window);
  forms::designer::FormCanvas& canvas = window->canvas();
  EXPECT_FALSE(window->isWindowModified());
  // Qt keeps the [*] placeholder in the stored title and shows an asterisk there only while the
  // window is modified, so the literal text is expected here even though the form is unchanged.
  EXPECT_TRUE(window->windowTitle().startsWith("edit.form[*]")) << window->windowTitle().toStdString();

  // A toolbox class, then a click on the form: the control's top left is there.
  QTest::mouseClick(tool(*window, library("Kelmarin").progid), Qt::LeftButton);
  EXPECT_EQ(canvas.armed(), library("Kelmarin").progid);
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(40, 56));
  HostedControl* added = window->document().container().find("ProgressiveOne1");
  ASSERT_TRUE(added);
  // A pixel is 15 twips, so the click at (40, 56) gives 40 * 15 = 600 and 56 * 15 = 840. The size
  // of 465 by 480 twips is 31 by 32 pixels.
  EXPECT_EQ(added->place().left, 600);
  EXPECT_EQ(added->place().top, 840);
  EXPECT_EQ(added->place().width, 465);
  EXPECT_EQ(added->place().height, 480);
  EXPECT_EQ(canvas.selected(), added);
  EXPECT_EQ(canvas.armed(), "") << "one click places one control";
  EXPECT_TRUE(window->isWindowModified());

  // Dragged by 20 and 10 pixels: 300 and 150 twips.
  const QPoint from = centre(*window, "ProgressiveOne1");
  // The drag is sent as a press, two moves and a release. The result must follow the whole
  // distance from the press, not the sum of the moves: 600 + 300 = 900 and 840 + 150 = 990, where
  // adding the first move as well would overshoot.
  QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
  QTest::mouseMove(&canvas, from + QPoint(7, 3));
  QTest::mouseMove(&canvas, from + QPoint(20, 10));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, from + QPoint(20, 10));
  EXPECT_EQ(at(added).x, 900);
  EXPECT_EQ(at(added).y, 990);
  // The picture has to follow the stored place: 900 / 15 = 60 and 990 / 15 = 66, with the size
  // unchanged.
  EXPECT_EQ(view_of(*window, "ProgressiveOne1")->geometry(), QRect(60, 66, 31, 32));

  // The arrows move it a pixel, 15 twips, at a time.
  QTest::keyClick(&canvas, Qt::Key_Right);
  QTest::keyClick(&canvas, Qt::Key_Right);
  QTest::keyClick(&canvas, Qt::Key_Up);
  // Two steps right give 900 + 30 = 930, and one step up gives 990 - 15 = 975.
  EXPECT_EQ(at(added).x, 930);
  EXPECT_EQ(at(added).y, 975);

  // A second control from the keyboard goes to the default place.
  QTest::mouseClick(tool(*window, library("Pallurin").progid), Qt::LeftButton);
  // Return stands in for the click on the form, so there is no mouse position to place the control
  // by. The default of 120 twips is 8 pixels from each edge, clear of the first control, which by
  // now starts at (62, 65).
  QTest::keyClick(&canvas, Qt::Key_Return);
  HostedControl* second = window->document().container().find("BasicSearchOne1");
  ASSERT_TRUE(second);
  EXPECT_EQ(at(second).x, 120);
  EXPECT_EQ(at(second).y, 120);
  // Tab goes round the controls.
  QTest::keyClick(&canvas, Qt::Key_Tab);
  // The control just added is the last of the two, so Tab wraps round to the first.
  EXPECT_EQ(canvas.selected(), added);

  // A click on the bare form clears the selection; Delete then does nothing.
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(200, 200));
  EXPECT_EQ(canvas.selected(), nullptr);
  QTest::keyClick(&canvas, Qt::Key_Delete);
  EXPECT_EQ(window->document().container().controls().size(), 2u);
  // A click selects; Delete removes it and its picture.
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, centre(*window, "ProgressiveOne1"));
  EXPECT_EQ(canvas.selected(), added);
  QTest::keyClick(&canvas, Qt::Key_Delete);
  // The control is looked up by name and not through the added pointer, which must not be used
  // once the control has been deleted.
  EXPECT_EQ(window->document().container().find("ProgressiveOne1"), nullptr);
  EXPECT_EQ(view_of(*window, "ProgressiveOne1"), nullptr);
  EXPECT_EQ(window->document().container().controls().size(), 1u);
  // The name is free again.
  QTest::mouseClick(tool(*window, library("Kelmarin").progid), Qt::LeftButton);
  QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(150, 150));
  // The number in a default name is the lowest one free, not a running count: with the first
  // ProgressiveOne1 deleted, the next control of that class is given the same name.
  EXPECT_TRUE(window->document().container().find("ProgressiveOne1"));
}

// A form file may place a control anywhere a 32-bit number reaches: the
// form grows to hold it, and the arrows and the mouse move it within that
// range, never round to the other end.
TEST_F(DesignerTest, AControlAtTheEndOfTheRangeMovesNoFurther) {
  constexpr std::int32_t kEnd = std::numeric_limits<std::int32_t>::max();
  const std::string progid = library("Kelmarin").progid;
  // The two distances from the end are chosen so that one step right from kEnd - 5 would pass the
  // limit, while kEnd - 20 still has room for one full step down. Far is listed first so that the
  // first Tab reaches it.
  auto window = open(form("far.form", {{progid, "Far", {kEnd - 5, kEnd - 20}}, {progid, "Near", {120, 120}}}));
  ASSERT_TRUE(window);
  forms::designer::FormCanvas& canvas = window->canvas();
  EXPECT_GE(canvas.width(), view_of(*window, "Near")->geometry().right());
  // Far lies about 143 million pixels down, beyond the largest size Qt allows a widget,
  // QWIDGETSIZE_MAX. The expectation is capped there, since the canvas can't grow to the control
  // itself.
  EXPECT_GE(canvas.height(), std::min(view_of(*window, "Far")->geometry().bottom(), QWIDGETSIZE_MAX - 1))
      << "the form holds the control as far as a window can";
  HostedControl* far = window->document().container().find("Far");
  ASSERT_TRUE(far);
  QTest::keyClick(&canvas, Qt::Key_Tab);
  // The arrow keys act on the selection, so the test stops here if Tab chose the other control.
  ASSERT_EQ(canvas.selected(), far);
  QTest::keyClick(&canvas, Qt::Key_Right);
  QTest::keyClick(&canvas, Qt::Key_Down);
  // The first Down goes from kEnd - 20 to kEnd - 5 and the second would pass the end by 10, so it
  // is cut to kEnd. Plain 32-bit addition would overflow here.
  QTest::keyClick(&canvas, Qt::Key_Down);
  EXPECT_EQ(at(far).x, kEnd);
  EXPECT_EQ(at(far).y, kEnd);
  QTest::keyClick(&canvas, Qt::Key_Left);
  // The step back is taken from the clamped position, not from where the unclamped steps would
  // have led.
  EXPECT_EQ(at(far).x, kEnd - 15);

  // Dragged a long way right from near the end, a control stops at it too.
  HostedControl* near = window->document().container().find("Near");
  far->move_to({kEnd - 100, 0});
  // move_to changes the place without going through the canvas, so the view is told to catch up.
  // Without this, centre would give the old position and the drag would start from the wrong
  // point.
  view_of(*window, "Far")->follow_place();
  const QPoint from = centre(*window, "Far");
  QTest::mousePress(&canvas, Qt::LeftButton, {}, from);
  QTest::mouseMove(&canvas, from + QPoint(20, 0));
  // Only 100 twips are left, and 40 pixels ask for 600, so the drag already passes the end at its
  // first move and must stay there for the second.
  QTest::mouseMove(&canvas, from + QPoint(40, 0));
  QTest::mouseRelease(&canvas, Qt::LeftButton, {}, from + QPoint(40, 0));
  EXPECT_EQ(at(far).x, kEnd);
  EXPECT_EQ(at(far).y, 0);
  // Near was neither selected nor dragged, so its place shows that the clamping touches only the
  // control being moved.
  EXPECT_EQ(at(near).x, 120);
}

// A control selected out of sight (Tab reaching it, the keys moving it) is
// scrolled into view; and "Saved" holds only until the next change.
TEST_F(DesignerTest, TheSelectedControlComesIntoViewAndSavedLastsUntilTheNextChange) {
  const std::string progid = library("Kelmarin").progid;
  // 90000 by 60000 twips puts Far at pixel (6000, 4000), well outside the visible part of the
  // scroll area.
  auto window = open(form("wide.form", {{progid, "Near", {120, 120}}, {progid, "Far", {90000, 60000}}}));
  ASSERT_TRUE(window);
  forms::designer::FormCanvas& canvas = window->canvas();
  auto* area = window->findChild<QScrollArea*>("FormArea");
  ASSERT_TRUE(area);
  // The view's rectangle is mapped into the viewport's coordinates, so the answer depends on the
  // current scroll position. The whole control has to be inside; one cut off at an edge does not
  // count.
  auto in_sight = [&](const std::string& name) {
    const QRect shown(view_of(*window, name)->mapTo(area->viewport(), QPoint(0, 0)), view_of(*window, name)->size());
    return area->viewport()->rect().contains(shown);
  };
  ASSERT_FALSE(in_sight("Far")) << "the window is smaller than the form";
  QTest::keyClick(&canvas, Qt::Key_Tab);
  // The first Tab selects Near and the second Far. The third, further down, wraps round to Near,
  // which checks scrolling back as well as forward.
  QTest::keyClick(&canvas, Qt::Key_Tab);
  ASSERT_EQ(canvas.selected(), window->document().container().find("Far"));
  EXPECT_TRUE(in_sight("Far"));
  QTest::keyClick(&canvas, Qt::Key_Tab);
  EXPECT_TRUE(in_sight("Near"));

  QTest::keyClick(&canvas, Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(window->statusBar()->currentMessage().startsWith("Saved ")) << window->statusBar()->currentMessage().toStdString();
  // A move by one pixel is enough of a change: it has to set the modified mark and clear the
  // message together, so the status bar never claims a save that no longer matches the form.
  QTest::keyClick(&canvas, Qt::Key_Right);
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_EQ(window->statusBar()->currentMessage().toStdString(), "");
}

// Replaces the text of a box by key events, as a user would. QLineEdit reports such typing through
// textEdited, which setText does not emit, so a page that listens for edits would miss a direct
// assignment.
void retype(QLineEdit* box, const char* text) {
  box->setFocus();
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// The sheet is opened three times on one control: changed and accepted, changed with a bad value,
// and cancelled untouched. A save between the rounds clears the modified mark, so that each round
// shows its own effect on it.
TEST_F(DesignerTest, DoubleClickAndF4OpenThePropertyPage) {
  auto window = open(form("page.form", {{library("Dorvasel").progid, "CompanySearch", {240, 360}}}));
  ASSERT_TRUE(window);
  IDispatch* control = window->document().container().find("CompanySearch")->dispatch();
  QString loaded;
  std::string failure = run_and(
      "PropertySheet",
      [&] {
        QTest::mouseDClick(&window->canvas(), Qt::LeftButton, {}, centre(*window, "CompanySearch"));
        return std::string();
      },
      [&](QWidget& sheet) {
        // The number is read before anything is typed, so it shows what the sheet loaded from the
        // control.
        loaded = child<QLineEdit>(sheet, "txtField_Number1")->text();
        retype(child<QLineEdit>(sheet, "txtDataFieldToSearch"), "Company");
        retype(child<QLineEdit>(sheet, "txtField_Number1"), "3");
        QTest::mouseClick(child<QPushButton>(sheet, "OK"), Qt::LeftButton);
      });
  // The button comes up only after the sheet has gone, because the sheet opens during the
  // double-click itself.
  QTest::mouseRelease(&window->canvas(), Qt::LeftButton, {}, centre(*window, "CompanySearch"));
  EXPECT_EQ(failure, "");
  EXPECT_EQ(loaded, "0");
  EXPECT_EQ(utf8(view(value_of(control, u"DataFieldToSearch").get().bstrVal)), "Company");
  // The text typed into the box reaches the control as a 16-bit integer, hence iVal and not a
  // string.
  EXPECT_EQ(value_of(control, u"Field_Number1").get().iVal, 3);
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_TRUE(window->save());
  EXPECT_FALSE(window->isWindowModified());

  // The window asked to be active again when the sheet closed.
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Focus has to return to the canvas, where the keys that move, delete and open the page are
  // handled.
  EXPECT_EQ(QApplication::focusWidget(), &window->canvas());
  // An apply that fails half way still changed the control, and the form.
  QString status;
  failure = run_and(
      "PropertySheet",
      [&] {
        QTest::keyClick(&window->canvas(), Qt::Key_F4);
        return std::string();
      },
      [&](QWidget& sheet) {
        retype(child<QLineEdit>(sheet, "txtDataFieldToSearch"), "Name");
        // x1 is not a number, so this field is refused while the one before it is valid. The sheet
        // applies the first and fails at the second.
        retype(child<QLineEdit>(sheet, "txtField_Number1"), "x1");
        QTest::mouseClick(child<QPushButton>(sheet, "Apply"), Qt::LeftButton);
        status = child<QLabel>(sheet, "lblStatus")->text();
        // Cancel closes the sheet but does not take back what Apply has already written.
        QTest::mouseClick(child<QPushButton>(sheet, "Cancel"), Qt::LeftButton);
      });
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(status.contains("Field_Number1")) << status.toStdString();
  // The half-applied state: the text has become Name while the number keeps the 3 from the first
  // round. Because the control differs from the saved file, the form must count as modified.
  EXPECT_EQ(utf8(view(value_of(control, u"DataFieldToSearch").get().bstrVal)), "Name");
  EXPECT_EQ(value_of(control, u"Field_Number1").get().iVal, 3);
  EXPECT_TRUE(window->isWindowModified());
  EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // Saved here so that the mark is clear before the last round; otherwise its final check could
  // not tell whether Cancel changed anything.
  EXPECT_TRUE(window->save());

  // F4 shows it for the selected control; Cancel changes nothing.
  QString again;
  failure = run_and(
      "PropertySheet",
      [&] {
        QTest::keyClick(&window->canvas(), Qt::Key_F4);
        return std::string();
      },
      [&](QWidget& sheet) {
        again = child<QLineEdit>(sheet, "txtField_Number1")->text();
        QTest::mouseClick(child<QPushButton>(sheet, "Cancel"), Qt::LeftButton);
      });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(again, "3");
  EXPECT_FALSE(window->isWindowModified());
}

// A hosted control on the designer's form must see user mode off. Properties that belong to a
// running form then refuse to be set, while those that describe the control can still be changed.
TEST_F(DesignerTest, ControlsStayInDesignMode) {
  auto window = open(form("mode.form", {{library("Kelmarin").progid, "CitySearch", {120, 120}}}));
  ASSERT_TRUE(window);
  IDispatch* control = window->document().container().find("CitySearch")->dispatch();
  EXPECT_FALSE(window->document().container().user_mode());
  for (auto [name, value] : {std::pair{u"SearchString", Variant(u"x")}, std::pair{u"Found", Variant(true)}}) {
    std::u16string error;
    // Both the code and its text are checked: 387 is the runtime's error for a property that can't
    // be set at this time.
    EXPECT_EQ(put(control, name, value, &error), runtime_error(387)) << utf8(name);
    EXPECT_EQ(error, u"Set not permitted");
  }
  EXPECT_EQ(put(control, u"Field1_Caption", Variant(u"City")), S_OK);
}

// ---- files ----

TEST_F(DesignerTest, SavedFormEqualsWhatTheFormCommandWritesAndReloads) {
  // The same form is built twice, by hand in the window and by commands, and the two files are
  // compared as whole texts. The order of the controls, their names and their numbers must
  // therefore agree in both halves.
  const std::string designed = form("designed.form", {});
  {
    auto window = open(designed);
    ASSERT_TRUE(window);
    forms::designer::FormCanvas& canvas = window->canvas();
    QTest::mouseClick(tool(*window, library("Kelmarin").progid), Qt::LeftButton);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(16, 24));
    QTest::mouseClick(tool(*window, library("Dorvasel").progid), Qt::LeftButton);
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, QPoint(48, 8));
    // A newly placed control is selected, so the arrows move the second one: 48 pixels plus 2 is
    // 50, which is the 750 twips passed to the command below. The first stays at (16, 24), or 240
    // by 360 twips.
    QTest::keyClick(&canvas, Qt::Key_Right);
    QTest::keyClick(&canvas, Qt::Key_Right);
    std::string failure = run_and(
        "PropertySheet",
        [&] {
          QTest::mouseDClick(&canvas, Qt::LeftButton, {}, centre(*window, "ProgressiveOne1"));
          return std::string();
        },
        [&](QWidget& sheet) {
          retype(child<QLineEdit>(sheet, "txtDataFieldToSearch"), "City");
          retype(child<QLineEdit>(sheet, "txtField_Number1"), "4");
          retype(child<QLineEdit>(sheet, "txtField1_Caption"), "City");
          retype(child<QLineEdit>(sheet, "txtSearchFormCaption"), "Find a customer by city");
          QTest::mouseClick(child<QPushButton>(sheet, "OK"), Qt::LeftButton);
        });
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, centre(*window, "ProgressiveOne1"));
    ASSERT_EQ(failure, "");
    // The sheet took the activation, so the test waits for the window to have it back before
    // sending the save key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(&canvas, Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(window->isWindowModified());
  }

  // The same steps with tessivar form, the page played by the scripted user.
  const std::string written = (dir_ / "written.form").string();
  ::setenv("TESSIVAR_UI", "scripted", 1);
  // Runs one command in the test's directory and reports its error output if the exit status is
  // not 0. The failure is not fatal, so the comparison of the files still runs.
  auto run = [&](std::vector<std::string> args) {
    tsv::testing::Outcome r = tsv::testing::run_command(TESSIVAR_COMMAND, std::move(args), dir_);
    EXPECT_EQ(r.status, 0) << r.err;
  };
  run({"form", "new", written});
  run({"form", "add", written, library("Kelmarin").progid, "ProgressiveOne1", "--left", "240", "--top", "360"});
  run({"form", "add", written, library("Dorvasel").progid, "KeywordOne1", "--left", "750", "--top", "120"});
  ::setenv("TESSIVAR_UI_SCRIPT",
           "set txtDataFieldToSearch City;set txtField_Number1 4;set txtField1_Caption City;"
           "set txtSearchFormCaption Find a customer by city;ok",
           1);
  // The script is in the environment for this command only and is removed straight after.
  // TESSIVAR_UI then returns to qt, so that later tests in this process do not meet the scripted
  // user.
  run({"form", "edit", written, "ProgressiveOne1"});
  ::unsetenv("TESSIVAR_UI_SCRIPT");
  ::setenv("TESSIVAR_UI", "qt", 1);
  EXPECT_EQ(tsv::testing::slurp(designed), tsv::testing::slurp(written));

  // Reloaded, the controls are where they were with what the page set.
  auto again = open(designed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->isWindowModified());
  ASSERT_TRUE(view_of(*again, "ProgressiveOne1") && view_of(*again, "KeywordOne1"));
  // Back in pixels: 240 / 15 = 16 and 360 / 15 = 24 for the first control, 750 / 15 = 50 and 120 /
  // 15 = 8 for the second.
  EXPECT_EQ(view_of(*again, "ProgressiveOne1")->geometry(), QRect(16, 24, 31, 32));
  EXPECT_EQ(view_of(*again, "KeywordOne1")->geometry(), QRect(50, 8, 31, 32));
  IDispatch* city = again->document().container().find("ProgressiveOne1")->dispatch();
  EXPECT_EQ(utf8(view(value_of(city, u"SearchFormCaption").get().bstrVal)), "Find a customer by city");
  EXPECT_EQ(value_of(city, u"Field_Number1").get().iVal, 4);
}

TEST_F(DesignerTest, AFormFileThatFailsToLoadOpensNothingAndChangesNothing) {
  // One file to refuse: the name serves as file name and trace, the text is written as it stands,
  // and the message is a part of the error that must appear.
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // the reader's (or the container's) words
  };
  // The cases fail at different stages: a line with three numbers for four, a block without its
  // end, a well-formed file whose class is unknown, and 17 << 20 = 17825792 characters on one
  // line, refused for its size.
  const Case cases[] = {
      {"malformed", "tessivar-form 1\ncontrol KelmarinLib.ProgressiveOne Search1\n  place 1 2 3\nend\n",
       "line 3: place takes four integers"},
      {"truncated", "tessivar-form 1\ncontrol KelmarinLib.ProgressiveOne Search1\n  place 0 0 465 480\n",
       "the file ends inside the block of Search1"},
      {"unregistered", "tessivar-form 1\ncontrol NoSuchLib.Widget W1\n  place 0 0 465 480\nend\n",
       "no registered class NoSuchLib.Widget"},
      {"too-large", "tessivar-form 1\n" + std::string(17u << 20, '#') + "\n", "too large for a form file"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const fs::path path = dir_ / (std::string(k.name) + ".form");
    {
      std::ofstream out(path, std::ios::binary);
      out << k.text;
    }
    // The time is taken as well as the text, because a file rewritten with the same content would
    // pass a comparison of the text alone.
    const auto before = fs::last_write_time(path);
    // Counting the top-level widgets before and after shows that a failed open leaves no window or
    // message box behind.
    const int windows = QApplication::topLevelWidgets().size();
    auto document = DesignDocument::open(path.string());
    ASSERT_FALSE(document);
    // The error has to name the file as well as the reason, so that it makes sense wherever it is
    // shown.
    EXPECT_NE(document.error().message.find(path.string()), std::string::npos) << document.error().message;
    EXPECT_NE(document.error().message.find(k.message), std::string::npos) << document.error().message;
    EXPECT_EQ(tsv::testing::slurp(path), k.text);
    EXPECT_EQ(fs::last_write_time(path), before);
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
  }
  // Nothing was left behind beside the files.
  std::size_t files = 0;
  // Each regular file adds one, so a temporary or backup file left in the directory would make the
  // count exceed the number of cases.
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, std::size(cases));
}

TEST_F(DesignerTest, ASaveThatFailsSaysWhyAndKeepsTheMark) {
  fs::create_directories(dir_ / "gone");
  const std::string path = (dir_ / "gone" / "lost.form").string();
  forms::FormDocument empty;
  // The form is written directly into a subfolder, which can then be removed without touching the
  // rest of the test's directory.
  ASSERT_TRUE(forms::write_form_file(path, empty));
  auto window = open(path);
  ASSERT_TRUE(window);
  QTest::mouseClick(tool(*window, library("Kelmarin").progid), Qt::LeftButton);
  QTest::keyClick(&window->canvas(), Qt::Key_Return);
  ASSERT_TRUE(window->isWindowModified());
  // With its folder gone the path can't be written, which makes the save fail whatever the user's
  // permissions are.
  fs::remove_all(dir_ / "gone");
  QString message;
  // Starts as true so that the false expected below can only come from save itself.
  bool saved = true;
  EXPECT_EQ(run_and(
                "DesignerMessage",
                [&] {
                  saved = window->save();
                  return std::string();
                },
                [&](QWidget& box) {
                  message =
                      static_cast<QMessageBox&>(box).text() + " " + static_cast<QMessageBox&>(box).informativeText();
                  static_cast<QMessageBox&>(box).button(QMessageBox::Ok)->click();
                }),
            "");
  EXPECT_FALSE(saved);
  EXPECT_TRUE(message.contains("Cannot save")) << message.toStdString();
  // The writer's own words follow, naming the file.
  EXPECT_TRUE(message.contains(QString::fromStdString(path) + ": ")) << message.toStdString();
  EXPECT_TRUE(window->isWindowModified());
  // A failed save must not create the missing folder again.
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(DesignerTest, ClosingWithUnsavedChangesAsksFirst) {
  const std::string path = form("close.form", {{library("Kelmarin").progid, "CitySearch", {120, 120}}});
  const std::string saved = tsv::testing::slurp(path);
  auto window = open(path);
  ASSERT_TRUE(window);
  bool closed = false;
  QObject::connect(window.get(), &DesignWindow::closed, [&] { closed = true; });
  QTest::mouseClick(&window->canvas(), Qt::LeftButton, {}, centre(*window, "CitySearch"));
  // One step down takes the control from 120 to 135 twips, the number looked for in the file after
  // saving.
  QTest::keyClick(&window->canvas(), Qt::Key_Down);
  ASSERT_TRUE(window->isWindowModified());

  // Closes whatever window currently points to, presses the given button and returns the question
  // asked. It captures by reference, so it also serves the second window assigned further down.
  auto answer = [&](QMessageBox::StandardButton button) {
    QString question;
    EXPECT_EQ(run_and(
                  "SaveChanges",
                  [&] {
                    window->close();
                    return std::string();
                  },
                  [&](QWidget& box) {
                    question = static_cast<QMessageBox&>(box).text();
                    static_cast<QMessageBox&>(box).button(button)->click();
                  }),
              "");
    return question;
  };
  EXPECT_EQ(answer(QMessageBox::Cancel), "Save the changes to close.form?");
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(closed);
  // Cancel must keep the window and also leave the file alone, so the text is compared with the
  // one read before opening.
  EXPECT_EQ(tsv::testing::slurp(path), saved);

  answer(QMessageBox::Save);
  EXPECT_TRUE(closed);
  EXPECT_NE(tsv::testing::slurp(path).find("place 120 135 465 480"), std::string::npos) << tsv::testing::slurp(path);

  // Discarding leaves the file as it was.
  auto other = open(path);
  ASSERT_TRUE(other);
  // Replacing the pointer destroys the first window and its connection with it, so closed has to
  // be reset and connected again for the new one.
  window = std::move(other);
  closed = false;
  QObject::connect(window.get(), &DesignWindow::closed, [&] { closed = true; });
  const std::string before = tsv::testing::slurp(path);
  QTest::mouseClick(&window->canvas(), Qt::LeftButton, {}, centre(*window, "CitySearch"));
  QTest::keyClick(&window->canvas(), Qt::Key_Delete);
  answer(QMessageBox::Discard);
  EXPECT_TRUE(closed);
  EXPECT_EQ(tsv::testing::slurp(path), before);
  // Unchanged: closing asks nothing.
  auto calm = open(path);
  ASSERT_TRUE(calm);
  bool calm_closed = false;
  QObject::connect(calm.get(), &DesignWindow::closed, [&] { calm_closed = true; });
  // There is no run_and here because no question is expected. close returns true only when the
  // window accepts it.
  EXPECT_TRUE(calm->close());
  EXPECT_TRUE(calm_closed);
}

}  // namespace
}  // namespace tsv::controls::testing
