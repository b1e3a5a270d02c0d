// The form model: a window and its controls as the runtime keeps them.
//
// A Form is plain data plus event hooks. Dialog code builds it (controls with
// twips rectangles, fonts, captions), sets captions and rows, and installs
// handlers; a backend reads it to draw a window and reports what the user did
// through Form::input() (see backend.h). Nothing here draws.
//
// Threading: a Form belongs to the thread that created it. Dialog code calls it
// on that thread only. A backend reads it and calls its input() on that thread,
// or on a GUI thread of its own while the form's thread is blocked inside the
// backend's run_modal and does nothing else (see backend.h).
//
// Texts are UTF-16 (the units of automation strings); lengths and positions
// count UTF-16 code units, the widths of columns display columns (text.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessivar/forms/row_block.h"
#include "tessivar/forms/row_snapshot.h"
#include "tessivar/forms/status.h"

struct tsv_forms_backend;

namespace tsv::forms {

class Form;
class InputSink;
class RowStore;
namespace detail {
class RowFilter;
}

// Twentieths of a point; 1440 to the inch, 15 to a pixel at 96 dots per inch.
struct TwipsPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};
struct TwipsSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
struct TwipsRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// A font as the form names it ("MS Sans Serif", "Courier New"); a backend maps
// the name to a font it has.
struct Font {
  std::u16string name = u"MS Sans Serif";
  double points = 8.25;
  bool bold = false;
};

enum class ControlKind : std::uint8_t {
  label,
  listbox,
  textbox,
  frame,   // a captioned group box; other controls may name it as parent
  button,  // command button (property sheets: OK, Cancel, Apply)
};

enum class FormKind : std::uint8_t {
  dialog,  // a modal dialog of labels, list boxes, text boxes
  // Reserved for the property sheet: a frame of pages (each page a frame of
  // labels and text boxes) with OK, Cancel and Apply buttons. Backends that
  // meet a kind they do not know fail run_modal with a clear message.
  property_sheet,
};

// Window frame settings.
struct FrameStyle {
  bool fixed_dialog = true;      // fixed border: not resizable
  bool title_bar = true;
  bool close_box = true;         // the only way out without a pick
  bool min_max_boxes = false;
  bool show_in_taskbar = false;
};

// What changed in a form, as the runtime tells a showing backend
// (tsv_forms_backend::form_changed). Values are only ever appended.
enum class Change : std::uint8_t {
  caption,     // the form's caption (control nullptr) or a control's caption
  text,        // a text box's text
  rows,        // a list's rows: count and texts may all differ; reread them
  top_index,   // a list's requested top row
  list_index,  // a list's selection
  focus,       // Form::focused() (control: the new one)
  unloaded,    // the form was unloaded: end run_modal's loop
  visible,     // a control was shown or hidden
  enabled,     // a control was enabled or disabled
};

// Why a shown form went away.
enum class UnloadReason : std::uint8_t {
  none,       // still loaded
  code,       // Form::unload() from dialog code (a pick handler)
  close_box,  // the user closed the window (InputSink::close_box)
};

class Control {
 public:
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // "List1", "Label3"
  Form& form() const { return form_; }
  // The frame this control sits in, or nullptr for the form's client area.
  Control* parent() const { return parent_; }
  // Relative to the parent's client area (the form's, or the frame's).
  TwipsRect rect() const { return rect_; }
  // Relative to the form's client area, parents' offsets added.
  TwipsRect client_rect() const;
  const Font& font() const { return font_; }
  // Order of the Tab key; lower first. Controls that cannot take the focus
  // (labels, frames) have one too but are skipped.
  std::int32_t tab_index() const { return tab_index_; }
  bool can_focus() const;
  bool visible() const { return visible_; }
  bool enabled() const { return enabled_; }

  // Caption of a label, frame or button; empty for other kinds.
  const std::u16string& caption() const { return caption_; }
  void set_caption(std::u16string caption);

  void set_visible(bool visible);
  void set_enabled(bool enabled);

 protected:
  Control(Form& form, ControlKind kind, std::string name, TwipsRect rect, Font font,
          std::int32_t tab_index, Control* parent);
  void notify(Change what);  // tells a showing backend

 private:
  friend class Form;
  Form& form_;
  ControlKind kind_;
  std::string name_;
  TwipsRect rect_;
  Font font_;
  std::int32_t tab_index_;
  Control* parent_;
  std::u16string caption_;
  bool visible_ = true;
  bool enabled_ = true;
};

