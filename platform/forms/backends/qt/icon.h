// The window icon of every form the Qt backend shows: a magnifying glass
// over a list, drawn at 16, 32 and 48 pixels. GUI thread only.
#pragma once

#include <QIcon>

namespace tsv::forms::qt {

QIcon form_icon();

}  // namespace tsv::forms::qt
