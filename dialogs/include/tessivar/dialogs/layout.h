// The design of each search dialog: client origin and size in twips, and its
// controls with rectangles, fonts, tab order and fixed captions. One table,
// used to build the windows and by the backends' layout tests.
#pragma once

#include <span>
#include <string_view>

#include "tessivar/dialogs/search_dialog.h"
#include "tessivar/forms/form.h"

namespace tsv::dialogs {

struct ControlDesign {
  forms::ControlKind kind;
  std::string_view name;
  forms::TwipsRect rect;
  std::u16string_view font_name;
  double font_points;
  bool font_bold;
  std::int32_t tab_index;
  std::u16string_view caption;  // fixed caption; empty for the engine's labels
};

struct DialogDesign {
  DialogKind kind;
  std::string_view class_name;
  std::u16string_view caption;  // design caption
  forms::TwipsPoint client_origin;
  forms::TwipsSize client_size;
  std::span<const ControlDesign> controls;
};

const DialogDesign& design_of(DialogKind kind);

}  // namespace tsv::dialogs
