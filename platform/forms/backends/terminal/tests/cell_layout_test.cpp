// Twips to cells: the four search dialogs and the property page on terminals
// from roomy to tiny.
#include "cell_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "text_cells.h"

namespace tsv::term {
namespace {

// The dialogs' layout tables, in twips.
FormSpec search_form(bool two_columns, bool type_ahead) {
  FormSpec s;
  s.origin_left = two_columns ? 990 : 3435;
  s.origin_top = two_columns ? 1695 : 1560;
  s.client_width = two_columns ? 9645 : (type_ahead ? 5340 : 5310);
  s.client_height = type_ahead ? 4125 : 3630;
  const int list_w = two_columns ? 9375 : 5055;
  if (type_ahead) {
    s.parts.push_back({PartKind::TextBox, {120, 120, 2535, 375}});                  // Text1
    s.parts.push_back({PartKind::Label, {2760, 120, two_columns ? 2775 : 2535, 495}});  // Label3
    s.parts.push_back({PartKind::Label, {120, 600, 2415, 375}});                    // Label1
    if (two_columns) s.parts.push_back({PartKind::Label, {5340, 600, 2535, 375}});  // Label2
    s.parts.push_back({PartKind::List, {120, 840, list_w, 2940}});
  } else {
    s.parts.push_back({PartKind::Label, {120, 120, 2415, 375}});
    if (two_columns) s.parts.push_back({PartKind::Label, {5340, 120, 2535, 375}});
    s.parts.push_back({PartKind::List, {120, 480, list_w, 2700}});
  }
  if (two_columns) {
    s.two_column_list = static_cast<int>(s.parts.size()) - 1;
    s.column_two_label = type_ahead ? 3 : 1;
  }
  return s;
}

FormSpec property_page() {
  FormSpec s;
  s.has_origin = false;
  s.client_width = 5925;
  s.client_height = 3495;
  s.parts = {
      {PartKind::Label, {240, 120, 2700, 240}},      {PartKind::TextBox, {240, 360, 2700, 330}},
      {PartKind::Label, {3000, 120, 2700, 225}},     {PartKind::TextBox, {3000, 360, 2700, 330}},
      {PartKind::Frame, {120, 840, 5730, 1095}},     {PartKind::Label, {120, 360, 2700, 240}, 4},
      {PartKind::TextBox, {120, 600, 2700, 330}, 4}, {PartKind::Label, {2880, 360, 2685, 240}, 4},
      {PartKind::TextBox, {2880, 600, 2700, 330}, 4},
  };
  return s;
}

// The property sheet as the property frame builds it around the Data_Control
// page (tab caption, page frame, the page's parts, OK, Cancel and Apply, the
// status line), with the captions the backend lays it out with.
FormSpec property_sheet() {
  FormSpec s;
  s.has_origin = false;
  s.client_width = 6165;
  s.client_height = 4995;
  auto label = [](TwipsRect r, int parent, const char32_t* caption) {
    return PartSpec{PartKind::Label, r, parent, caption};
  };
  auto box = [](TwipsRect r, int parent) { return PartSpec{PartKind::TextBox, r, parent}; };
  auto button = [](int left, const char32_t* caption) {
    return PartSpec{PartKind::Button, {left, 4020, 1095, 375}, -1, caption};
  };
  s.parts = {
      label({120, 120, 5925, 255}, -1, U"Data_Control"),          // 0
      {PartKind::Frame, {120, 405, 5925, 3495}},                    // 1: the page
      label({240, 120, 2700, 240}, 1, U"Data Field To Search:"),    // 2
      box({240, 360, 2700, 330}, 1),                                // 3
      label({3000, 120, 2700, 225}, 1, U"Search Form Caption:"),    // 4
      box({3000, 360, 2700, 330}, 1),                               // 5
      {PartKind::Frame, {120, 840, 5730, 1095}, 1, U"Search Column #1"},  // 6
      label({120, 360, 2700, 240}, 6, U"Column #1 (Field Number)"), // 7
      box({120, 600, 2700, 330}, 6),                                // 8
      label({2880, 360, 2685, 240}, 6, U"Column #1 Caption:"),      // 9
      box({2880, 600, 2700, 330}, 6),                               // 10
      button(6045 - 3 * 1095 - 2 * 120, U"OK"),                     // 11
      button(6045 - 2 * 1095 - 120, U"Cancel"),                     // 12
      button(6045 - 1095, U"Apply"),                                // 13
      label({120, 4515, 5925, 480}, -1, U""),                       // 14: status
  };
  return s;
}

// The dialogs' labels with their captions.
FormSpec with_captions(FormSpec s, bool type_ahead) {
  if (type_ahead) s.parts[1].caption = U"Type in the keyword to find:";
  for (PartSpec& p : s.parts)
    if (p.kind == PartKind::Label && p.caption.empty()) p.caption = U"Last Name";
  return s;
}

struct Dialog {
  const char* name;
  FormSpec spec;
};

std::vector<Dialog> all_forms() {
  return {{"SearchForm", search_form(false, false)},
          {"SearchForm2", search_form(true, false)},
          {"SearchForm3", search_form(false, true)},
          {"SearchForm4", search_form(true, true)},
          {"Data_Control", property_page()}};
}

int list_index(const FormSpec& s) {
  for (size_t i = 0; i < s.parts.size(); ++i)
    if (s.parts[i].kind == PartKind::List) return static_cast<int>(i);
  return -1;
}

TEST(CellLayout, KeepsTheDesignProportionsWhenTheTerminalHasRoom) {
  FormGeometry g = place_form(search_form(false, false), 100, 30);
  // 5310 x 3630 twips at 120 x 240 twips a cell.
  EXPECT_EQ(g.client.w, 44);
  EXPECT_EQ(g.client.h, 15);
  EXPECT_EQ(g.window.w, 46);
  EXPECT_EQ(g.window.h, 17);
  // The client area opens at the stored origin (3435, 1560 twips).
  EXPECT_EQ(g.client.x, 29);
  EXPECT_EQ(g.client.y, 7);
  // List1: 120, 480, 5055 x 2700.
  const CellRect& list = g.parts[1];
  EXPECT_EQ(list.x - g.client.x, 1);
  EXPECT_EQ(list.y - g.client.y, 2);
  EXPECT_EQ(list.w, 42);
  EXPECT_EQ(list.h, 11);
  EXPECT_FALSE(g.clipped);
}

TEST(CellLayout, EveryPartShowsAt80By24AndLarger) {
  for (auto [cols, rows] : {std::pair{80, 24}, std::pair{100, 30}, std::pair{200, 60}}) {
    for (const Dialog& d : all_forms()) {
      FormGeometry g = place_form(d.spec, cols, rows);
      SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(cols) + "x" + std::to_string(rows));
      EXPECT_FALSE(g.clipped);
      EXPECT_GE(g.window.x, 0);
      EXPECT_GE(g.window.y, 0);
      EXPECT_LE(g.window.right(), cols);
      EXPECT_LE(g.window.bottom(), rows);
      for (size_t i = 0; i < g.parts.size(); ++i) {
        EXPECT_GT(g.parts[i].w, 0) << i;
        EXPECT_GT(g.parts[i].h, 0) << i;
      }
    }
  }
}

TEST(CellLayout, PartsInsideAFrameStayOffItsBorderRows) {
  // A label 120 twips inside a frame's top rounds to the frame's own row.
  FormSpec tight;
  tight.client_width = 4000;
  tight.client_height = 3600;
  tight.parts = {{PartKind::Frame, {120, 2040, 3600, 720}, -1},
                 {PartKind::Label, {120, 120, 1500, 240}, 0},
                 {PartKind::TextBox, {120, 360, 1500, 285}, 0},
                 {PartKind::Button, {120, 3000, 1200, 285}, -1}};
  std::vector<Dialog> forms = all_forms();
  forms.push_back({"tight", tight});
  for (const Dialog& d : forms) {
    SCOPED_TRACE(d.name);
    FormGeometry g = place_form(d.spec, 120, 40);
    EXPECT_FALSE(g.clipped);
    for (size_t i = 0; i < g.parts.size(); ++i) {
      const int f = d.spec.parts[i].parent;
      if (f < 0) continue;
      EXPECT_GT(g.parts[i].y, g.parts[f].y) << "part " << i;
      EXPECT_LT(g.parts[i].bottom(), g.parts[f].bottom()) << "part " << i;
    }
    // Nothing overlaps a frame from outside it.
    for (size_t f = 0; f < g.parts.size(); ++f) {
      if (d.spec.parts[f].kind != PartKind::Frame) continue;
      for (size_t j = 0; j < g.parts.size(); ++j) {
        // A part inside the frame, or a frame the frame is inside.
        auto within = [&](size_t part, size_t frame) {
          for (int p = d.spec.parts[part].parent; p >= 0; p = d.spec.parts[p].parent)
            if (p == static_cast<int>(frame)) return true;
          return false;
        };
        if (j == f || within(j, f) || within(f, j)) continue;
        const CellRect &a = g.parts[f], &b = g.parts[j];
        const bool overlap = a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
        EXPECT_FALSE(overlap) << "part " << j << " and frame " << f;
      }
    }
  }
}

TEST(CellLayout, TwoColumnListsKeepColumnOneAndTheSeparatorVisible) {
  for (int cols : {120, 80, 60, 50, 48}) {
    for (bool type_ahead : {false, true}) {
      FormSpec spec = search_form(true, type_ahead);
      FormGeometry g = place_form(spec, cols, 24);
      SCOPED_TRACE(std::to_string(cols) + (type_ahead ? " SearchForm4" : " SearchForm2"));
      const CellRect& list = g.parts[spec.two_column_list];
      // Inside the list's border: 40 characters, the separator, and the start
      // of column 2.
      EXPECT_GE(list.w - 2, kTwoColumnPrefix + 1);
      EXPECT_LE(list.right(), g.client.right());
      // Label2 heads column 2.
      EXPECT_EQ(g.parts[spec.column_two_label].x, list.x + 1 + kTwoColumnPrefix);
    }
  }
  // One column narrower: the list takes the whole client width, which still
  // shows column 1 and the separator.
  FormSpec spec = search_form(true, false);
  FormGeometry g = place_form(spec, 47, 24);
  const CellRect& list = g.parts[spec.two_column_list];
  EXPECT_EQ(list.x, g.client.x);
  EXPECT_EQ(list.w, g.client.w);
  EXPECT_EQ(list.w - 2, kTwoColumnPrefix);
}

TEST(CellLayout, NarrowTerminalScalesColumnsAndNeverLeavesTheScreen) {
  for (const Dialog& d : all_forms()) {
    for (auto [cols, rows] : {std::pair{40, 24}, std::pair{30, 12}, std::pair{20, 8}, std::pair{5, 3}}) {
      FormGeometry g = place_form(d.spec, cols, rows);
      SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(cols) + "x" + std::to_string(rows));
      EXPECT_GE(g.window.x, 0);
      EXPECT_GE(g.window.y, 0);
      EXPECT_LE(g.window.right(), cols);
      EXPECT_LE(g.window.bottom(), rows);
      for (const CellRect& r : g.parts) {
        EXPECT_GE(r.w, 0);
        EXPECT_GE(r.h, 0);
        if (r.w > 0 && r.h > 0) {
          EXPECT_GE(r.x, g.client.x);
          EXPECT_LE(r.right(), g.client.right());
          EXPECT_GE(r.y, g.client.y);
          EXPECT_LE(r.bottom(), g.client.bottom());
        }
      }
    }
  }
}

