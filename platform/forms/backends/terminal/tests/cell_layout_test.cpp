// Twips to cells: the four search dialogs and the property page on terminals
// from roomy to tiny.
#include "cell_layout.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace tsv::term
