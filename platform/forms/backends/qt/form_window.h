// The Qt window of one form: built from the form model, kept in line with
// the changes code makes, and reporting the user's input to the runtime
// through its FormSession.
//
// Layout follows the model exactly: the client area opens at the form's
// client origin (screen twips) with the form's client size, every control at
// its twips rectangle, all converted with the screen's TwipsScale. Fonts are
// mapped with map_font. GUI thread only; the window takes the owner's form
// lock itself, briefly, whenever it reads the model.
#pragma once

#include <QHash>
#include <QWidget>
#include <memory>
#include <vector>

#include "form_session.h"
#include "twips.h"

namespace tsv::forms::qt {

class ListBoxView;
class RowListModel;
class RowSource;

class FormWindow final : public QWidget {
  Q_OBJECT

 public:
  explicit FormWindow(std::shared_ptr<FormSession> session);
  ~FormWindow() override;

  // Shows the window at its place, then applies the lists' top and selected
  // rows and the focus from the model.
  void open();

  // Brings the window in line with a change made by code.
  void apply(Change what, const Control* control);

  // Stops reading the form and reporting input and hides the window; the
  // owner then deletes it (not from inside its own event handlers).
  void release();
  bool released() const { return released_; }

  // The widget standing for `control` (named after it), or nullptr.
  QWidget* widget_for(const Control* control) const;
  const TwipsScale& scale() const { return scale_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct ListParts;
  void build();
  void build_list(ListBox& list, ListBoxView* view);
  // all: the rows again, then the place; place: top and selected row over
  // the rows the model already counts; top, selection: one of them.
  enum class ListSync { all, place, top, selection };
  void sync_list(const ListBox& list, ListSync what);
  void name_controls();
  void report(std::function<void(InputSink&)> input);

  std::shared_ptr<FormSession> session_;
  TwipsScale scale_;
  QHash<const Control*, QWidget*> widgets_;
  QHash<const QWidget*, Control*> controls_;  // the reverse of widgets_
  std::vector<std::unique_ptr<ListParts>> lists_;
  bool released_ = false;
  bool quiet_ = false;  // set while the window itself moves focus
};

}  // namespace tsv::forms::qt
