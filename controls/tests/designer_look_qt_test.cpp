// The design window offscreen: each control drawn as it draws itself where
// its place puts it (at one device pixel to a pixel, and at two, where the
// background colour shows beside the picture), the toolbox of the registered
// classes with their bitmaps, and a picture that cannot be read shown as a
// framed box and said once.
#include <QMenu>
#include <QPushButton>
#include <cmath>
#include <cstdlib>

#include "designer_fixture.h"

namespace tsv::controls::testing {
namespace {

using forms::HostedControl;
using forms::qt::test::child;
using forms::qt::test::run_and;

constexpr QRgb kBackground = 0xFFFFC0C0;  // red 255, green 192, blue 192

// ---- drawing ----

TEST_F(DesignerTest, EachControlShowsItsOwnPictureWhereItsPlacePutsIt) {
  const std::vector<Placed> placed = {{library("Kelmarin").progid, "CitySearch", {120, 240}},
                                      {library("Dorvasel").progid, "CompanySearch", {960, 120}},
                                      {library("Pallurin").progid, "NameSearch", {600, 915}}};
  auto window = open(form("three.form", placed));
  ASSERT_TRUE(window);
  ASSERT_EQ(window->canvas().scale().dpi(), 96.0) << "the offscreen screen is 96 dpi";
  const QImage shot = window->canvas().grab().toImage();
  const double ratio = shot.devicePixelRatio();
  // The run at two device pixels to a pixel must be one.
  if (const char* factor = std::getenv("QT_SCALE_FACTOR")) {
    EXPECT_EQ(ratio, std::atof(factor));
  }
  const std::vector<std::string> owners = {"Kelmarin", "Dorvasel", "Pallurin"};
  for (std::size_t i = 0; i < placed.size(); ++i) {
    SCOPED_TRACE(placed[i].name);
    ControlView* v = view_of(*window, placed[i].name);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->has_picture());
    // 15 twips to a pixel at 96 dpi: 465 by 480 twips is 31 by 32 pixels.
    EXPECT_EQ(v->geometry(), QRect(placed[i].at.x / 15, placed[i].at.y / 15, 31, 32));
    const Bitmap picture = library_bitmap(library(owners[i]).path, 101);
    // In device pixels: at a ratio of 1 the picture covers the control but
    // its last column; at 2 the control is 62 by 64 and the background
    // colour shows right of and below the picture's 32 by 32 pixels.
    const int left = static_cast<int>(std::lround(v->x() * ratio)), top = static_cast<int>(std::lround(v->y() * ratio));
    const int width = static_cast<int>(std::lround(465 * 96 * ratio / 1440)),
              height = static_cast<int>(std::lround(480 * 96 * ratio / 1440));
    int wrong = 0, background = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool in_picture = x < 32 && y < 32;
        const QRgb want = in_picture
                              ? 0xFF000000u | picture.rgb(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))
                              : kBackground;
        background += !in_picture;
        if (shot.pixel(left + x, top + y) != want && ++wrong <= 5)
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shot.pixel(left + x, top + y);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(background > 0, ratio > 1.5);
    // Next to the control is the bare form again.
    const QRgb form = window->canvas().palette().color(QPalette::Window).rgb();
    for (int y = 0; y < height; ++y) EXPECT_EQ(shot.pixel(left + width, top + y), form) << y;
  }
}

// A copy of Kelmarin whose picture (and toolbox bitmap) cannot be read,
// registered in place of the real one for one test.
class BrokenKelmarin {
 public:
  BrokenKelmarin(const fs::path& dir, Damage picture) {
    // A file of its own for each damage: the loader keeps what it loaded.
    const std::string stem = (dir / ("Kelmarin-" + std::to_string(static_cast<int>(picture)))).string();
    const std::string once = damaged_copy(library("Kelmarin").path, stem + "-picture.so", picture);
    path_ = damaged_copy(once, stem + ".so", Damage::missing_toolbox);
    call_registration(path_, true);
  }
  ~BrokenKelmarin() { call_registration(library("Kelmarin").path, true); }

 private:
  std::string path_;
};