TEST(CellLayout, ShortTerminalShortensTheListFirst) {
  FormSpec spec = search_form(false, true);
  FormGeometry roomy = place_form(spec, 100, 40);
  FormGeometry tight = place_form(spec, 80, 14);
  const int li = list_index(spec);
  EXPECT_LT(tight.parts[li].h, roomy.parts[li].h);
  EXPECT_GE(tight.parts[li].h, 3);
  EXPECT_LE(tight.window.bottom(), 14);
  // Text1 and the labels keep their rows above the list.
  for (int i = 0; i < li; ++i) {
    EXPECT_EQ(tight.parts[i].h, roomy.parts[i].h) << i;
    EXPECT_LE(tight.parts[i].bottom(), tight.parts[li].y) << i;
  }
}

TEST(CellLayout, TypeAheadLabelsAndListDoNotOverlap) {
  for (bool two : {false, true}) {
    FormSpec spec = search_form(two, true);
    FormGeometry g = place_form(spec, 100, 30);
    const int li = list_index(spec);
    const CellRect& text1 = g.parts[0];
    const CellRect& label1 = g.parts[2];
    EXPECT_EQ(text1.h, 1);
    EXPECT_LT(text1.y, label1.y);
    EXPECT_LE(label1.bottom(), g.parts[li].y);
    // Label3's caption needs two lines beside Text1.
    EXPECT_EQ(g.parts[1].h, 2);
  }
}

