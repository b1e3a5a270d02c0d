// The design window's toolbox: a pointer and one button for every control
// class the registry lists, each showing the class's toolbox bitmap as its
// library file holds it (or its name, when the bitmap cannot be read).
// Choosing a class and then clicking the form adds a control of it there.
//
// GUI thread only.
#pragma once

#include <QActionGroup>
#include <QToolBar>
#include <string>
#include <vector>

#include "tessivar/forms/toolbox.h"

namespace tsv::forms::designer {

class ToolboxBar final : public QToolBar {
  Q_OBJECT

 public:
  explicit ToolboxBar(QWidget* parent);

  // Fills the toolbox from the registry; returns what could not be shown
  // (the registry itself, or a class's bitmap), one text each.
  std::vector<QString> fill();
  const std::vector<ToolboxEntry>& entries() const { return entries_; }
  // The button of class `progid`, or null.
  QAction* action_for(const std::string& progid) const;
  // Back to the pointer.
  void clear_choice();

 signals:
  // A class was chosen ("" for the pointer).
  void chosen(const std::string& progid);

 private:
  QActionGroup* group_;
  QAction* pointer_;
  std::vector<ToolboxEntry> entries_;
};

}  // namespace tsv::forms::designer
