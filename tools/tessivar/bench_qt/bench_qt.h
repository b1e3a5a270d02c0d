// The Qt part of `tessivar bench`: a module loaded with dlopen by the one
// measuring process that needs it, so the tessivar command itself never
// links or loads Qt.
//
// tessivar_bench_qt_open fills SearchForm3 with `rows` (already upper-cased),
// has the list sorted, then shows the dialog on Qt's platform of the
// environment (the benchmark sets QT_QPA_PLATFORM=offscreen) and closes it
// as the close box does once List1 has painted for the first time.
//
// tessivar_bench_qt_filter shows SearchForm3 with `rows` in its filter mode
// and, once List1 has painted, types into Text1 as a user does, one key at a
// time, so that the box holds each text of `texts` in turn (each one
// character longer or shorter than the one before, from the empty text);
// for every key the time from the key until List1 has painted the rows it
// leaves. Then it closes the window.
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

struct TessivarBenchQtFilterFigures {
  std::vector<double> key_ms;  // one a text
  char error[256] = {};
};

using TessivarBenchQtFilter = int (*)(const std::vector<std::u16string>* rows,
                                      const std::vector<std::u16string>* texts,
                                      TessivarBenchQtFilterFigures* figures);
#define TESSIVAR_BENCH_QT_FILTER "tessivar_bench_qt_filter"