TEST(CellLayout, FrameHoldsItsControlsAndPagesAreCentred) {
  FormSpec spec = property_page();
  FormGeometry g = place_form(spec, 100, 30);
  EXPECT_EQ(g.window.x, (100 - g.window.w) / 2);
  EXPECT_EQ(g.window.y, (30 - g.window.h) / 2);
  const CellRect& frame = g.parts[4];
  for (int i = 5; i <= 8; ++i) {
    const CellRect& r = g.parts[i];
    EXPECT_GT(r.y, frame.y) << i;           // below the frame's top line
    EXPECT_LT(r.bottom(), frame.bottom()) << i;  // above its bottom line
    EXPECT_GE(r.x, frame.x) << i;
    EXPECT_LE(r.right(), frame.right()) << i;
  }
}

std::vector<Dialog> forms_with_captions() {
  return {{"SearchForm", with_captions(search_form(false, false), false)},
          {"SearchForm2", with_captions(search_form(true, false), false)},
          {"SearchForm3", with_captions(search_form(false, true), true)},
          {"SearchForm4", with_captions(search_form(true, true), true)},
          {"PropertySheet", property_sheet()}};
}

bool within(const FormSpec& s, size_t part, size_t frame) {
  for (int p = s.parts[part].parent; p >= 0; p = s.parts[p].parent)
    if (p == static_cast<int>(frame)) return true;
  return false;
}