class Label final : public Control {
 public:
  Label(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
        Control* parent);
};

class Frame final : public Control {
 public:
  Frame(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
        Control* parent);
};

class Button final : public Control {
 public:
  Button(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
         Control* parent);
  std::function<void()> on_click;
  bool is_default = false;  // Enter anywhere clicks it
  bool is_cancel = false;   // Escape clicks it
};

// The shape of the rows of a two-column list: column 1, padded with spaces to
// `column1_width` display columns (text.h), then a gap of `gap` spaces, then
// column 2. Backends line column 2 up under its heading whatever characters
// column 1 holds, and read such a row to assistive technology as two cells.
struct TwoColumns {
  std::int32_t column1_width = 40;
  std::int32_t gap = 3;
};

// The two cells of a row of a two-column list, each without the spaces
// around it: column 1 is the value the row carries when its text begins with
// it, else the row's first column1_width display columns; column 2 is what
// follows column 1, its padding and the gap (or, in a row without those
// spaces, the spaces after column 1), and `column2_at` is where it begins in
// the row's text (code units; the text's length when there is none).
struct RowCells {
  std::u16string_view column1;
  std::u16string_view column2;
  std::size_t column2_at = 0;
};
RowCells split_row(std::u16string_view text, std::optional<std::u16string_view> value, const TwoColumns& shape);

// A list of text rows; a model, not a widget per row. Each row may carry a
// value beside its text (a two-column row's column 1), never shown.
//
// A sorted list keeps its rows in the collation order of the user's locale
// (ICU), duplicates kept, the empty text first; equal rows keep the order they
// were added in. Rows added before the list is first read are sorted once,
// when it is first read; later rows are inserted at their place.
//
// The rows of one filling (from the first row after a clear) are a read
// under the host's limit (TESSIVAR_READ_LIMIT, see
// tessivar/automation/read_budget.h): past it, or when memory runs out, the
// list takes no more rows and says why.
class ListBox final : public Control {
 public:
  ListBox(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
          Control* parent, bool sorted);
  ~ListBox() override;

  bool sorted() const { return sorted_; }

  // What an empty list shows in its area, greyed, as a note rather than a
  // row (it cannot be selected or picked); nothing when empty. Set it before
  // the list is shown.
  const std::u16string& placeholder() const { return placeholder_; }
  void set_placeholder(std::u16string text) { placeholder_ = std::move(text); }

  // Set by dialog code whose rows have the two-column shape; none for a
  // list of plain rows. Set it before the list is shown.
  const std::optional<TwoColumns>& two_columns() const { return two_columns_; }
  void set_two_columns(std::optional<TwoColumns> shape) { two_columns_ = shape; }

  // Adds a row (AddItem). `value` travels with the row; see row_value.
  // Returns false, adding nothing, once the rows have reached the read
  // limit or memory ran out; refusal() then says why, and every later row
  // is refused too until the list is cleared.
  bool add_item(std::u16string_view text, std::optional<std::u16string_view> value = {});
  // Adds the rows of `rows`, as add_item would one after the other; they
  // make one change. `rows` is left empty. False, adding none of them, when
  // the list refuses them (as add_item).
  bool add_block(RowBlock&& rows);
  // Why the list refused a row ("out of memory after 1234 rows"), or "".
  const std::string& refusal() const { return refusal_; }
  // Removes every row; selection none, top 0.
  void clear();

  // Number of rows (ListCount).
  std::int32_t row_count() const;
  // Text of the row at list position `row` (List). Empty when out of range.
  // The view stays valid until the list next changes.
  std::u16string_view row_text(std::int32_t row) const;
  // The value added with the row, or nullopt when it was added without one or
  // `row` is out of range.
  std::optional<std::u16string_view> row_value(std::int32_t row) const;

  // The rows as they are now, in list order; see RowSnapshot.
  std::shared_ptr<const RowSnapshot> snapshot() const;

  // Selected row (ListIndex), -1 for none.
  std::int32_t list_index() const { return list_index_; }
  // Selects `row` (-1 for none; out of range is clamped to -1).
  void set_list_index(std::int32_t row);
  // Text of the selected row, empty when none is selected (Text).
  std::u16string_view text() const;

  // First visible row (TopIndex).
  std::int32_t top_index() const { return top_index_; }
  // Makes `row` the top visible row as far as the list scrolls; the selection
  // is unchanged. Out-of-range rows are clamped to the list.
  void set_top_index(std::int32_t row);

