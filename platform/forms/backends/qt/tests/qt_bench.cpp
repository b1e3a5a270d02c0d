// Figures for the Qt backend at a million rows (offscreen): opening a
// filled dialog until its window is on screen, a type-ahead key release in
// Text1 until the list has scrolled, and a letter typed in the list itself.
// Filling and sorting the rows is the runtime's and is measured there.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <random>

#include "qt_test_support.h"

namespace tsv::forms::qt::test {
namespace {

constexpr int kRows = 1'000'000;

std::unique_ptr<TestDialog> million_row_dialog() {
  auto dialog = make_dialog(layout_named("SearchForm3"));
  std::vector<int> order(kRows);
  for (int i = 0; i < kRows; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(11));
  for (int i : order) {
    char text[16];
    std::snprintf(text, sizeof text, "ROW %07d", i);
    dialog->list->add_item(std::u16string(text, text + 11));
  }
  (void)dialog->list->row_text(0);  // sorted before the clock starts
  return dialog;
}

void BM_OpenAMillionRowDialog(benchmark::State& state) {
  ensure_app();
  for (auto _ : state) {
    state.PauseTiming();
    auto dialog = million_row_dialog();
    state.ResumeTiming();
    // Timed: from the show until the window is exposed and closed again.
    run_and("SearchForm3", [&] {
              const auto shown = dialog->form->show_modal();
              return shown.ok() ? std::string() : shown.error().message;
            },
            [](QWidget& window) { window.close(); });
  }
}
BENCHMARK(BM_OpenAMillionRowDialog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WhileOpen(benchmark::State& state, const std::function<void(QWidget&, int)>& step) {
  ensure_app();
  auto dialog = million_row_dialog();
  run_and("SearchForm3", [&] {
              const auto shown = dialog->form->show_modal();
              return shown.ok() ? std::string() : shown.error().message;
            },
          [&](QWidget& window) {
            int i = 0;
            step(window, i++);  // the first key builds the runtime's lookup index
            for (auto _ : state) step(window, i++);
          });
}

void BM_TypeAheadKeyInText1(benchmark::State& state) {
  BM_WhileOpen(state, [](QWidget& window, int i) {
    auto* edit = child<QLineEdit>(window, "Text1");
    edit->setText(QString::asprintf("row %06d", (i * 7919) % 100000));
    QTest::keyClick(edit, Qt::Key_0);  // one more digit: press, change, release
  });
}
BENCHMARK(BM_TypeAheadKeyInText1)->Unit(benchmark::kMicrosecond);

void BM_LetterTypedInTheList(benchmark::State& state) {
  BM_WhileOpen(state, [](QWidget& window, int) {
    auto* list = child<QListView>(window, "List1");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_R);
  });
}
BENCHMARK(BM_LetterTypedInTheList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tsv::forms::qt::test

BENCHMARK_MAIN();
