// tessivar-doc-pictures [--dialogs] OUTDIR [FORMFILE [SAMPLEDB]]
//
// Every picture of the guides, drawn on Qt's offscreen platform: the four
// search dialogs (dialog_pictures.cpp; --dialogs takes only these, and needs
// no registered libraries), property-page.png, the Data_Control page of a
// search control in the property frame, customers.png, the demo customer
// form after a find, error-box.png, the search error box as the demo meets it
// (a search on a data source without records, through its control and the
// engine), form-designer.png, the demo's form file in the design window with
// one control selected, and design-time-look.png, its controls as they draw
// themselves, magnified. The search controls come from
// the demo's form file, so the libraries must be registered
// (TESSIVAR_REGISTRY).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "customer_form.h"
#include "design_window.h"
#include "dialog_pictures.h"
#include "fonts.h"
#include "pictures.h"
#include "qt_warnings.h"
#include "window_frame.h"
#include "tessivar/automation/apartment.h"
#include "tessivar/data/data.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/form_file.h"
#include "tessivar/forms/property_frame.h"

namespace {

// A picture taken while Qt warned is not to be trusted: the run fails.
bool qt_warned = false;
// Ignores the message and only sets the flag, which is not cleared again: one warning during any
// picture makes main return 1, even if every file was saved.
void on_qt_warning(const char*) {
  qt_warned = true;
}

// Loads the form in design mode and opens the property frame on one of its controls. The container
// is a local that holds the control, so it has to stay alive until show_property_frame has
// returned.
bool take_property_page(const tsv::forms::FormDocument& document, const QString& out_dir) {
  tsv::forms::Container container(false);
  if (tsv::forms::Status s = container.load(document); !s) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", s.error().message.c_str());
    return false;
  }
  tsv::forms::HostedControl* control = container.find("CitySearch");
  if (!control) {
    std::fprintf(stderr, "tessivar-doc-pictures: the form file has no control CitySearch\n");
    return false;
  }
  bool saved = false;
  // The property frame holds this function until it closes, so the callback that photographs and
  // dismisses it must be queued first.
  QTimer::singleShot(0, [&] {
    QWidget* window = nullptr;
    for (int i = 0; i < 1000 && !(window = visible_window(QStringLiteral("PropertySheet"))); ++i) QTest::qWait(5);
    if (!window || !QTest::qWaitForWindowExposed(window)) return;
    settle();
    saved = save(tsv::forms::qt::framed_grab(*window), QDir(out_dir).filePath("property-page.png"));
    // Cancel ends the frame the way a user would who wants no change; closing the window is the
    // fallback when no button has that name.
    if (auto* cancel = window->findChild<QAbstractButton*>(QStringLiteral("Cancel"))) cancel->click();
    else window->close();
  });
  auto outcome = tsv::forms::show_property_frame({control->dispatch()});
  if (!outcome) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", outcome.error().message.c_str());
    return false;
  }
  return saved;
}

// Fills the boxes and runs the find before the form is shown, so the window first appears with the
// result in it. Returns false when the source, the form file or the window fails, or when the
// picture cannot be saved.
bool take_customer_form(const tsv::forms::FormDocument& document, const std::string& sample, const QString& out_dir) {
  auto source = tsv::data::open_data_source("sqlite:" + sample, "Customers");
  if (!source.ok()) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", source.error().message.c_str());
    return false;
  }
  auto controls = std::make_unique<tsv::forms::Container>(true);
  if (tsv::forms::Status s = controls->load(document); !s) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", s.error().message.c_str());
    return false;
  }
  // The form takes over the container, so controls is empty from here on.
  customers::CustomerForm form(source.value(), std::move(controls));
  form.keyword_box().setText(QStringLiteral("wine"));
  form.find_box().setText(QStringLiteral("O'Brien"));
  form.find_name();
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  // Focus is set once the window is exposed and just before the grab, so the picture shows it in
  // the find box.
  form.find_box().setFocus();
  settle();
  const bool saved = save(tsv::forms::qt::framed_grab(form), QDir(out_dir).filePath("customers.png"));
  form.close();
  return saved;
}