bool overlap(const CellRect& a, const CellRect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

// From 40 by 12 up, on every form: every control can be brought into view
// whole (the body scrolls when the parts do not fit), the buttons show at
// every scroll, every label has the rows its caption needs, the parts of a
// frame stay off its border, and no two parts overlap.
TEST(CellLayout, EveryControlCanBeReachedAndNothingIsCutFrom40By12) {
  for (auto [cols, rows] : {std::pair{40, 12}, std::pair{50, 14}, std::pair{80, 24}, std::pair{120, 40}}) {
    for (const Dialog& d : forms_with_captions()) {
      SCOPED_TRACE(std::string(d.name) + " at " + std::to_string(cols) + "x" + std::to_string(rows));
      const FormSpec& s = d.spec;
      const FormGeometry first = place_form(s, cols, rows);
      std::vector<bool> reached(s.parts.size(), false);
      for (int scroll = 0; scroll <= first.scroll_max; ++scroll) {
        const FormGeometry g = place_form(s, cols, rows, scroll);
        EXPECT_EQ(g.scroll, scroll);
        EXPECT_LE(g.window.bottom(), rows);
        EXPECT_LE(g.window.right(), cols);
        for (size_t i = 0; i < s.parts.size(); ++i) {
          const CellRect &shown = g.parts[i], &whole = g.whole[i];
          // Whole from top to bottom (a two-column list may be wider than a
          // narrow window: it scrolls sideways).
          if (shown.y == whole.y && shown.h == whole.h && shown.w > 0) reached[i] = true;
          if (s.parts[i].kind == PartKind::Button) {
            EXPECT_EQ(shown.h, whole.h) << "button " << i << " at scroll " << scroll;
            EXPECT_EQ(shown.w, whole.w) << "button " << i << " at scroll " << scroll;
          }
          if (s.parts[i].kind == PartKind::Label && !s.parts[i].caption.empty() &&
              static_cast<int>(i) != s.column_two_label) {
            EXPECT_LE(wrap_words(s.parts[i].caption, label_text_width(whole.w)).size(),
                      static_cast<size_t>(whole.h))
                << "label " << i;
          }
          const int f = s.parts[i].parent;
          if (f >= 0) {
            const CellRect& frame = g.whole[f];
            EXPECT_GT(whole.x, frame.x) << i;
            EXPECT_LT(whole.right(), frame.right()) << i;
            EXPECT_GT(whole.y, frame.y) << i;
            EXPECT_LT(whole.bottom(), frame.bottom()) << i;
          }
          // What scrolls passes under the footer, clipped; what shows never
          // overlaps.
          for (size_t j = i + 1; j < s.parts.size(); ++j) {
            if (within(s, i, j) || within(s, j, i) || g.whole[j].h == 0 || whole.h == 0) continue;
            const bool apart = g.pinned[i] != g.pinned[j];
            EXPECT_FALSE(overlap(apart ? shown : whole, apart ? g.parts[j] : g.whole[j]))
                << "parts " << i << " and " << j;
          }
        }
      }
      for (size_t i = 0; i < s.parts.size(); ++i) {
        const PartKind k = s.parts[i].kind;
        if (k == PartKind::TextBox || k == PartKind::List || k == PartKind::Button) {
          EXPECT_TRUE(reached[i]) << "part " << i << " never shows whole";
        }
      }
    }
  }
}

// OK, Cancel and Apply: as wide as each other, the gaps between them equal,
// each wide enough for its caption in brackets.
TEST(CellLayout, ButtonsOnOneRowAreEquallyWideAndEquallySpaced) {
  const FormSpec s = property_sheet();
  for (auto [cols, rows] : {std::pair{40, 12}, std::pair{80, 24}, std::pair{120, 40}}) {
    SCOPED_TRACE(std::to_string(cols) + "x" + std::to_string(rows));
    const FormGeometry g = place_form(s, cols, rows);
    const CellRect &ok = g.parts[11], &cancel = g.parts[12], &apply = g.parts[13];
    EXPECT_EQ(ok.y, cancel.y);
    EXPECT_EQ(cancel.y, apply.y);
    EXPECT_EQ(ok.w, cancel.w);
    EXPECT_EQ(cancel.w, apply.w);
    EXPECT_GE(cancel.w, 8);  // [Cancel]
    EXPECT_EQ(cancel.x - ok.right(), apply.x - cancel.right());
    EXPECT_GE(cancel.x - ok.right(), 1);
  }
}

}  // namespace
}  // namespace tsv::term
