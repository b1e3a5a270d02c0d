// The Qt part of `tessivar bench`: a module loaded with dlopen by the one
// measuring process that needs it, so the tessivar command itself never
// links or loads Qt.
//
// tessivar_bench_qt_open fills SearchForm3 with `rows` (already upper-cased),
// has the list sorted, then shows the dialog on Qt's platform of the
// environment (the benchmark sets QT_QPA_PLATFORM=offscreen) and closes it
// as the close box does once List1 has painted for the first time.
#pragma once

#include <string>
#include <vector>

struct TessivarBenchQtFigures {
  double fill_ms = 0;   // adding the rows
  double sort_ms = 0;   // the list's first sort
  double shown_ms = 0;  // from the show until the window is shown
  double paint_ms = 0;  // from the show until List1 has painted
  char error[256] = {};
};

// 0 on success; otherwise `figures->error` says why.
using TessivarBenchQtOpen = int (*)(const std::vector<std::u16string>* rows, TessivarBenchQtFigures* figures);
#define TESSIVAR_BENCH_QT_OPEN "tessivar_bench_qt_open"