TEST_F(DesignerTest, APictureThatCannotBeReadIsAFramedBoxWithTheNameSaidOnce) {
  struct Case {
    Damage damage;
    const char* reason;
  };
  for (const Case& k : {Case{Damage::missing_picture, "has no bitmap resource 101"},
                        Case{Damage::malformed_picture, "bits per pixel 3"}}) {
    SCOPED_TRACE(k.reason);
    BrokenKelmarin broken(dir_, k.damage);
    const std::string progid = library("Kelmarin").progid;
    auto window = open(form("broken.form", {{progid, "CitySearch", {120, 120}},
                                            {progid, "TownSearch", {720, 120}},
                                            {library("Pallurin").progid, "NameSearch", {120, 720}}}));
    ASSERT_TRUE(window);
    // One more of the same class, and the page shown and closed: each draws again.
    QTest::mouseClick(tool(*window, progid), Qt::LeftButton);
    QTest::mouseClick(&window->canvas(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(view_of(*window, "ProgressiveOne1"));
    run_and(
        "PropertySheet",
        [&] {
          window->open_properties(window->document().container().find("CitySearch"));
          return std::string();
        },
        [](QWidget& sheet) { QTest::mouseClick(child<QPushButton>(sheet, "Cancel"), Qt::LeftButton); });
    for (const char* name : {"CitySearch", "TownSearch", "ProgressiveOne1"})
      EXPECT_FALSE(view_of(*window, name)->has_picture()) << name;
    EXPECT_TRUE(view_of(*window, "NameSearch")->has_picture());

    int about_picture = 0, about_toolbox = 0;
    for (const QString& n : window->notices()) {
      about_picture += n.contains(QString::fromLatin1(k.reason)) && n.contains("framed box") &&
                       n.contains(QString::fromStdString(progid));
      about_toolbox += n.contains("bitmap resource 30000") && n.contains("shows its name");
    }
    EXPECT_EQ(about_picture, 1) << window->notices().join("\n").toStdString();
    EXPECT_EQ(about_toolbox, 1) << window->notices().join("\n").toStdString();
    EXPECT_EQ(window->notices().size(), 2);
    EXPECT_EQ(tool(*window, progid)->toolButtonStyle(), Qt::ToolButtonTextOnly);

    // The box: a frame in the text colour around the base colour, the name inside.
    const QImage box = view_of(*window, "TownSearch")->grab().toImage();
    const QRgb frame = window->palette().color(QPalette::Text).rgb(),
               base = window->palette().color(QPalette::Base).rgb();
    EXPECT_EQ(box.pixel(0, 0), frame);
    EXPECT_EQ(box.pixel(box.width() - 1, box.height() - 1), frame);
    const int inside = static_cast<int>(std::ceil(3 * box.devicePixelRatio()));
    EXPECT_EQ(box.pixel(box.width() - 1 - inside, box.height() - 1 - inside), base);
    int inked = 0;
    for (int y = 1; y < box.height() - 1; ++y)
      for (int x = 1; x < box.width() - 1; ++x) inked += box.pixel(x, y) != base;
    EXPECT_GT(inked, 0) << "the name is written in the box";
  }
}

// ---- the toolbox ----

TEST_F(DesignerTest, TheToolboxHoldsTheRegisteredControlsWithTheirBitmaps) {
  call_registration(library("Dorvasel").path, false);
  auto window = open(form("empty.form", {}));
  call_registration(library("Dorvasel").path, true);
  ASSERT_TRUE(window);
  std::vector<std::string> progids;
  for (const auto& e : window->toolbox().entries()) progids.push_back(e.progid);
  EXPECT_EQ(progids, (std::vector<std::string>{library("Kelmarin").progid, library("Pallurin").progid}));
  EXPECT_EQ(tool(*window, library("Dorvasel").progid), nullptr);
  // The Insert menu offers the same classes, for the keyboard.
  std::vector<std::string> in_menu;
  for (QAction* a : window->findChild<QMenu*>("InsertMenu")->actions())
    in_menu.push_back(a->objectName().toStdString());
  EXPECT_EQ(in_menu, progids);
  for (const char* owner : {"Kelmarin", "Pallurin"}) {
    SCOPED_TRACE(owner);
    QToolButton* button = tool(*window, library(owner).progid);
    ASSERT_TRUE(button);
    const QImage icon = button->icon().pixmap(QSize(16, 15), 1.0).toImage();
    const Bitmap bitmap = library_bitmap(library(owner).path, 30000);
    ASSERT_EQ(icon.size(), QSize(16, 15));
    int wrong = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 16; ++x)
        wrong += icon.pixel(x, y) !=
                 (0xFF000000u | bitmap.rgb(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_TRUE(window->notices().isEmpty()) << window->notices().join("\n").toStdString();
}

}  // namespace
}  // namespace tsv::controls::testing
