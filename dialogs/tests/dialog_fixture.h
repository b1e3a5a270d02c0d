// A search dialog driven by the scripted user: fill it, push what the user
// does, show it, and read back the transcript.
#pragma once

#include <gtest/gtest.h>

#include "tessivar/dialogs/search_dialog.h"
#include "tessivar/forms/scripted.h"
#include "tessivar/forms/text.h"

namespace tsv::dialogs::testing_support {

struct Row {
  std::u16string text;
  std::optional<std::u16string> column1;  // two-column rows carry their column 1
};

// A two-column row as the engine builds it: column 1 padded to 40 display
// columns, three spaces, column 2 (or four spaces).
inline Row two_column(std::u16string c1, std::optional<std::u16string> c2) {
  std::u16string text = forms::pad_to_display_width(c1, 40);
  text += u"   ";
  text += c2 ? *c2 : u"    ";
  return Row{text, c1};
}

inline std::string utf8(std::u16string_view s) { return tsv::to_utf8(s); }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::scripted::clear_queue();
    forms::scripted::keep_transcript(true);
    forms::scripted::clear_transcript();
    for (auto kind : {DialogKind::SearchForm, DialogKind::SearchForm2, DialogKind::SearchForm3,
                      DialogKind::SearchForm4}) {
      SearchDialog& d = SearchDialog::of(kind);
      d.Unload();
      d.listdata.clear();
    }
  }
  static forms::Expected<ShowOutcome> search(SearchDialog& d, const std::vector<Row>& rows, const char* script,
                                             std::u16string caption = u"Pick one") {
    for (const Row& r : rows) {
      if (r.column1)
        d.add_row(r.text, std::u16string_view(*r.column1));
      else
        d.add_row(r.text);
    }
    d.set_Caption(std::move(caption));
    d.Label1().set_caption(u"Name");
    if (d.two_column()) d.Label2().set_caption(u"City");
    EXPECT_TRUE(forms::scripted::push(script).ok()) << script;
    return d.Show();
  }
  static std::vector<forms::scripted::Record> records(const char* event) {
    std::vector<forms::scripted::Record> out;
    for (auto& r : forms::scripted::transcript())
      if (r.event == event) out.push_back(r);
    return out;
  }
};

}  // namespace tsv::dialogs::testing_support
