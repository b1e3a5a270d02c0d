// The search dialogs' windows, pick handlers and type-ahead.
#include "tessivar/dialogs/search_dialog.h"

#include <algorithm>

#include "tessivar/automation/result.h"
#include "tessivar/dialogs/layout.h"
#include "tessivar/forms/text.h"

namespace tsv::dialogs {

using forms::ControlKind;

namespace {
// Lists at least this long have their type-ahead index (or, in the filter
// mode, their folded texts) built in the background when shown; shorter ones
// build it on the first key in a few milliseconds.
constexpr std::int32_t kPrebuildRows = 20000;
}  // namespace

std::optional<std::int32_t> SearchDialog::type_ahead_cut() const {
  return two_column() ? std::optional<std::int32_t>(kColumnWidth) : std::nullopt;
}

SearchDialog::SearchDialog(DialogKind kind) : kind_(kind) {}
SearchDialog::~SearchDialog() = default;

const std::string& SearchDialog::class_name() const {
  static const std::string names[] = {"SearchForm", "SearchForm2", "SearchForm3", "SearchForm4"};
  return names[static_cast<int>(kind_)];
}

forms::Form& SearchDialog::window() {
  if (!window_) build_window();
  return *window_;
}

void SearchDialog::build_window() {
  const DialogDesign& design = design_of(kind_);
  window_ = std::make_unique<forms::Form>(class_name());
  forms::Form& w = *window_;
  w.set_caption(std::u16string(design.caption));
  w.set_client_origin(design.client_origin);
  w.set_client_size(design.client_size);
  w.set_frame_style(forms::FrameStyle{});  // fixed dialog, close box only, not in the task bar
  w.set_help(std::u16string(kHelpFile), kHelpContext);
  for (const ControlDesign& c : design.controls) {
    forms::Font font{std::u16string(c.font_name), c.font_points, c.font_bold};
    switch (c.kind) {
      case ControlKind::listbox: {
        forms::ListBox& list = w.add_listbox(std::string(c.name), c.rect, font, c.tab_index, /*sorted=*/true);
        if (two_column()) list.set_two_columns(forms::TwoColumns{kColumnWidth, kColumnSeparator});
        list.set_placeholder(std::u16string(kNoRows));
        list.on_dblclick = [this] { pick(); };
        list.on_keypress = [this](std::int16_t& key_ascii) {
          if (key_ascii == 13) pick();
        };
        break;
      }
      case ControlKind::textbox: {
        forms::TextBox& box = w.add_textbox(std::string(c.name), c.rect, font, c.tab_index);
        box.on_change = [this] {
          if (filter_mode_) filter_rows();
        };
        box.on_keyup = [this](std::int16_t& key_code, std::int16_t) {
          if (filter_mode_) filter_key(key_code);
          else type_ahead_scroll();
        };
        break;
      }
      case ControlKind::label:
        w.add_label(std::string(c.name), c.rect, font, c.tab_index).set_caption(std::u16string(c.caption));
        break;
      case ControlKind::frame:
      case ControlKind::button:
        break;
    }
  }
  if (type_ahead()) {
    // Under the list, in the room the design leaves there: how many rows the
    // filter shows, in the filter mode only.
    const forms::TwipsRect list = design.controls[1].rect;
    forms::Label& count = w.add_label("lblCount", {list.left, list.top + list.height + 15, list.width, 285},
                                      forms::Font{u"MS Sans Serif", 8.25, false}, static_cast<std::int32_t>(design.controls.size()));
    count.set_visible(false);
  }
  w.publish_text("listdata", [this] { return listdata; });
  picked_ = false;
  typed_upper_ = IncrementalUpperCase();
  typed_revision_ = 0;
}

template <class T>
T& SearchDialog::control(const char* name) {
  forms::Control* c = window().find(name);
  TSV_VERIFY(c != nullptr && "the dialog has no such control");
  return static_cast<T&>(*c);
}

const std::u16string& SearchDialog::Caption() { return window().caption(); }
void SearchDialog::set_Caption(std::u16string caption) { window().set_caption(std::move(caption)); }
forms::ListBox& SearchDialog::List1() { return control<forms::ListBox>("List1"); }
forms::Label& SearchDialog::Label1() { return control<forms::Label>("Label1"); }
forms::Label& SearchDialog::Label2() {
  TSV_VERIFY(two_column());
  return control<forms::Label>("Label2");
}
forms::TextBox& SearchDialog::Text1() {
  TSV_VERIFY(type_ahead());
  return control<forms::TextBox>("Text1");
}
forms::Label& SearchDialog::Label3() {
  TSV_VERIFY(type_ahead());
  return control<forms::Label>("Label3");
}
forms::Label& SearchDialog::lblCount() {
  TSV_VERIFY(type_ahead());
  return control<forms::Label>("lblCount");
}

bool SearchDialog::add_row(std::u16string_view text, std::optional<std::u16string_view> column1) {
  return List1().add_item(text, two_column() ? column1 : std::nullopt);
}

std::int32_t SearchDialog::listed_rows() const {
  if (!window_) return 0;
  const forms::Control* list = window_->find("List1");
  return list ? static_cast<const forms::ListBox*>(list)->row_count() : 0;
}

bool SearchDialog::add_rows(forms::RowBlock&& rows) { return List1().add_block(std::move(rows)); }

// Double-click and Enter pick alike: the single-column dialogs hand back the
// row whole; the two-column dialogs its column-1 value, whole. (Cutting a row
// to 40 characters and dropping its trailing spaces would hand back a value no
// record holds whenever the value is longer or ends in spaces.) With no row
// selected there is nothing to pick: the dialog stays open, and listdata
// keeps what it held.
void SearchDialog::pick() {
  forms::ListBox& list = List1();
  const std::int32_t row = list.list_index();
  if (row < 0) return;
  if (two_column()) {
    picked_column2.reset();
    const std::u16string_view text = list.text();
    if (std::optional<std::u16string_view> value = list.row_value(row)) {
      listdata = std::u16string(*value);
      // The row is column 1, padded to its width, the separator and column 2.
      const forms::RowCells cells = forms::split_row(text, value, forms::TwoColumns{kColumnWidth, kColumnSeparator});
      picked_column2 = std::u16string(text.substr(cells.column2_at));
    } else {
      listdata = forms::trim_trailing_spaces(text.substr(0, forms::display_prefix(text, kColumnWidth)));
    }
  } else {
    listdata = std::u16string(list.text());
  }
  picked_ = true;
  window().unload();
}

void SearchDialog::type_ahead_scroll() {
  forms::ListBox& list = List1();
  forms::TextBox& box = Text1();
  const std::u16string& typed = typed_upper_.update(box.text(), box.unchanged_since(typed_revision_));
  typed_revision_ = box.revision();
  const std::int32_t row = list.find_first_with_prefix(typed, type_ahead_cut());
  if (row >= 0) list.set_top_index(row);
}

// The filter mode: the rows that hold every word typed, the first of them
// selected, and the count under the list.
void SearchDialog::filter_rows() {
  forms::ListBox& list = List1();
  const std::int32_t shown = list.filter(Text1().text());
  list.set_list_index(shown > 0 ? 0 : -1);
  list.set_top_index(0);
  show_count();
}

void SearchDialog::show_count() {
  const forms::ListBox& list = List1();
  lblCount().set_caption(tsv::from_utf8(std::to_string(list.row_count()) + " of " +
                                              std::to_string(list.total_count()) + " shown"));
}

// Keys in Text1 in the filter mode: Up and Down move the selection among the
// rows shown, Enter picks the one selected.
void SearchDialog::filter_key(std::int16_t key_code) {
  forms::ListBox& list = List1();
  constexpr std::int16_t kEnter = 13, kUp = 38, kDown = 40;
  if (key_code == kEnter) {
    pick();
    return;
  }
  if (key_code != kUp && key_code != kDown) return;
  const std::int32_t count = list.row_count();
  if (count == 0) return;
  const std::int32_t at = list.list_index();
  list.set_list_index(std::clamp(at + (key_code == kDown ? 1 : -1), 0, count - 1));
}

forms::Expected<ShowOutcome> SearchDialog::Show() {
  forms::Form& w = window();
  // A show from inside this dialog's own show (a handler, or a call served
  // by its loop) must not destroy the window the outer show is using.
  if (w.showing()) return tsv::failure("the dialog " + class_name() + " is already showing");
  picked_ = false;
  (void)List1().row_text(0);  // the first look sorts the rows
  if (type_ahead()) {
    lblCount().set_visible(filter_mode_);
    if (filter_mode_) filter_rows();
  }
  if (type_ahead() && List1().row_count() >= kPrebuildRows) {
    // A long list gets what its first key needs built while the dialog
    // opens, so the key does not wait for it.
    if (filter_mode_) List1().prepare_filter();
    else List1().prepare_prefix_index(type_ahead_cut());
  }
  forms::Status status = w.show_modal();
  const bool picked = picked_;
  window_.reset();  // every close destroys the window and its rows
  picked_ = false;
  if (!status) return status;
  return picked ? ShowOutcome::picked : ShowOutcome::closed;
}

void SearchDialog::Unload() {
  if (!window_) return;
  if (window_->showing()) {
    window_->unload();  // destroyed when Show returns
    return;
  }
  window_.reset();
}

namespace {
template <class T>
T& per_thread() {
  thread_local std::unique_ptr<T> object;
  if (!object) object = std::make_unique<T>();
  return *object;
}
}  // namespace

SearchForm& SearchForm::instance() { return per_thread<SearchForm>(); }
SearchForm2& SearchForm2::instance() { return per_thread<SearchForm2>(); }
SearchForm3& SearchForm3::instance() { return per_thread<SearchForm3>(); }
SearchForm4& SearchForm4::instance() { return per_thread<SearchForm4>(); }

SearchDialog& SearchDialog::of(DialogKind kind) {
  switch (kind) {
    case DialogKind::SearchForm: return SearchForm::instance();
    case DialogKind::SearchForm2: return SearchForm2::instance();
    case DialogKind::SearchForm3: return SearchForm3::instance();
    case DialogKind::SearchForm4: break;
  }
  return SearchForm4::instance();
}

}  // namespace tsv::dialogs
