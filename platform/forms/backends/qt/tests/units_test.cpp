// The backend's small pieces on their own: twips to pixels at several
// resolutions, key translation, font face mapping, and the row model.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QKeyEvent>

#include "fonts.h"
#include "keys.h"
#include "qt_test_support.h"
#include "row_model.h"
#include "twips.h"

namespace tsv::forms::qt::test {
namespace {

// Checks numeric conversions against tables of expected values, then a list model against a row
// source that changes under it. Key events are built in memory and handed straight to the
// translation functions, so no widget, focus or real keyboard takes part. The font test differs in
// needing an application object and in depending on the desktop's fonts. In the table tests a
// failure prints the input that caused it.
TEST(TwipsScale, ConvertsAtTheScreensLogicalResolution) {
  struct Case {
    double dpi;
    int twips;
    int pixels;
  } cases[] = {
      {96, 15, 1},     {96, 3435, 229}, {96, 9645, 643}, {96, 7, 0},     {96, 8, 1},
      {96, 0, 0},      {120, 1440, 120}, {120, 3630, 303}, {144, 3630, 363}, {192, 120, 16},
  };
  // The 7 and 8 twip rows straddle the rounding point at 96 dpi: 0.47 of a pixel gives 0, 0.53
  // gives 1.
  for (const Case& c : cases) {
    EXPECT_EQ(TwipsScale(c.dpi).pixels(c.twips), c.pixels) << c.twips << " twips at " << c.dpi;
  }
  EXPECT_EQ(TwipsScale(96).rect(120, 480, 5055, 2700), QRect(8, 32, 337, 180));
}

TEST(Keys, KeyPressCharacterCodes) {
  struct Case {
    int key;
    const char* text;
    std::optional<std::int16_t> ascii;
  } cases[] = {
      {Qt::Key_Return, "\r", 13}, {Qt::Key_Enter, "\r", 13}, {Qt::Key_Escape, "\x1b", 27},
      {Qt::Key_Backspace, "\b", 8}, {Qt::Key_A, "a", 97},    {Qt::Key_A, "A", 65},
      {Qt::Key_Left, "", std::nullopt}, {Qt::Key_F1, "", std::nullopt}, {Qt::Key_Shift, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // Key_A appears with both "a" and "A", so the code must follow the event's text, 97 or 65, not
    // its key.
    QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier, QString::fromLatin1(c.text));
    EXPECT_EQ(key_ascii(event), c.ascii) << c.key;
  }
  // Key 0 leaves only the text to go by; é must arrive as 233, not sign-extended to a negative
  // number.
  QKeyEvent e_acute(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("é"));
  EXPECT_EQ(key_ascii(e_acute), std::int16_t(0xE9));
}

TEST(Keys, KeyUpVirtualKeyCodesAndShiftState) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::int16_t code;
  } cases[] = {
      {Qt::Key_A, Qt::NoModifier, 65},        {Qt::Key_Z, Qt::ShiftModifier, 90},
      {Qt::Key_5, Qt::NoModifier, 53},        {Qt::Key_5, Qt::KeypadModifier, 101},
      {Qt::Key_Backspace, Qt::NoModifier, 8}, {Qt::Key_Return, Qt::NoModifier, 13},
      {Qt::Key_Shift, Qt::ShiftModifier, 16}, {Qt::Key_Left, Qt::NoModifier, 37},
      {Qt::Key_Down, Qt::NoModifier, 40},     {Qt::Key_Delete, Qt::NoModifier, 46},
      {Qt::Key_F1, Qt::NoModifier, 112},      {Qt::Key_F12, Qt::NoModifier, 123},
      {Qt::Key_Launch0, Qt::NoModifier, 0},
  };
  for (const Case& c : cases) {
    // No text is passed, so the code comes from key and modifiers alone: 5 is 53, but 101 with the
    // keypad modifier.
    QKeyEvent event(QEvent::KeyRelease, c.key, c.modifiers);
    EXPECT_EQ(virtual_key(event), c.code) << c.key;
  }
  EXPECT_EQ(shift_state(Qt::NoModifier), 0);
  EXPECT_EQ(shift_state(Qt::ShiftModifier), 1);
  EXPECT_EQ(shift_state(Qt::ControlModifier), 2);
  EXPECT_EQ(shift_state(Qt::AltModifier), 4);
  // The states are bits that add up: 1 + 2 + 4.
  EXPECT_EQ(shift_state(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier), 7);
}

TEST(Fonts, FacesMapToTheDesktopsFonts) {
  // Qt's font database needs the application object to exist first.
  ensure_app();
  const QString sans = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  EXPECT_EQ(map_font_family("MS Sans Serif"), sans);
  EXPECT_EQ(map_font_family("ms sans serif"), sans);
  EXPECT_EQ(map_font_family("Courier New"), kFixedFamily);
  // A face outside the mapping keeps its own name.
  EXPECT_EQ(map_font_family("Liberation Serif"), "Liberation Serif");
  const QFont list = map_font("Courier New", 9.75, false);
  EXPECT_DOUBLE_EQ(list.pointSizeF(), 9.75);
  EXPECT_FALSE(list.bold());
  // Whole-pixel advances: 40 characters and the separator are 43 x 8 pixels.
  EXPECT_EQ(QFontMetrics(list).horizontalAdvance(QString(43, QLatin1Char('M'))), 344);
  EXPECT_TRUE(map_font("MS Sans Serif", 8.25, true).bold());
}

// Bounds-checked, in-memory source: a row outside the vector reads as an empty string, which the
// model test relies on once its row count is stale.
class Rows final : public RowSource {
 public:
  int row_count() const override { return static_cast<int>(rows.size()); }
  QString row_text(int row) const override {
    return row >= 0 && row < row_count() ? rows[row] : QString();
  }
  int find_starting_with(std::u16string_view, int) const override { return -1; }
  std::vector<QString> rows;
};

TEST(RowListModel, AnswersFromItsSourceAndNothingOnceDetached) {
  Rows rows;
  rows.rows = {"A", "B"};
  // The model is given a pointer, so the source is declared first and outlives it.
  RowListModel model(&rows);
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.index(1, 0).data().toString(), "B");
  EXPECT_EQ(model.index(1, 0).data(Qt::AccessibleTextRole).toString(), "B");
  EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
  rows.rows.push_back("C");
  EXPECT_EQ(model.rowCount(), 2);  // counted again only on reload
  model.reload();
  EXPECT_EQ(model.rowCount(), 3);
  rows.rows.clear();  // shrank behind the model's back: reads stay in bounds
  // The model still counts 3 rows, so index 2 stays valid and its read reaches the emptied source.
  EXPECT_EQ(model.index(2, 0).data().toString(), "");
  model.detach();
  EXPECT_EQ(model.rowCount(), 0);
  // With the count at 0, no index can be made.
  EXPECT_FALSE(model.index(0, 0).isValid());
}

}  // namespace
}  // namespace tsv::forms::qt::test
