// The four search dialogs: modal pick lists that the engine fills, shows and
// reads the pick from.
//
//   SearchForm    single column              SearchForm3  single column, type-ahead
//   SearchForm2   two columns                SearchForm4  two columns, type-ahead
//
// Each dialog class has one object per thread, created on first reference
// (SearchForm3::instance()) and kept until the thread ends; `listdata` is a
// plain public member, so reading it creates no window. Touching a control or
// the caption creates the window, hidden, with the design caption "Search",
// empty labels and an empty sorted List1. Every close (a pick or the close
// box) destroys the window and its rows, never the object.
//
// A pick (double-click, or Enter in List1) stores the selected row's value in
// `listdata` and closes the dialog: in the single-column dialogs the whole row;
// in the two-column dialogs the column-1 value the row was added with (or, for
// a row added without one, its first 40 display columns less trailing spaces). With
// no row selected, Enter and a double-click do nothing: the dialog stays open.
// A two-column pick also keeps the row's column 2 in `picked_column2`, so that
// the engine can land on a record that shows both columns. A close without a
// pick leaves `listdata` (and `picked_column2`) as it was, and Show reports
// it as ShowOutcome::closed.
//
// In the filter mode of the type-ahead dialogs (set_filter_mode, off unless a
// host asks for it) the list keeps only the rows that hold every word typed
// in Text1, letter case and accents aside, with the first of them selected;
// Up and Down in Text1 move the selection among them and Enter there picks
// it; a label under the list, lblCount, says how many rows show of all; an
// empty Text1 shows every row again.
//
// In the type-ahead dialogs each key release in Text1 scrolls List1 so that
// the first row (in list order) beginning with the upper-cased typed text is
// the top row; SearchForm4 compares only a row's first 40 display columns. No
// match leaves the list where it is; selection and Text1 are never changed.
//
// Threading: a dialog object belongs to its thread and is used only there.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tessivar/automation/incremental_upper.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/status.h"

namespace tsv::dialogs {

enum class DialogKind : std::uint8_t { SearchForm, SearchForm2, SearchForm3, SearchForm4 };

// How a modal show ended.
enum class ShowOutcome : std::uint8_t {
  closed,  // the close box: no pick; listdata unchanged
  picked,  // double-click or Enter on a selected row: listdata holds the pick
};

// The first 40 display columns of a two-column row are its column 1 (a longer
// value takes more), then come three spaces and column 2.
inline constexpr std::int32_t kColumnWidth = 40;
inline constexpr std::int32_t kColumnSeparator = 3;

// What an empty list shows (a keyword, or the words of the filter mode, that
// matched nothing).
inline constexpr std::u16string_view kNoRows = u"No matching records";

// F1 in a dialog opens this topic, "Using the search dialog".
inline constexpr std::u16string_view kHelpFile = u"DEMO.HLP";
inline constexpr std::int32_t kHelpContext = 1001;

class SearchDialog {
 public:
  virtual ~SearchDialog();
  SearchDialog(const SearchDialog&) = delete;
  SearchDialog& operator=(const SearchDialog&) = delete;

  // This thread's object of that dialog class.
  static SearchDialog& of(DialogKind kind);

  DialogKind kind() const { return kind_; }
  const std::string& class_name() const;  // "SearchForm2"
  bool two_column() const { return kind_ == DialogKind::SearchForm2 || kind_ == DialogKind::SearchForm4; }
  bool type_ahead() const { return kind_ == DialogKind::SearchForm3 || kind_ == DialogKind::SearchForm4; }

  // The pick; empty when the object is created; written only by a pick.
  std::u16string listdata;
  // Column 2 of the row of the last pick in a two-column dialog, as the row
  // shows it (four spaces for a Null); nothing after a pick of a row added
  // without its column-1 value, or in a single-column dialog. Written with
  // listdata, by a pick only.
  std::optional<std::u16string> picked_column2;

  // Whether the window exists (touched since the last close).
  bool has_window() const { return window_ != nullptr; }
  // The window, created hidden when there is none.
  forms::Form& window();

  // Window caption (creates the window).
  const std::u16string& Caption();
  void set_Caption(std::u16string caption);
  // Controls (each creates the window).
  forms::ListBox& List1();
  forms::Label& Label1();
  forms::Label& Label2();   // REQUIRES: two_column()
  forms::TextBox& Text1();  // REQUIRES: type_ahead()
  forms::Label& Label3();   // REQUIRES: type_ahead()
  forms::Label& lblCount();  // REQUIRES: type_ahead(); shows only in the filter mode

  // The filter mode of the type-ahead dialogs (see above); the other dialogs
  // ignore it. Takes effect at the next show.
  bool filter_mode() const { return filter_mode_; }
  void set_filter_mode(bool on) { filter_mode_ = on; }

  // Adds a row to List1 (creates the window). `column1` is the value a pick of
  // the row hands back in a two-column dialog; the single-column dialogs
  // ignore it. False when the list refused it (ListBox::add_item: the read
  // limit, or memory); List1().refusal() says why.
  bool add_row(std::u16string_view text, std::optional<std::u16string_view> column1 = std::nullopt);
  // Adds rows at once, as add_row would one after the other: each row's
  // value, when it has one, is its column 1 (the single-column dialogs ignore
  // it). `rows` is left empty. False, adding none, when the list refused
  // them (ListBox::add_block).
  bool add_rows(forms::RowBlock&& rows);
  // The rows List1 holds, 0 when there is no window (creates none).
  std::int32_t listed_rows() const;

  // Shows the dialog modally, with no owner, and returns after it has closed;
  // the window is gone then. Fails when no user interface backend can show it
  // (the window is gone then too; listdata is unchanged). The rows are put in
  // order before the window opens, so that memory running out there reaches
  // the caller as std::bad_alloc and not a backend's event loop.
  forms::Expected<ShowOutcome> Show();

  // Closes the window without a pick (destroys it now, or, while it is
  // showing, when its show returns). Nothing happens when there is none.
  void Unload();

 protected:
  explicit SearchDialog(DialogKind kind);

 private:
  void build_window();
  void pick();
  void type_ahead_scroll();
  void filter_rows();
  void filter_key(std::int16_t key_code);
  void show_count();
  std::optional<std::int32_t> type_ahead_cut() const;
  template <class T>
  T& control(const char* name);

  DialogKind kind_;
  std::unique_ptr<forms::Form> window_;
  bool picked_ = false;
  // The typed text upper-cased as of Text1's revision `typed_revision_`:
  // each key redoes only what it changed, so a key costs the same however
  // long the text already is.
  IncrementalUpperCase typed_upper_;
  std::uint64_t typed_revision_ = 0;
  bool filter_mode_ = false;
};

class SearchForm final : public SearchDialog {
 public:
  static SearchForm& instance();
  SearchForm() : SearchDialog(DialogKind::SearchForm) {}
};
class SearchForm2 final : public SearchDialog {
 public:
  static SearchForm2& instance();
  SearchForm2() : SearchDialog(DialogKind::SearchForm2) {}
};
class SearchForm3 final : public SearchDialog {
 public:
  static SearchForm3& instance();
  SearchForm3() : SearchDialog(DialogKind::SearchForm3) {}
};
class SearchForm4 final : public SearchDialog {
 public:
  static SearchForm4& instance();
  SearchForm4() : SearchDialog(DialogKind::SearchForm4) {}
};

}  // namespace tsv::dialogs
