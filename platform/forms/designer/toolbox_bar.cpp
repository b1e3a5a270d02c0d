// The design window's toolbox.
#include "toolbox_bar.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace tsv::forms::designer {
namespace {

// Copies the picture pixel by pixel into a 32-bit image, whose four-byte pixels are what let each
// scan line be written as an array of QRgb.
QPixmap pixmap_of(const DesignPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB32);
  for (std::int32_t y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // Format_RGB32 expects the top byte to be FF, so it is set here whatever the picture's colour
    // value holds there.
    for (std::int32_t x = 0; x < picture.width; ++x) row[x] = 0xFF000000u | picture.rgb(x, y);
  }
  return QPixmap::fromImage(image);
}

// The pointer: an arrow, drawn in the toolbox bitmaps' size and colours.
QPixmap pointer_pixmap() {
  QPixmap pixmap(16, 15);
  pixmap.fill(QColor(198, 195, 198));
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  const QPoint arrow[] = {{5, 1}, {5, 12}, {8, 9}, {10, 13}, {11, 12}, {9, 8}, {13, 8}};
  painter.drawPolygon(arrow, 7);
  return pixmap;
}

}  // namespace

ToolboxBar::ToolboxBar(QWidget* parent) : QToolBar(QStringLiteral("Toolbox"), parent) {
  setObjectName(QStringLiteral("Toolbox"));
  setMovable(false);
  setOrientation(Qt::Vertical);
  setIconSize(QSize(16, 15));
  // Exclusive, so checking one action unchecks the previous one; clear_choice() relies on this to
  // release a chosen class.
  group_ = new QActionGroup(this);
  group_->setExclusive(true);
  pointer_ = addAction(QIcon(pointer_pixmap()), QStringLiteral("Pointer"));
  pointer_->setObjectName(QStringLiteral("Pointer"));
  pointer_->setCheckable(true);
  pointer_->setChecked(true);
  group_->addAction(pointer_);
  // Connected to the group rather than to single actions, so the classes fill() adds later are
  // covered too. The signal follows a user's activation, not setChecked().
  connect(group_, &QActionGroup::triggered, this, [this](QAction* action) {
    emit chosen(action == pointer_ ? std::string() : action->objectName().toStdString());
  });
}

std::vector<QString> ToolboxBar::fill() {
  std::vector<QString> problems;
  Expected<std::vector<ToolboxEntry>> registered = registered_controls();
  // When the registry cannot be read, the pointer stays as the only button and entries_ is left as
  // it was.
  if (!registered) {
    problems.push_back(QStringLiteral("the toolbox is empty: ") +
                       QString::fromStdString(registered.error().message));
    return problems;
  }
  entries_ = std::move(*registered);
  for (const ToolboxEntry& entry : entries_) {
    const QString progid = QString::fromStdString(entry.progid);
    QAction* action = addAction(QString::fromStdString(entry.class_name));
    // The object name is the key: the chosen signal sends it, and action_for() searches by it.
    action->setObjectName(progid);
    action->setCheckable(true);
    action->setToolTip(QString::fromStdString(entry.class_name) + QStringLiteral(" (") + progid + QStringLiteral(")"));
    group_->addAction(action);
    QToolButton* button = qobject_cast<QToolButton*>(widgetForAction(action));
    if (button) {
      button->setObjectName(progid);
      button->setAccessibleName(QString::fromStdString(entry.class_name));
    }
    // A bitmap that fails costs only its icon: the class stays choosable and the loop goes on.
    Expected<DesignPicture> picture = toolbox_picture(entry);
    if (picture) {
      action->setIcon(QIcon(pixmap_of(*picture)));
    } else {
      if (button) button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      problems.push_back(QString::fromStdString(picture.error().message) +
                         QStringLiteral("; its toolbox button shows its name"));
    }
  }
  return problems;
}

// Compares exactly, letter case included, and skips the pointer, so "Pointer" does not find it.
QAction* ToolboxBar::action_for(const std::string& progid) const {
  for (QAction* a : group_->actions())
    if (a != pointer_ && a->objectName().toStdString() == progid) return a;
  return nullptr;
}

// Checking by code raises toggled but not triggered, so chosen is not emitted; a caller that
// tracks the choice must reset its own copy.
void ToolboxBar::clear_choice() { pointer_->setChecked(true); }

}  // namespace tsv::forms::designer