  // The first row in list order whose text, cut to its first `cut` display
  // columns (text.h) when `cut` is set, is not empty and begins with `prefix`
  // (exact, code unit by code unit); -1 when none. Equal to a scan from row 0, but answered from
  // an index built on the first call and kept until the rows change.
  std::int32_t find_first_with_prefix(std::u16string_view prefix,
                                      std::optional<std::int32_t> cut = std::nullopt) const;
  // Starts building that index on a worker thread now (for a long list that
  // is about to be shown), so the first lookup does not wait for all of it.
  // Changing the rows first waits for the build and drops it.
  void prepare_prefix_index(std::optional<std::int32_t> cut = std::nullopt) const;
  // The first row at or after `from`, wrapping round to row 0, whose text
  // begins with `prefix` letter case aside (starts_with_ignoring_case in
  // list_typing.h); -1 when none does. One pass over the rows: typing to
  // select in a shown list.
  std::int32_t find_next_starting_with(std::u16string_view prefix, std::int32_t from) const;

  // Shows only the rows whose text contains every word of `typed`, letter
  // case and accents aside (fold_case_and_marks, text.h); a text without
  // words shows every row again. While rows are hidden, every position and
  // count of the list (row_count, row_text, row_value, the selection, the top
  // row, snapshot, find_first_with_prefix) counts the rows shown. The
  // selection goes to none and the top row to 0. Adding rows or clearing the
  // list shows every row again. Returns the number of rows shown.
  std::int32_t filter(std::u16string_view typed);
  // Starts on a worker thread the folding of every row's text that the first
  // filter needs (for a long list that is about to be shown), so that the
  // first key does not wait for all of it. Changing the rows first waits for
  // it and drops it.
  void prepare_filter();
  bool filtered() const { return shown_ != nullptr; }
  // Every row the list holds, shown or not.
  std::int32_t total_count() const;

  // Events, raised on the form's thread.
  std::function<void()> on_dblclick;
  std::function<void(std::int16_t& key_ascii)> on_keypress;

 private:
  friend class Form;
  friend class FormInputSink;
  void ensure_ordered() const;

  bool sorted_;
  std::optional<TwoColumns> two_columns_;
  std::u16string placeholder_;
  std::unique_ptr<RowStore> rows_;
  std::string refusal_;
  std::unique_ptr<detail::RowFilter> filter_;
  std::shared_ptr<const std::vector<std::uint32_t>> shown_;  // the rows shown, when filtered
  // The position among all rows of the row shown at `row`.
  std::int32_t held(std::int32_t row) const { return shown_ ? static_cast<std::int32_t>((*shown_)[static_cast<std::size_t>(row)]) : row; }
  std::int32_t list_index_ = -1;
  std::int32_t top_index_ = 0;
};

// A single-line text box.
class TextBox final : public Control {
 public:
  TextBox(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
          Control* parent);

  const std::u16string& text() const { return text_; }
  // Sets the text and raises on_change, as typing does.
  void set_text(std::u16string text);

  // Counts the changes of the text: one more at each.
  std::uint64_t revision() const { return revision_; }
  // How many code units at the start of the text are as they were at
  // `revision` (all of them when it is the current one; none when it is
  // older than the last change but one), so that a reader redoes only what
  // changed.
  std::size_t unchanged_since(std::uint64_t revision) const;

  std::function<void()> on_change;
  std::function<void(std::int16_t& key_code, std::int16_t shift)> on_keyup;

 private:
  friend class FormInputSink;
  // Takes `text` as the new text, of which the first `kept` units are the
  // old text's.
  void changed(std::size_t kept);
  std::u16string text_;
  std::uint64_t revision_ = 0;
  std::size_t kept_ = 0;  // units the last change left as they were
};

// How long a fill runs quietly before the backend first hears of it, and how
// often it hears after that (defaults: half a second, a tenth of a second).
// For hosts that want progress sooner, and for tests. Negative means zero.
void set_fill_timing(std::chrono::milliseconds quiet, std::chrono::milliseconds every);

// A form and its controls. Created hidden; shown modally; unloaded.
class Form {
 public:
  Form(std::string name, FormKind kind = FormKind::dialog);
  ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  // The form's class name ("SearchForm3"); used in transcripts and
  // accessible names.
  const std::string& name() const { return name_; }
  FormKind kind() const { return kind_; }

  const std::u16string& caption() const { return caption_; }
  void set_caption(std::u16string caption);

