// The pictures of the four search dialogs, filled with sample rows, as the
// Qt backend draws them on Qt's offscreen platform: searchform.png,
// searchform2.png, searchform3.png, searchform4.png and, in its filter mode,
// searchform4-filter.png. Part of tessivar-doc-pictures (doc_pictures.cpp).
#include "dialog_pictures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pictures.h"
#include "window_frame.h"
#include "tessivar/dialogs/search_dialog.h"
#include "tessivar/forms/text.h"

namespace {

using tsv::dialogs::DialogKind;
using tsv::dialogs::SearchDialog;

// Shows each search dialog with the same sample customers and saves a framed picture of its
// window. take_dialog_pictures runs a fixed list of scenes through take, which adds the rows and
// captions, queues a callback on Qt's event loop and then enters Show. While the dialog is up, the
// callback finds its window, types and clicks as a user would, saves the picture and closes the
// window so that Show can return. Success comes back through a flag the callback captures by
// reference.
struct Customer {
  const char* last_name;
  const char* city;
};

// Sample rows in record order; the dialogs sort them.
constexpr Customer kCustomers[] = {
    {"Lindqvist", "Uppsala"},   {"García", "Sevilla"},     {"Abernathy", "Leeds"},
    {"Dubois", "Lyon"},         {"Hoffmann", "Bremen"},    {"Fitzgerald", "Cork"},
    {"Bélanger", "Québec"},     {"Kovačević", "Zagreb"},   {"Brown", "Glasgow"},
    {"Esposito", "Napoli"},     {"Hansen", "Aarhus"},      {"Castillo", "Valencia"},
    {"Gómez", "Bogotá"},        {"Hughes", "Cardiff"},     {"Jensen", "Odense"},
    {"Arnaud", "Nantes"},       {"Graham", "Dundee"},      {"Horváth", "Debrecen"},
    {"Krüger", "Kiel"},         {"Fontaine", "Dijon"},     {"Gauthier", "Montréal"},
    {"Bianchi", "Torino"},      {"Hernández", "Puebla"},   {"Delacroix", "Lille"},
    {"Gruber", "Graz"},         {"Jones", "Swansea"},      {"Bergström", "Göteborg"},
    {"Chevalier", "Rennes"},    {"Hahn", "Leipzig"},       {"Davies", "Bristol"},
    {"Moreau", "Toulouse"},     {"Nielsen", "Aalborg"},    {"O'Brien", "Galway"},
    {"Petrović", "Novi Sad"},   {"Quintero", "Cádiz"},     {"Rossi", "Bologna"},
    {"Schmidt", "Dresden"},     {"Sørensen", "Roskilde"},  {"Thompson", "York"},
    {"Urbano", "Murcia"},       {"Van der Berg", "Utrecht"}, {"Weber", "Mainz"},
    {"Wójcik", "Kraków"},       {"Yilmaz", "Izmir"},       {"Zimmermann", "Basel"},
    {"Hughes", "Newport"},
};

// The view points into the temporary text from from_utf8, which lives until the end of this full
// expression, long enough for upper_case to read it.
std::u16string upper(const char* utf8) {
  return tsv::forms::upper_case(std::u16string_view(tsv::from_utf8(utf8)));
}

// Column 1 padded to 40 display columns, three spaces, column 2.
std::u16string two_column_row(const std::u16string& column1, const std::u16string& column2) {
  // Padding counts display columns, not characters, so column 2 lines up whatever letters fill
  // column 1: ABERNATHY takes 9 columns, gets 31 spaces and then the 3 of the separator.
  return tsv::forms::pad_to_display_width(column1, tsv::dialogs::kColumnWidth) + u"   " + column2;
}

// What the user does before the picture is taken.
struct Scene {
  DialogKind kind;
  const char* file;
  const char* typed;  // into Text1, or nullptr
  // Counted from the row that is on top after the typing: with "h" typed and HAHN on top, 1
  // selects HANSEN.
  int click_row;      // visible row to select, or -1
  bool filter = false;  // the type-ahead dialog's filter mode
};

bool take(const Scene& scene, const QString& out_dir) {
  SearchDialog& dialog = SearchDialog::of(scene.kind);
  for (const Customer& customer : kCustomers) {
    const std::u16string name = upper(customer.last_name);
    if (dialog.two_column()) {
      dialog.add_row(two_column_row(name, upper(customer.city)), name);
    } else {
      dialog.add_row(name);
    }
  }
  dialog.set_Caption(u"Search Customers");
  dialog.Label1().set_caption(u"LAST NAME");
  if (dialog.two_column()) dialog.Label2().set_caption(u"CITY");

  const QString name = QString::fromStdString(dialog.class_name());
  bool saved = false;
  // Queued before Show, because nothing after that call runs until the dialog is gone. The locals
  // captured by reference outlive the callback's work for the same reason.
  QTimer::singleShot(0, [&] {
    QWidget* window = nullptr;
    // Up to 1000 waits of 5 ms, about five seconds; qWait keeps processing events, without which
    // the window could not appear.
    for (int i = 0; i < 1000 && !(window = visible_window(name)); ++i) QTest::qWait(5);
    if (!window) return;
    if (!QTest::qWaitForWindowExposed(window)) return;
    if (scene.typed) {
      auto* edit = window->findChild<QLineEdit*>(QStringLiteral("Text1"));
      // Sends a press and a release for each character, so the type-ahead runs as it does for a
      // user; setting the text directly would send no keys.
      QTest::keyClicks(edit, QString::fromUtf8(scene.typed));
    }
    if (scene.click_row >= 0) {
      auto* list = window->findChild<QAbstractItemView*>(QStringLiteral("List1"));
      // A point just inside the viewport's corner gives the row now on top, wherever the typing
      // scrolled the list.
      const QModelIndex top = list->indexAt(QPoint(2, 2));
      const QModelIndex row = list->model()->index(top.row() + scene.click_row, 0);
      // Item views take mouse events on their viewport, and visualRect is in the viewport's
      // coordinates too.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row).center());
      // The click gave the list the focus; the picture should show the user still in the text box.
      if (scene.typed) window->findChild<QLineEdit*>(QStringLiteral("Text1"))->setFocus();
    }
    settle();
    saved = save(tsv::forms::qt::framed_grab(*window), QDir(out_dir).filePath(scene.file));
    window->close();
  });
  dialog.set_filter_mode(scene.filter);
  auto shown = dialog.Show();
  // Reset before the error check, so the dialog leaves filter mode even when Show failed.
  dialog.set_filter_mode(false);
  if (!shown) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", shown.error().message.c_str());
    return false;
  }
  return saved;
}

}  // namespace

bool take_dialog_pictures(const QString& out_dir) {
  const Scene scenes[] = {
      {DialogKind::SearchForm, "searchform.png", nullptr, 3},
      {DialogKind::SearchForm2, "searchform2.png", nullptr, 2},
      {DialogKind::SearchForm3, "searchform3.png", "g", -1},
      {DialogKind::SearchForm4, "searchform4.png", "h", 1},
      // Both columns, accents aside: GÓMEZ of BOGOTÁ, GÖTEBORG, GLASGOW.
      {DialogKind::SearchForm4, "searchform4-filter.png", "go", -1, true},
  };
  bool ok = true;
  // take stands left of && so that one failed scene does not keep the later ones from being taken.
  for (const Scene& scene : scenes) ok = take(scene, out_dir) && ok;
  return ok;
}
