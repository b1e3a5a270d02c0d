// How assistive technology reads the kit's windows and lists.
//
// A form's window is a dialog. A list of plain rows is a list whose items
// are its rows; a list of two-column rows is a table of two columns whose
// cells are each row's column 1 and column 2 without the spaces that pad
// them, headed by the labels above them. Both offer their selection: the
// selected row through the table interface, and the Selection interface
// where Qt carries it to assistive technology (Qt 6.5 and later).
// GUI thread only.
#pragma once

namespace tsv::forms::qt {

// Installs the accessibility factory of the backend's widgets (once).
void install_accessibility();

}  // namespace tsv::forms::qt