bool take_error_box(const tsv::forms::FormDocument& document, const std::string& sample, const QString& out_dir) {
  // SQLite takes WHERE 0 as false for each row, so the source opens without error but holds no
  // records, which is what brings up the error box.
  auto source = tsv::data::open_data_source("sqlite:" + sample, "SELECT * FROM Customers WHERE 0");
  if (!source.ok()) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", source.error().message.c_str());
    return false;
  }
  auto controls = std::make_unique<tsv::forms::Container>(true);
  if (tsv::forms::Status s = controls->load(document); !s) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", s.error().message.c_str());
    return false;
  }
  customers::CustomerForm form(source.value(), std::move(controls));
  bool saved = false;
  // search_by_name does not return while the error box is up, so the callback that saves and
  // dismisses the box is queued before the call. The form itself is not shown.
  QTimer::singleShot(0, [&] {
    QWidget* box = nullptr;
    for (int i = 0; i < 1000 && !(box = visible_window(QStringLiteral("MessageBox"))); ++i) QTest::qWait(5);
    if (!box || !QTest::qWaitForWindowExposed(box)) return;
    settle();
    saved = save(tsv::forms::qt::framed_grab(*box), QDir(out_dir).filePath("error-box.png"));
    // The cast gives null for a window that is not a QMessageBox, and button gives null when there
    // is no OK button; in both cases the box is closed instead.
    auto* message = qobject_cast<QMessageBox*>(box);
    if (QAbstractButton* ok = message ? message->button(QMessageBox::Ok) : nullptr) ok->click();
    else box->close();
  });
  form.search_by_name();
  if (!saved) std::fprintf(stderr, "tessivar-doc-pictures: the search error box never showed\n");
  return saved;
}

// Takes the path, unlike the other pictures, because DesignDocument opens the form file itself.
bool take_form_designer(const std::string& form_file, const QString& out_dir) {
  auto document = tsv::forms::designer::DesignDocument::open(form_file);
  if (!document) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", document.error().message.c_str());
    return false;
  }
  // The document moves into the window; after this it is reached only through window.document().
  tsv::forms::designer::DesignWindow window(std::move(*document));
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  // The control is looked up in the window's own document, since the canvas can select only what
  // it is showing.
  window.canvas().select(window.document().container().find("CitySearch"));
  settle();
  return save(tsv::forms::qt::framed_grab(window), QDir(out_dir).filePath("form-designer.png"));
}

// The search controls as they draw themselves, magnified: at 96 dots per
// inch (31 by 32 pixels, four times) and at 192 (62 by 64, twice), where the
// background colour shows beside the picture.
bool take_design_look(const tsv::forms::FormDocument& document, const QString& out_dir) {
  tsv::forms::Container container(false);
  if (tsv::forms::Status s = container.load(document); !s) {
    std::fprintf(stderr, "tessivar-doc-pictures: %s\n", s.error().message.c_str());
    return false;
  }
  // A cell is 128 pixels because both magnifications fill that height: 32 pixels four times, or 64
  // twice.
  constexpr int kCell = 128, kGap = 24, kLabel = 96;
  const int columns = static_cast<int>(container.controls().size());
  // One column per control after the label column, and two rows of cells. The height is 2 * 152 +
  // 24 = 328 pixels, the first 24 of them for the control names.
  QImage image(kLabel + columns * (kCell + kGap), 2 * (kCell + kGap) + kGap, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(tsv::forms::qt::map_font(QStringLiteral("MS Sans Serif"), 8.25, false));
  const int resolutions[] = {96, 192};
  for (int row = 0; row < 2; ++row) {
    const int top = kGap + row * (kCell + kGap);
    painter.setPen(Qt::black);
    painter.drawText(QRect(8, top, kLabel - 8, kCell), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("%1 dpi").arg(resolutions[row]));
    for (int i = 0; i < columns; ++i) {
      const auto& control = *container.controls()[static_cast<std::size_t>(i)];
      auto drawn = control.draw_at_design_time(resolutions[row]);
      if (!drawn) {
        std::fprintf(stderr, "tessivar-doc-pictures: %s\n", drawn.error().message.c_str());
        return false;
      }
      QImage picture(drawn->width, drawn->height, QImage::Format_RGB32);
      // Copied pixel by pixel, with the top byte set to FF because a QRgb value carries its alpha
      // there.
      for (int y = 0; y < drawn->height; ++y)
        for (int x = 0; x < drawn->width; ++x) picture.setPixel(x, y, 0xFF000000u | drawn->rgb(x, y));
      // Integer steps: 128 / 32 = 4, then divided by 1 at 96 dpi or by 2 at 192, giving 4 and 2. A
      // control thus comes out 124 by 128 in both rows.
      const int scale = kCell / 32 / (resolutions[row] / 96);
      const QRect at(kLabel + i * (kCell + kGap), top, drawn->width * scale, drawn->height * scale);
      painter.drawImage(at, picture);
      // Both rows list the controls in the same order, so the names are drawn once, in the gap
      // above the first row.
      if (row == 0) {
        painter.drawText(QRect(at.left(), 0, kCell, kGap), Qt::AlignCenter, QString::fromStdString(control.name()));
      }
    }
  }
  // Ends the painting before the image is read for saving. On the early return above, the painter
  // is destroyed before the image because it was declared after it.
  painter.end();
  return save(image, QDir(out_dir).filePath("design-time-look.png"));
}

}  // namespace

