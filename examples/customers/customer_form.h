// The demo customer form: the current customer's fields in bound text boxes,
// navigation buttons, and four search actions that run the search controls
// placed on the form. The boxes follow the data source's current record
// through its position-changed notifications, so they show whatever record a
// search, a find or a navigation button leaves the data source on.
//
// Threading: everything on the GUI thread, which is also the apartment of
// the data source and the controls.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/forms/container.h"

namespace customers {

class PositionSink;

class CustomerForm : public QWidget {
 public:
  // `source` is the host's data source; `controls` holds the search controls
  // loaded from the form file (in run mode).
  CustomerForm(tsv::ComPtr<IRowSource> source, std::unique_ptr<tsv::forms::Container> controls);
  ~CustomerForm() override;

  // Navigation through the form's own recordset on the data source.
  void move_first();
  void move_previous();
  void move_next();
  void move_last();

  // The search actions; each shows its dialog and returns when it closes.
  void search_by_name();     // BasicSearchOne.Search
  void search_by_city();     // ProgressiveOne.Search, type-ahead
  void search_by_keyword();  // KeywordOne.Search with the keyword box's text
  void find_name();          // BasicSearchOne.Find with the find box's text; shows Found

  QLineEdit& keyword_box() { return *keyword_; }
  QLineEdit& find_box() { return *find_value_; }
  // "Found: True" or "Found: False" after a find, empty before.
  QString found_text() const { return found_->text(); }
  // The record as the boxes show it, "Name: text" a line, or
  // "(no current record)".
  QString shown_record() const;
  // The message of the last failed action, or empty.
  QString last_error() const { return error_; }

 private:
  void show_position(LONG position);
  void report(const QString& what, HRESULT hr);
  void navigate(HRESULT (_Recordset::*move)(), bool forward_guard, bool back_guard);
  void run_search(const char* control_name, const QString& what);
  IDispatch* control(const char* name, const QString& what);

  tsv::ComPtr<IRowSource> source_;
  tsv::ComPtr<_Recordset> cursor_;
  std::unique_ptr<tsv::forms::Container> controls_;
  tsv::ComPtr<PositionSink> sink_;
  DWORD cookie_ = 0;
  bool advised_ = false;

  std::vector<QLabel*> labels_;
  std::vector<QLineEdit*> boxes_;
  QLabel* position_ = nullptr;
  QLineEdit* keyword_ = nullptr;
  QLineEdit* find_value_ = nullptr;
  QLabel* found_ = nullptr;
  QLabel* status_ = nullptr;
  QString error_;
};

}  // namespace customers
