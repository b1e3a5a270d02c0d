// The pictures of the four search dialogs (dialog_pictures.cpp).
#pragma once

#include <QString>

// Writes them into `out_dir`; false when one could not be taken.
bool take_dialog_pictures(const QString& out_dir);