// Returns 0 when every picture was saved and Qt did not warn, 1 when something failed, and 2 for
// wrong arguments.
int main(int argc, char** argv) {
  const bool dialogs_only = argc > 1 && std::string_view(argv[1]) == "--dialogs";
  // Drops the option so that OUTDIR is argv[1] in both modes: "--dialogs out" leaves argc at 2.
  if (dialogs_only) --argc, ++argv;
  if (argc < 2 || argc > (dialogs_only ? 2 : 4)) {
    std::fprintf(stderr, "usage: tessivar-doc-pictures [--dialogs] OUTDIR [FORMFILE [SAMPLEDB]]\n");
    return 2;
  }
  // Has to come before QApplication, which picks its platform plugin while it is constructed; the
  // last argument overrides a value the user has set.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TESSIVAR_UI", "qt", 1);
  // Installed before QApplication so that warnings from its start-up count as well.
  tsv::forms::qt::fail_on_qt_warnings(on_qt_warning);
  QApplication app(argc, argv);
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  // mkpath creates missing parents and also succeeds when the directory already exists.
  if (!QDir().mkpath(out_dir)) {
    std::fprintf(stderr, "tessivar-doc-pictures: cannot make %s\n", argv[1]);
    return 1;
  }
  const std::string form_file = argc > 2 ? argv[2] : CUSTOMERS_FORM_FILE;
  const std::string sample = argc > 3 ? argv[3] : CUSTOMERS_SAMPLE_DB;

  // Leaves before CoInitialize and before the form file is read. The flag stands to the right of
  // &&, so it is read after the pictures are taken.
  if (dialogs_only) return take_dialog_pictures(out_dir) && !qt_warned ? 0 : 1;

  CoInitialize(nullptr);
  bool ok = take_dialog_pictures(out_dir);
  {
    // The inner block destroys the document before CoUninitialize runs.
    auto document = tsv::forms::read_form_file(form_file);
    if (!document) {
      std::fprintf(stderr, "tessivar-doc-pictures: %s\n", document.error().message.c_str());
      // The dialog pictures are already on disk by now; a form file that cannot be read costs only
      // the remaining ones.
      ok = false;
    } else {
      // Each call stands left of && so that it runs even after an earlier picture failed, and one
      // run reports every failure.
      ok = take_property_page(*document, out_dir) && ok;
      ok = take_customer_form(*document, sample, out_dir) && ok;
      ok = take_error_box(*document, sample, out_dir) && ok;
      ok = take_form_designer(form_file, out_dir) && ok;
      ok = take_design_look(*document, out_dir) && ok;
    }
  }
  CoUninitialize();
  return ok && !qt_warned ? 0 : 1;
}
