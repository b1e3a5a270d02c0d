// The form on the design window.
#include "form_canvas.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tsv::forms::designer {
namespace {

// An empty form's size and the grid its dots mark, in twips.
constexpr std::int32_t kFormWidth = 4800;
// Width and height are the least the form takes, the starting values in fit(): at 96 dpi, with 15
// twips to a pixel, 320 x 240 pixels.
constexpr std::int32_t kFormHeight = 3600;
// 8 pixels at 96 dpi. It is also the step free_place_from() takes; drags and arrow keys don't snap
// to it.
constexpr std::int32_t kGrid = 120;
// Room kept beyond the right and bottom edges of the outermost controls.
constexpr std::int32_t kMargin = 600;

// A place moved by `by`, kept within the places a form file holds: from 0
// to the largest 32-bit number, so that a control near either end stops
// there instead of coming round at the other.
TwipsPoint moved(TwipsPoint from, TwipsPoint by) {
  auto along = [](std::int32_t at, std::int32_t step) {
    // Added in 64 bits, so the sum can't overflow before it is clamped: 100 moved by -160 gives 0,
    // and 2147483600 moved by 120 gives 2147483647.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{at} + step, 0, INT32_MAX));
  };
  return {along(from.x, by.x), along(from.y, by.y)};
}

}  // namespace

FormCanvas::FormCanvas(DesignDocument& document, QWidget* parent)
    : QWidget(parent), document_(document), scale_(qt::TwipsScale::for_screen(nullptr)) {
  setObjectName(QStringLiteral("Form"));
  setAccessibleName(QStringLiteral("Form"));
  setFocusPolicy(Qt::StrongFocus);
  // Explicit: a widget would otherwise take the darker role of the area
  // around the form.
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  fit();
}

// 1440 twips make an inch, so 10 pixels at 96 dpi are 150 twips. The drag code passes differences
// as well as positions, so the result may be negative.
TwipsPoint FormCanvas::twips_at(QPoint pixels) const {
  const double per_pixel = 1440.0 / scale_.dpi();
  return {static_cast<std::int32_t>(std::lround(pixels.x() * per_pixel)),
          static_cast<std::int32_t>(std::lround(pixels.y() * per_pixel))};
}

std::int32_t FormCanvas::twips_per_pixel() const {
  // 15 at 96 dpi, 10 at 144. The floor of 1 keeps an arrow key from becoming a step of nothing at
  // extreme densities.
  return std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(1440.0 / scale_.dpi())));
}

std::vector<QString> FormCanvas::rebuild() {
  for (ControlView* v : views_) delete v;
  views_.clear();
  // Both pointers refer to views just deleted. They are reset directly, without selection_changed,
  // so the caller has to refresh whatever shows the selection.
  selected_ = nullptr;
  dragging_ = nullptr;
  std::vector<QString> reasons;
  for (const auto& c : document_.container().controls()) {
    QString why = add_view(*c);
    if (!why.isEmpty()) reasons.push_back(why);
  }
  return reasons;
}

QString FormCanvas::add_view(HostedControl& control) {
  auto* view = new ControlView(control, this);
  views_.push_back(view);
  // The place is set before show() so the view doesn't appear elsewhere first. show() is needed
  // because a child added to a visible parent stays hidden until asked.
  view->follow_place();
  view->show();
  fit();
  return view->redraw();
}

void FormCanvas::remove_view(const HostedControl& control) {
  ControlView* view = view_of(control);
  if (!view) return;
  // Done while the view still exists, so listeners hear of the empty selection before anything is
  // deleted.
  if (selected_ == view) select(nullptr);
  if (dragging_ == view) dragging_ = nullptr;
  views_.erase(std::find(views_.begin(), views_.end(), view));
  delete view;
  update();
}

ControlView* FormCanvas::view_of(const HostedControl& control) const {
  for (ControlView* v : views_)
    if (&v->control() == &control) return v;
  return nullptr;
}

HostedControl* FormCanvas::selected() const { return selected_ ? &selected_->control() : nullptr; }

