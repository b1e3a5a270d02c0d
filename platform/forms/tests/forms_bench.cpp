// Figures for the list box at a million rows: filling and sorting, building
// the type-ahead index, one type-ahead key, and keys typed after a long text.
// Run: tessivar_forms_bench.
#include <benchmark/benchmark.h>

#include <random>

#include "tessivar/forms/backend.h"
#include "tessivar/forms/form.h"
#include "tessivar/automation/incremental_upper.h"
#include "tessivar/forms/text.h"

namespace tsv::forms {
namespace {

// Upper-cased names such as the engine lists: surname-like words, some with
// a second word, and duplicates.
std::vector<std::u16string> sample_rows(std::size_t n) {
  std::mt19937 rng(42);
  static const char16_t* syllables[] = {u"MA", u"RI", u"SON", u"TER", u"BE", u"LA", u"KO", u"VI", u"DE",
                                        u"NOR", u"\u00C9", u"\u00C4S", u"GUT", u"PE", u"RO", u"SA"};
  std::vector<std::u16string> rows(n);
  for (auto& r : rows) {
    std::size_t parts = 2 + rng() % 4;
    for (std::size_t i = 0; i < parts; ++i) r += syllables[rng() % 16];
    if (rng() % 3 == 0) r += u" " + std::u16string(syllables[rng() % 16]) + syllables[rng() % 16];
  }
  return rows;
}

void BM_FillAndSort(benchmark::State& state) {
  const auto rows = sample_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Form form("Bench");
    ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
    for (const auto& r : rows) list.add_item(r);
    benchmark::DoNotOptimize(list.row_text(0));  // the first look sorts
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FillAndSort)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare minimum for comparison: copy the texts and sort them by code unit.
void BM_BareSortOfTheTexts(benchmark::State& state) {
  const auto rows = sample_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto copy = rows;
    std::sort(copy.begin(), copy.end());
    benchmark::DoNotOptimize(copy.data());
  }
}
BENCHMARK(BM_BareSortOfTheTexts)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TypeAheadIndexBuild(benchmark::State& state) {
  const auto rows = sample_rows(static_cast<std::size_t>(state.range(0)));
  Form form("Bench");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (const auto& r : rows) list.add_item(r);
  (void)list.row_text(0);
  bool flip = false;
  for (auto _ : state) {
    // Alternating the cut rebuilds the index each time.
    flip = !flip;
    benchmark::DoNotOptimize(list.find_first_with_prefix(u"MA", flip ? std::optional<std::int32_t>(40) : std::nullopt));
  }
}
BENCHMARK(BM_TypeAheadIndexBuild)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One key: the upper-casing of the typed text and the lookup, as the dialog's
// KeyUp handler does them, with the index already built.
void BM_TypeAheadKey(benchmark::State& state) {
  const auto rows = sample_rows(static_cast<std::size_t>(state.range(0)));
  Form form("Bench");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 0, true);
  for (const auto& r : rows) list.add_item(r);
  (void)list.find_first_with_prefix(u"", 40);
  const std::u16string typed[] = {u"m", u"ma", u"mar", u"mari", u"maris", u"ko", u"\u00E9", u"zz", u""};
  std::size_t i = 0;
  for (auto _ : state) {
    std::u16string upper = upper_case(std::u16string_view(typed[i++ % 9]));
    benchmark::DoNotOptimize(list.find_first_with_prefix(upper, 40));
  }
}
BENCHMARK(BM_TypeAheadKey)->Arg(1'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One key typed into a box that already holds `range(1)` characters, then
// taken back with Backspace (two keys an iteration, so the text keeps its
// length), each followed by the type-ahead lookup in a million rows, as the
// dialog's KeyUp handler does it. Side by side: the dialog's way (the box
// edited in place, the upper case redone from the change on) and
// upper-casing the whole text at every key, as it was done before. The
// first stays flat as the text grows; the second grows with it.
enum class Upper { incremental, whole };

void BM_TypeAheadKeyAfterLongText(benchmark::State& state) {
  static const auto rows = sample_rows(1'000'000);
  Form form("Bench");
  ListBox& list = form.add_listbox("List1", {}, Font{}, 1, true);
  for (const auto& r : rows) list.add_item(r);
  (void)list.find_first_with_prefix(u"", std::nullopt);
  TextBox& box = form.add_textbox("Text1", {}, Font{}, 0);
  form.input().text_changed(box, u"ma" + std::u16string(static_cast<std::size_t>(state.range(1)), u'r'));
  const auto how = static_cast<Upper>(state.range(0));
  IncrementalUpperCase upper;
  std::uint64_t seen = 0;
  auto key_up = [&] {
    if (how == Upper::incremental) {
      const std::u16string& typed = upper.update(box.text(), box.unchanged_since(seen));
      seen = box.revision();
      benchmark::DoNotOptimize(list.find_first_with_prefix(typed, std::nullopt));
    } else {
      const std::u16string typed = upper_case(std::u16string_view(box.text()));
      benchmark::DoNotOptimize(list.find_first_with_prefix(typed, std::nullopt));
    }
  };
  key_up();
  for (auto _ : state) {
    form.input().text_edited(box, box.text().size(), 0, u"e");
    key_up();
    form.input().text_edited(box, box.text().size() - 1, 1, {});
    key_up();
  }
  state.SetLabel(how == Upper::incremental ? "incremental" : "whole text");
}
BENCHMARK(BM_TypeAheadKeyAfterLongText)
    // The two ways run one after the other at each length.
    ->ArgsProduct({{static_cast<int>(Upper::incremental), static_cast<int>(Upper::whole)}, {0, 1000, 30'000, 120'000}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

// Upper-casing one listed value, as the engine does for every record.
void BM_UpperCase(benchmark::State& state) {
  const auto rows = sample_rows(1000);
  std::vector<std::u16string> lower;
  for (const auto& r : rows) {
    std::u16string l = r;
    for (auto& c : l)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    lower.push_back(l);
  }
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(upper_case(std::u16string_view(lower[i++ % 1000])));
}
BENCHMARK(BM_UpperCase)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tsv::forms

BENCHMARK_MAIN();