  // Where the client area opens, in screen twips, and its size.
  TwipsPoint client_origin() const { return client_origin_; }
  TwipsSize client_size() const { return client_size_; }
  void set_client_origin(TwipsPoint origin) { client_origin_ = origin; }
  void set_client_size(TwipsSize size) { client_size_ = size; }
  const FrameStyle& frame_style() const { return frame_style_; }
  void set_frame_style(FrameStyle style) { frame_style_ = style; }

  // The help topic F1 opens while the form is up: a bare file name of the
  // kit's help (help.h) and a topic number; no help when the file is empty.
  const std::u16string& help_file() const { return help_file_; }
  std::int32_t help_context() const { return help_context_; }
  void set_help(std::u16string file, std::int32_t context) {
    help_file_ = std::move(file);
    help_context_ = context;
  }

  // Controls, in the order they were added. The form owns them.
  Label& add_label(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                   Control* parent = nullptr);
  ListBox& add_listbox(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                       bool sorted, Control* parent = nullptr);
  TextBox& add_textbox(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                       Control* parent = nullptr);
  Frame& add_frame(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                   Control* parent = nullptr);
  Button& add_button(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                     Control* parent = nullptr);
  const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
  // nullptr when there is none of that name.
  Control* find(std::string_view control_name) const;
  // Controls that can take the focus, in tab order.
  std::vector<Control*> tab_order() const;

  // The control with the keyboard focus; before the first show, the first in
  // tab order.
  Control* focused() const;
  void set_focus(Control* control);

  // Shows the form modally on the calling thread: runs the chosen backend's
  // nested loop and returns after the form has been unloaded (by a handler or
  // the close box). Fails when no backend can be chosen or loaded, or when the
  // form is already showing.
  Status show_modal();
  bool showing() const { return showing_; }

  // Unloads the form. While it is showing, the backend's loop ends and
  // show_modal returns; the owner then destroys the form. Idempotent.
  void unload() { unload(UnloadReason::code); }
  bool unloaded() const { return unload_reason_ != UnloadReason::none; }
  UnloadReason unload_reason() const { return unload_reason_; }

  // What a backend calls to report the user's input (backend.h).
  InputSink& input();

  // Named texts that the form's owner publishes for transcripts ("listdata"),
  // read when a transcript records the close.
  struct PublishedText {
    std::string name;
    std::function<std::u16string()> read;
  };
  void publish_text(std::string name, std::function<std::u16string()> read);
  const std::vector<PublishedText>& published_texts() const { return published_; }

  // Fill progress. The runtime tells the backend how many rows have been added
  // once a fill has lasted about half a second (set_fill_timing); a backend
  // may offer to cancel. Whoever fills the form checks this flag as it goes
  // and stops when it is set.
  bool fill_cancel_requested() const { return fill_cancel_requested_; }

  // Backend bookkeeping: the backend showing this form, or nullptr.
  tsv_forms_backend* backend() const { return backend_; }
  // A slot the showing backend may use for its own window object.
  void* backend_data = nullptr;

 private:
  friend class Control;
  friend class ListBox;
  friend class FormInputSink;
  template <class C, class... A>
  C& add(A&&... args);
  void unload(UnloadReason reason);
  void notify(Change what, Control* control);
  // `added` rows were added; `rows` is how many the list holds now.
  void row_added(std::int32_t rows, std::uint32_t added = 1);
  void end_fill();

  std::string name_;
  FormKind kind_;
  std::u16string caption_;
  TwipsPoint client_origin_;
  TwipsSize client_size_;
  FrameStyle frame_style_;
  std::u16string help_file_;
  std::int32_t help_context_ = 0;
  std::vector<std::unique_ptr<Control>> controls_;
  Control* focus_ = nullptr;
  bool focus_set_ = false;
  bool showing_ = false;
  UnloadReason unload_reason_ = UnloadReason::none;
  tsv_forms_backend* backend_ = nullptr;
  tsv_forms_backend* shown_backend_ = nullptr;
  std::unique_ptr<InputSink> input_;
  std::vector<PublishedText> published_;
  // Fill tracking.
  std::int64_t fill_started_ns_ = 0;
  std::int64_t fill_last_ns_ = 0;
  std::int64_t fill_reported_ns_ = 0;
  std::uint32_t fill_rows_ = 0;
  bool fill_reported_ = false;
  bool fill_cancel_requested_ = false;
  bool fill_backend_failed_ = false;
  tsv_forms_backend* fill_backend_ = nullptr;
};

}  // namespace tsv::forms