void FormCanvas::select(HostedControl* control) {
  ControlView* view = control ? view_of(*control) : nullptr;
  // Choosing the selected control again sends no signal; code that changes its place must refresh
  // the display itself.
  if (view == selected_) return;
  selected_ = view;
  // This changes the stacking only, not the order in views_, so Tab keeps going round in the same
  // order.
  if (view) view->raise();
  update();
  emit selection_changed(control);
}

void FormCanvas::fit() {
  // A control at left 4500 and 1200 wide needs 4500 + 1200 + 600 = 6300 twips, so the form grows
  // past 4800. The sums are 64-bit because a place near the 32-bit limit would overflow.
  std::int64_t right = kFormWidth, bottom = kFormHeight;
  for (const auto& c : document_.container().controls()) {
    const TwipsRect p = c->place();
    right = std::max(right, std::int64_t{p.left} + p.width + kMargin);
    bottom = std::max(bottom, std::int64_t{p.top} + p.height + kMargin);
  }
  // As far as a widget can reach (Qt takes a fixed size of QWIDGETSIZE_MAX
  // itself for no fixed size): a control placed beyond stays in the file
  // where it was, out of sight.
  auto pixels = [this](std::int64_t twips) {
    return std::min(scale_.pixels(static_cast<std::int32_t>(std::min<std::int64_t>(twips, INT32_MAX))),
                    QWIDGETSIZE_MAX - 1);
  };
  setFixedSize(pixels(right), pixels(bottom));
}

ControlView* FormCanvas::view_at(QPoint pixels) const {
  // The topmost first: the selected one is raised above the others.
  if (selected_ && selected_->geometry().contains(pixels)) return selected_;
  for (auto it = views_.rbegin(); it != views_.rend(); ++it)
    if ((*it)->geometry().contains(pixels)) return *it;
  return nullptr;
}

// Only an identical top left corner counts as taken; overlapping is allowed. With controls at 120,
// 120 and 240, 240, a start of 120, 120 ends at 360, 360. Each step checks all controls again, as
// their order says nothing about their places.
TwipsPoint FormCanvas::free_place_from(TwipsPoint start) const {
  TwipsPoint at = start;
  for (;;) {
    bool taken = false;
    for (const auto& c : document_.container().controls()) {
      const TwipsRect p = c->place();
      if (p.left == at.x && p.top == at.y) taken = true;
    }
    if (!taken) return at;
    at.x += kGrid;
    at.y += kGrid;
  }
}

void FormCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  // The grid's dots in the part to paint only: a large form is painted a
  // strip at a time as it scrolls.
  const QRect area = event->rect();
  const TwipsPoint first = twips_at(area.topLeft()), last = twips_at(area.bottomRight() + QPoint(1, 1));
  // Rounds down to a grid line but never below the first: 500 gives 480, and 0 gives 120, so no
  // dots lie on the form's top or left edge.
  auto first_line = [](std::int32_t from) { return std::max(kGrid, from / kGrid * kGrid); };
  for (std::int64_t y = first_line(first.y); y <= last.y && scale_.pixels(static_cast<std::int32_t>(y)) < height();
       y += kGrid)
    for (std::int64_t x = first_line(first.x); x <= last.x && scale_.pixels(static_cast<std::int32_t>(x)) < width();
         x += kGrid)
      painter.drawPoint(scale_.point(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
  if (!selected_) return;
  // Handles just outside the selected control, so its own pixels stay as
  // it drew them.
  const QRect around = selected_->geometry().adjusted(-3, -3, 2, 2);
  painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(around);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Highlight));
  const int xs[] = {around.left(), around.center().x(), around.right()};
  const int ys[] = {around.top(), around.center().y(), around.bottom()};
  // Three by three points without the centre leave eight handles.
  for (int x : xs)
    for (int y : ys)
      if (x != around.center().x() || y != around.center().y()) painter.drawRect(x - 2, y - 2, 4, 4);
}

void FormCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  ControlView* view = view_at(at);
  if (!view) {
    if (!armed_.empty()) {
      // Copied and cleared before the signals go out, so a slot that runs meanwhile finds the
      // canvas disarmed. A press on an existing control doesn't come here: it selects that control
      // and leaves the class armed.
      const std::string progid = armed_;
      armed_.clear();
      emit armed_cleared();
      emit add_requested(progid, twips_at(at));
      return;
    }
    select(nullptr);
    return;
  }
  select(&view->control());
  dragging_ = view;
  press_ = at;
  const TwipsRect place = view->control().place();
  // Drags are measured from this place and press_, not from the last mouse position, so rounding
  // between pixels and twips doesn't add up.
  start_ = {place.left, place.top};
  moved_ = false;
}

void FormCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
  const QPoint delta = event->position().toPoint() - press_;
  // Small jitter in a click isn't a drag. Once the distance has been passed, moved_ stays set, so
  // the control also follows the mouse back close to its start.
  if (!moved_ && delta.manhattanLength() < QApplication::startDragDistance()) return;
  moved_ = true;
  const TwipsPoint to = moved(start_, twips_at(delta));
  // Only the widget moves here; the document learns the new place on release, through
  // move_requested.
  dragging_->move(scale_.point(to.x, to.y));
  update();
}

void FormCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragging_) return;
  ControlView* view = dragging_;
  dragging_ = nullptr;
  // A plain click ends here, so selecting a control doesn't mark the form changed.
  if (!moved_) return;
  emit move_requested(&view->control(), moved(start_, twips_at(event->position().toPoint() - press_)));
}

void FormCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // With no drag pending, the release after a double-click can't ask for a move.
  dragging_ = nullptr;
  ControlView* view = view_at(event->position().toPoint());
  if (!view) return;
  select(&view->control());
  emit properties_requested(&view->control());
}

// Returning false makes Qt pass Tab and Backtab on to keyPressEvent() instead of moving the focus.
bool FormCanvas::focusNextPrevChild(bool) { return false; }  // Tab selects controls instead

void FormCanvas::step_selection(int direction) {
  if (views_.empty()) return;
  const auto n = static_cast<std::ptrdiff_t>(views_.size());
  std::ptrdiff_t i =
      selected_ ? std::find(views_.begin(), views_.end(), selected_) - views_.begin() : (direction > 0 ? -1 : n);
  // Adding n before the second remainder keeps the index from going negative. With three controls,
  // forward from the last is 3 % 3 = 0 and back from the first is -1 + 3 = 2; with none selected,
  // forward starts at 0 and back at 2.
  i = ((i + direction) % n + n) % n;
  select(&views_[static_cast<std::size_t>(i)]->control());
}

void FormCanvas::keyPressEvent(QKeyEvent* event) {
  const std::int32_t step = twips_per_pixel();
  int dx = 0, dy = 0;
  switch (event->key()) {
    case Qt::Key_Left:
      dx = -step;
      break;
    case Qt::Key_Right:
      dx = step;
      break;
    case Qt::Key_Up:
      dy = -step;
      break;
    case Qt::Key_Down:
      dy = step;
      break;
    case Qt::Key_Tab:
      step_selection(1);
      return;
    case Qt::Key_Backtab:
      step_selection(-1);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (!armed_.empty()) {
        const std::string progid = armed_;
        armed_.clear();
        emit armed_cleared();
        emit add_requested(progid, free_place_from(kDefaultPlace));
      }
      return;
    case Qt::Key_Escape:
      // The first Escape drops the armed class, and a second one clears the selection.
      if (!armed_.empty()) {
        armed_.clear();
        emit armed_cleared();
      } else {
        select(nullptr);
      }
      return;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  HostedControl* control = selected();
  if (!control) return;
  const TwipsRect place = control->place();
  // Only arrow keys get this far. At the left edge, Left is clamped to the same place, and the
  // document's move() then leaves the form unmarked.
  emit move_requested(control, moved({place.left, place.top}, {dx, dy}));
}

}  // namespace tsv::forms::designer
