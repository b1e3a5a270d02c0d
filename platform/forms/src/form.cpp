// The form model and the input a backend reports.
#include "tessivar/forms/form.h"

#include "tessivar/automation/text.h"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "tessivar/automation/read_budget.h"
#include "tessivar/forms/backend.h"
#include "tessivar/forms/list_typing.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"
#include "row_filter.h"
#include "row_store.h"

namespace tsv::forms {

// ---------------------------------------------------------------- controls

Control::Control(Form& form, ControlKind kind, std::string name, TwipsRect rect, Font font,
                 std::int32_t tab_index, Control* parent)
    : form_(form), kind_(kind), name_(std::move(name)), rect_(rect), font_(std::move(font)),
      tab_index_(tab_index), parent_(parent) {}

Control::~Control() = default;

TwipsRect Control::client_rect() const {
  TwipsRect r = rect_;
  // Each rect is relative to its parent, so adding up the chain gives the place in the form: a
  // list at left 120 in a frame at left 300 comes out at 420. Only left and top change.
  for (Control* p = parent_; p != nullptr; p = p->parent_) {
    r.left += p->rect_.left;
    r.top += p->rect_.top;
  }
  return r;
}

bool Control::can_focus() const {
  return (kind_ == ControlKind::listbox || kind_ == ControlKind::textbox || kind_ == ControlKind::button) &&
         visible_ && enabled_;
}

// The form drops the report unless it is showing, so changes made before show_modal alter only the
// model.
void Control::notify(Change what) { form_.notify(what, this); }

void Control::set_caption(std::u16string caption) {
  caption_ = std::move(caption);
  notify(Change::caption);
}

void Control::set_visible(bool visible) {
  // An unchanged value returns early, so the backend hears only of real changes. set_caption, by
  // contrast, reports every call.
  if (visible_ == visible) return;
  visible_ = visible;
  notify(Change::visible);
}

void Control::set_enabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  notify(Change::enabled);
}

Label::Label(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index, Control* parent)
    : Control(form, ControlKind::label, std::move(name), rect, std::move(font), tab_index, parent) {}

Frame::Frame(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index, Control* parent)
    : Control(form, ControlKind::frame, std::move(name), rect, std::move(font), tab_index, parent) {}

Button::Button(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
               Control* parent)
    : Control(form, ControlKind::button, std::move(name), rect, std::move(font), tab_index, parent) {}

// ---------------------------------------------------------------- list box

namespace {
std::u16string_view trim_spaces(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}
}  // namespace

// Splits a row into its two columns. Column 1 is the row's value when the text begins with it,
// however wide, and otherwise what fits column1_width. With width 5, gap 2 and value "AB", "AB",
// five spaces and "Name" give column1_end 2, padding 3 and column 2 at 7.
RowCells split_row(std::u16string_view text, std::optional<std::u16string_view> value, const TwoColumns& shape) {
  const std::size_t column1_end = value && text.substr(0, value->size()) == *value
                                      ? value->size()
                                      : display_prefix(text, shape.column1_width);
  // Column 2 begins after column 1's padding and the gap; a row that does not
  // have those spaces there takes column 2 from the first character that is
  // not a space.
  const std::int32_t padding = std::max(0, shape.column1_width - display_width(text.substr(0, column1_end)));
  std::size_t at = column1_end + static_cast<std::size_t>(padding + std::max(shape.gap, 0));
  // The size test also guards the last substr, which throws for a start past the end. With width
  // 5, gap 2 and value "AB", "AB Name" has letters among the five units after "AB", so column 2 is
  // taken from 3, the first character that is not a space.
  if (at > text.size() || text.substr(column1_end, at - column1_end).find_first_not_of(u' ') != std::u16string_view::npos) {
    at = column1_end;
    while (at < text.size() && text[at] == u' ') ++at;
  }
  RowCells cells;
  cells.column1 = trim_spaces(text.substr(0, column1_end));
  cells.column2 = trim_spaces(text.substr(at));
  // This is the offset before trimming, so it may point at spaces that cells.column2 no longer
  // has.
  cells.column2_at = at;
  return cells;
}

ListBox::ListBox(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                 Control* parent, bool sorted)
    : Control(form, ControlKind::listbox, std::move(name), rect, std::move(font), tab_index, parent),
      sorted_(sorted), rows_(std::make_unique<RowStore>(sorted)) {}

ListBox::~ListBox() = default;

// Row numbers mean nothing until a sorted list is in order, so the methods here that read or store
// one call this first.
void ListBox::ensure_ordered() const { rows_->ensure_ordered(); }

namespace {

// Runs `add`, a change that adds rows to `rows`; the read limit or memory
// running out on the way becomes `refusal`. True when it added.
template <class Add>
bool added_or_refused(Add add, const RowStore& rows, std::string& refusal) {
  // Only these two exceptions become a refusal; others pass through to the caller. The text in
  // `refusal` is what later closes the list to additions.
  try {
    add();
    return true;
  } catch (const ReadStopped& stopped) {
    refusal = stopped.what();
  } catch (const std::bad_alloc&) {
    refusal = out_of_memory_after(static_cast<std::uint64_t>(rows.count()));
  }
  return false;
}

}  // namespace

bool ListBox::add_item(std::u16string_view text, std::optional<std::u16string_view> value) {
  // Once an addition was refused, later ones fail at once until clear() empties the refusal.
  if (!refusal_.empty()) return false;
  // The filter's data and the shown rows go by row numbers of the store, which a new row can
  // shift. Both are dropped, so a filtered list goes back to all its rows, with no selection and
  // scrolled to the top.
  if (filter_) filter_->reset();
  if (shown_) {
    shown_.reset();
    list_index_ = -1;
    top_index_ = 0;
  }
  std::int32_t at = -1;
  if (!added_or_refused([&] { at = rows_->add(text, value); }, *rows_, refusal_)) return false;
  // A row inserted at or before the selected one moves the selection down
  // with its row.
  if (list_index_ >= 0 && at >= 0 && at <= list_index_) ++list_index_;
  // At most one of these two calls reaches a backend: row_added does nothing while the form is
  // showing, and notify does nothing unless it is.
  form().row_added(rows_->count());
  notify(Change::rows);
  return true;
}

// Takes over a whole block of rows in one step where it can. An empty block succeeds without a
// report; a list that has refused rows takes none.
bool ListBox::add_block(RowBlock&& block) {
  RowBlock::Parts& parts = *block.parts_;
  if (!refusal_.empty()) return false;
  if (parts.rows.empty()) return true;
  // Once the list has been looked at, a row goes to its place at once and
  // may move the selection: row by row then.
  if (sorted_ && rows_->ordered() && rows_->count() > 0) {
    bool added = true;
    for (const detail::StoredRow& r : parts.rows) {
      const std::u16string_view text(parts.texts.at(r.offset), r.text_length);
      std::optional<std::u16string_view> value;
      // kNoValue is a marker, not a length, so it is tested before the flag bit is masked off. The
      // value is then read as the beginning of the row's text.
      if (r.value_length != detail::kNoValue) value = text.substr(0, r.value_length & ~detail::kValueInText);
      if (!(added = add_item(text, value))) break;
    }
    // The texts passed to add_item are views into the block, so it is emptied only after the loop.
    // It is emptied even when a row was refused part way; the rows before that one stay in the
    // list.
    parts = RowBlock::Parts{};
    return added;
  }
  const std::int32_t before = rows_->count();
  if (!added_or_refused([&] { rows_->adopt(std::move(parts)); }, *rows_, refusal_)) return false;
  // The whole block counts as that many added rows, so the fill's clock check is made once for it
  // and not row by row.
  form().row_added(rows_->count(), static_cast<std::uint32_t>(rows_->count() - before));
  notify(Change::rows);
  return true;
}

void ListBox::clear() {
  if (filter_) filter_->reset();
  shown_.reset();
  rows_->clear();
  // Clearing also lifts a refusal, so the list takes rows again.
  refusal_.clear();
  list_index_ = -1;
  top_index_ = 0;
  notify(Change::rows);
}

// The number of rows on view: those the filter shows, or all. List index, top index and the row
// arguments of row_text and row_value count in these rows; held() turns them into row numbers of
// the store.
std::int32_t ListBox::row_count() const {
  return shown_ ? static_cast<std::int32_t>(shown_->size()) : rows_->count();
}

std::int32_t ListBox::total_count() const { return rows_->count(); }

std::u16string_view ListBox::row_text(std::int32_t row) const {
  // A row out of range gives an empty text, which is how text() answers when nothing is selected
  // (index -1).
  if (row < 0 || row >= row_count()) return {};
  ensure_ordered();
  return rows_->text(held(row));
}

std::optional<std::u16string_view> ListBox::row_value(std::int32_t row) const {
  if (row < 0 || row >= row_count()) return std::nullopt;
  ensure_ordered();
  return rows_->value(held(row));
}

namespace {
// The rows a filter shows, out of a snapshot of all of them.
class ShownSnapshot final : public RowSnapshot {
 public:
  // Shares ownership of both parts, so the snapshot stays readable after the list drops or
  // replaces its filter.
  ShownSnapshot(std::shared_ptr<const RowSnapshot> all, std::shared_ptr<const std::vector<std::uint32_t>> shown)
      : all_(std::move(all)), shown_(std::move(shown)) {}
  std::size_t size() const override { return shown_->size(); }
  // Two steps: with shown rows {3, 7}, row 1 here is row 7 of the full snapshot. The row is not
  // range checked.
  std::u16string_view text(std::size_t row) const override { return all_->text((*shown_)[row]); }

 private:
  std::shared_ptr<const RowSnapshot> all_;
  std::shared_ptr<const std::vector<std::uint32_t>> shown_;
};
}  // namespace

std::shared_ptr<const RowSnapshot> ListBox::snapshot() const {
  ensure_ordered();
  if (shown_) return std::make_shared<ShownSnapshot>(rows_->snapshot(), shown_);
  return rows_->snapshot();
}

// Does the filter's preparation ahead of the first filter() call. The rows are ordered first
// because the filter knows them by number.
void ListBox::prepare_filter() {
  ensure_ordered();
  if (!filter_) filter_ = std::make_unique<detail::RowFilter>();
  const RowStore* rows = rows_.get();
  filter_->prepare(static_cast<std::uint32_t>(rows->count()),
                   [rows](std::uint32_t row) { return rows->text(static_cast<std::int32_t>(row)); });
}

// Shows only the rows that match the typed words and returns how many there are. A text that
// yields no words shows all rows again.
std::int32_t ListBox::filter(std::u16string_view typed) {
  ensure_ordered();
  const std::vector<std::u16string> words = detail::RowFilter::words_of(typed);
  if (words.empty()) {
    shown_.reset();
  } else {
    if (!filter_) filter_ = std::make_unique<detail::RowFilter>();
    shown_ = filter_->match(words, static_cast<std::uint32_t>(rows_->count()),
                            [this](std::uint32_t row) { return rows_->text(static_cast<std::int32_t>(row)); });
  }
  // The old selection and scroll position counted rows of the previous view, so neither can be
  // kept.
  list_index_ = -1;
  top_index_ = 0;
  notify(Change::rows);
  return row_count();
}

void ListBox::set_list_index(std::int32_t row) {
  // Any row out of range means no selection, and it is stored as -1.
  if (row < -1 || row >= row_count()) row = -1;
  ensure_ordered();
  list_index_ = row;
  notify(Change::list_index);
}

std::u16string_view ListBox::text() const { return row_text(list_index_); }

void ListBox::set_top_index(std::int32_t row) {
  const std::int32_t count = row_count();
  // An empty list is handled apart because clamp needs its upper bound, count - 1, to be no less
  // than 0.
  top_index_ = count == 0 ? 0 : std::clamp(row, 0, count - 1);
  notify(Change::top_index);
}

std::int32_t ListBox::find_first_with_prefix(std::u16string_view prefix, std::optional<std::int32_t> cut) const {
  if (!shown_) return rows_->find_first_with_prefix(prefix, cut);
  // Among the rows shown, by a scan (the index covers every row).
  for (std::int32_t row = 0; row < row_count(); ++row) {
    std::u16string_view text = row_text(row);
    // `cut` limits the comparison to the beginning of the row. With cut 5, "AB   Name" is compared
    // as "AB" and three spaces, so the prefix "AB   N" does not match it.
    if (cut) text = text.substr(0, display_prefix(text, *cut));
    // Rows with no text are passed over, so an empty prefix finds the first row that has some.
    if (!text.empty() && text.starts_with(prefix)) return row;
  }
  return -1;
}

void ListBox::prepare_prefix_index(std::optional<std::int32_t> cut) const { rows_->prepare_prefix_index(cut); }

std::int32_t ListBox::find_next_starting_with(std::u16string_view prefix, std::int32_t from) const {
  const std::int32_t count = rows_->count();
  if (count == 0) return -1;
  ensure_ordered();
  // A start past the last row wraps round, as when ListTyping::key gives the row after the last
  // one: with 10 rows, 10 becomes 0. From 8 the search tries 8, 9 and then 0 to 7, each row once.
  from = from < 0 ? 0 : from % count;
  // Upper-cased once here and handed to each comparison, which would otherwise do it again for
  // every row.
  const std::u16string upper_prefix = tsv::upper_case(prefix);
  for (std::int32_t step = 0; step < count; ++step) {
    const std::int32_t row = from + step < count ? from + step : from + step - count;
    if (starts_with_ignoring_case(rows_->text(row), prefix, upper_prefix)) return row;
  }
  return -1;
}

// ---------------------------------------------------------------- text box

TextBox::TextBox(Form& form, std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                 Control* parent)
    : Control(form, ControlKind::textbox, std::move(name), rect, std::move(font), tab_index, parent) {}

namespace {
std::size_t common_start(std::u16string_view a, std::u16string_view b) {
  // Cut to the shorter length, because mismatch is given no end for b and would read past it.
  const std::size_t n = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin()).first -
                                  a.begin());
}
}  // namespace

// To be called once text_ holds the new text: `kept` is how much of its beginning is as before,
// capped at the new length. Each change moves the revision on by one.
void TextBox::changed(std::size_t kept) {
  kept_ = std::min(kept, text_.size());
  ++revision_;
}

// Tells a reader that last saw `revision` how much of the text's beginning still stands. Only the
// latest change is remembered, so anything older gives 0. When "smith" at revision 7 becomes
// "smyth" at 8, asking for 8 gives 5, for 7 gives 2 and for 6 gives 0.
std::size_t TextBox::unchanged_since(std::uint64_t revision) const {
  if (revision == revision_) return text_.size();
  if (revision + 1 == revision_) return kept_;
  return 0;
}

void TextBox::set_text(std::u16string text) {
  // Measured before the move, while the old text is still there.
  const std::size_t kept = common_start(text_, text);
  text_ = std::move(text);
  changed(kept);
  // The backend is told before the handler runs, so a further set_text made by the handler reaches
  // it in the right order. The handler runs even when the text is the same.
  notify(Change::text);
  if (on_change) on_change();
}

// ---------------------------------------------------------------- input

// Updates the model as the user's input says, then raises the event; changes
// the handlers make go back to the backend through Form::notify.
class FormInputSink final : public InputSink {
 public:
  explicit FormInputSink(Form& form) : form_(form) {}

  void list_dblclick(ListBox& list) override {
    if (live(list) && list.on_dblclick) list.on_dblclick();
  }
  void list_keypress(ListBox& list, std::int16_t key_ascii) override {
    if (live(list) && list.on_keypress) list.on_keypress(key_ascii);
  }
  void list_selection_changed(ListBox& list, std::int32_t row) override {
    if (!live(list)) return;
    if (row < -1 || row >= list.row_count()) row = -1;
    list.ensure_ordered();
    // Set directly and not through set_list_index, which would report the change back to the
    // backend it came from. The scroll and text input below do the same.
    list.list_index_ = row;
  }
  void list_scrolled(ListBox& list, std::int32_t top) override {
    if (!live(list)) return;
    const std::int32_t count = list.row_count();
    list.top_index_ = count == 0 ? 0 : std::clamp(top, 0, count - 1);
  }
  void text_changed(TextBox& box, std::u16string text) override {
    if (!live(box)) return;
    const std::size_t kept = common_start(box.text_, text);
    box.text_ = std::move(text);
    box.changed(kept);
    if (box.on_change) box.on_change();
  }
  void text_edited(TextBox& box, std::size_t at, std::size_t removed, std::u16string_view inserted) override {
    if (!live(box)) return;
    // Both numbers are brought into range, `at` first because the limit on `removed` depends on
    // it; replace throws for a start past the end. In a text of 5, at 4 and removed 3 take away 1.
    at = std::min(at, box.text_.size());
    removed = std::min(removed, box.text_.size() - at);
    box.text_.replace(at, removed, inserted);
    // Everything before the edit is unchanged, so no comparison of the two texts is needed.
    box.changed(at);
    if (box.on_change) box.on_change();
  }
  void text_keyup(TextBox& box, std::int16_t key_code, std::int16_t shift) override {
    if (live(box) && box.on_keyup) box.on_keyup(key_code, shift);
  }
  void focus_changed(Control& control) override {
    if (!live(control)) return;
    form_.focus_ = &control;
    form_.focus_set_ = true;
  }
  void close_box() override {
    if (!form_.unloaded()) form_.unload(UnloadReason::close_box);
  }
  void button_clicked(Button& button) override {
    if (live(button) && button.on_click) button.on_click();
  }
  // Only raises a flag. row_added does not look at it, so the code that adds the rows has to.
  void request_fill_cancel() override { form_.fill_cancel_requested_ = true; }

 private:
  // Input for another form's control, or arriving after the unload, is dropped, so no handler runs
  // on a form that is finished.
  bool live(const Control& control) const { return &control.form() == &form_ && !form_.unloaded(); }
  Form& form_;
};

// ---------------------------------------------------------------- form

namespace {
std::int64_t now_ns() {
  // The steady clock, so that setting the system time neither starts a fill nor holds up its
  // reports.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
constexpr std::int64_t kFillRestartNs = 2'000'000'000;  // a pause this long starts a new fill
// The quiet time before the first report and the time between reports,
// nanoseconds; read by every form's fill, on any thread.
std::atomic<std::int64_t> fill_quiet_ns{500'000'000};  // first report after half a second
std::atomic<std::int64_t> fill_every_ns{100'000'000};  // then about ten a second
}  // namespace

void set_fill_timing(std::chrono::milliseconds quiet, std::chrono::milliseconds every) {
  // Negative times count as 0. row_added reads both values at each clock check, so a change also
  // affects a fill under way.
  fill_quiet_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(quiet, {})).count());
  fill_every_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(every, {})).count());
}

Form::Form(std::string name, FormKind kind)
    : name_(std::move(name)), kind_(kind), input_(std::make_unique<FormInputSink>(*this)) {}

Form::~Form() {
  // The fill is ended first, while its backend still knows the form. The backend that showed the
  // form and the one that reported the fill may be the same, and each is told of the end once. The
  // controls still exist during these calls.
  end_fill();
  std::vector<tsv_forms_backend*> seen;
  for (tsv_forms_backend* b : {shown_backend_, fill_backend_})
    if (b != nullptr && std::find(seen.begin(), seen.end(), b) == seen.end()) seen.push_back(b);
  for (tsv_forms_backend* b : seen) b->form_destroyed(*this);
}

template <class C, class... A>
C& Form::add(A&&... args) {
  auto control = std::make_unique<C>(*this, std::forward<A>(args)...);
  C& ref = *control;
  // The vector holds pointers, so references to controls stay valid when later additions make it
  // grow.
  controls_.push_back(std::move(control));
  return ref;
}

Label& Form::add_label(std::string name, TwipsRect rect, Font font, std::int32_t tab_index, Control* parent) {
  return add<Label>(std::move(name), rect, std::move(font), tab_index, parent);
}
ListBox& Form::add_listbox(std::string name, TwipsRect rect, Font font, std::int32_t tab_index, bool sorted,
                           Control* parent) {
  return add<ListBox>(std::move(name), rect, std::move(font), tab_index, parent, sorted);
}
TextBox& Form::add_textbox(std::string name, TwipsRect rect, Font font, std::int32_t tab_index,
                           Control* parent) {
  return add<TextBox>(std::move(name), rect, std::move(font), tab_index, parent);
}
Frame& Form::add_frame(std::string name, TwipsRect rect, Font font, std::int32_t tab_index, Control* parent) {
  return add<Frame>(std::move(name), rect, std::move(font), tab_index, parent);
}
Button& Form::add_button(std::string name, TwipsRect rect, Font font, std::int32_t tab_index, Control* parent) {
  return add<Button>(std::move(name), rect, std::move(font), tab_index, parent);
}

Control* Form::find(std::string_view control_name) const {
  for (const auto& c : controls_)
    if (c->name() == control_name) return c.get();
  return nullptr;
}

std::vector<Control*> Form::tab_order() const {
  std::vector<Control*> order;
  for (const auto& c : controls_)
    if (c->can_focus()) order.push_back(c.get());
  // Stable, so controls with equal tab indexes keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(),
                   [](const Control* a, const Control* b) { return a->tab_index() < b->tab_index(); });
  return order;
}

// Until a focus is set, this is the first control in tab order, worked out afresh on each call.
// Afterwards it is the control that was set, null included.
Control* Form::focused() const {
  if (focus_set_) return focus_;
  auto order = tab_order();
  return order.empty() ? nullptr : order.front();
}

void Form::set_focus(Control* control) {
  focus_ = control;
  focus_set_ = true;
  notify(Change::focus, control);
}

void Form::set_caption(std::u16string caption) {
  caption_ = std::move(caption);
  notify(Change::caption, nullptr);
}

InputSink& Form::input() { return *input_; }

void Form::publish_text(std::string name, std::function<std::u16string()> read) {
  // The function is kept and not called here, so whatever it refers to must last as long as it may
  // be read.
  published_.push_back({std::move(name), std::move(read)});
}

void Form::notify(Change what, Control* control) {
  if (showing_ && backend_ != nullptr && !unloaded()) backend_->form_changed(*this, what, control);
}

void Form::unload(UnloadReason reason) {
  // The first reason stands; later calls do nothing.
  if (unloaded()) return;
  end_fill();
  unload_reason_ = reason;
  // Calls the backend directly, since notify() keeps quiet once the form is unloaded.
  if (showing_ && backend_ != nullptr) backend_->form_changed(*this, Change::unloaded, nullptr);
}

// Shows the form and returns when the backend's modal run ends. A form can be shown once only: it
// is unloaded on the way out, also when no backend could be had, and a second call fails.
Status Form::show_modal() {
  if (showing_) return tsv::failure("the form " + name_ + " is already showing");
  if (unloaded()) return tsv::failure("the form " + name_ + " has been unloaded");
  Expected<tsv_forms_backend*> backend = current_backend();
  end_fill();
  if (!backend) {
    unload(UnloadReason::code);
    return backend.error();
  }
  // Fixes the default focus now, so that hiding or disabling controls later does not silently move
  // it.
  if (!focus_set_) {
    focus_ = focused();
    focus_set_ = true;
  }
  for (const auto& c : controls_)
    if (c->kind() == ControlKind::listbox) static_cast<ListBox&>(*c).ensure_ordered();
  backend_ = *backend;
  // backend_ is cleared after the run; this copy stays, for the destructor to tell the backend.
  shown_backend_ = backend_;
  showing_ = true;
  Status status = backend_->run_modal(*this);
  showing_ = false;
  // showing_ is already false here, so this unload sends the backend nothing.
  if (!unloaded()) unload(UnloadReason::code);
  backend_ = nullptr;
  return status;
}

void Form::row_added(std::int32_t rows, std::uint32_t added) {
  if (showing_ || unloaded() || fill_backend_failed_) return;
  // The clock is read every 64 rows only (at rows 1, 65, 129 ...). A fill is
  // a run of additions with no pause of two seconds (rows left in a window
  // that was never shown are not counted as the start of the next search's
  // fill).
  const std::uint32_t before = fill_rows_;
  fill_rows_ += added;
  // Counts the clock checks due by row n: 1 for rows 1 to 64, 2 from row 65. A block of 200 rows
  // into a new fill goes from 0 to 4 and still reads the clock once.
  auto checks = [](std::uint32_t n) { return n == 0 ? 0u : (n - 1) / 64 + 1; };
  if (checks(fill_rows_) == checks(before)) return;
  const std::int64_t quiet_ns = fill_quiet_ns.load(std::memory_order_relaxed);
  const std::int64_t every_ns = fill_every_ns.load(std::memory_order_relaxed);
  const std::int64_t now = now_ns();
  if (fill_started_ns_ == 0 || now - fill_last_ns_ > kFillRestartNs) {
    // Must come before the new start is set, because end_fill zeroes fill_started_ns_. It closes
    // the report of the earlier fill.
    if (fill_reported_) end_fill();
    fill_started_ns_ = now;
    fill_reported_ns_ = 0;
  }
  fill_last_ns_ = now;
  // With the default times, checks at 480, 520, 590 and 630 ms after the start report at 520 and
  // 630 only: the first is within the quiet time, the third only 70 ms after a report.
  if (now - fill_started_ns_ < quiet_ns) return;
  if (fill_reported_ && now - fill_reported_ns_ < every_ns) return;
  // The backend is asked for only when a report is due, so a short fill does not need one. A
  // failure is remembered and ends the reports for this form; show_modal asks again and returns
  // the error.
  if (fill_backend_ == nullptr) {
    Expected<tsv_forms_backend*> backend = current_backend();
    if (!backend) {
      fill_backend_failed_ = true;
      return;
    }
    fill_backend_ = *backend;
  }
  fill_reported_ = true;
  fill_reported_ns_ = now;
  fill_backend_->fill_progress(*this, rows);
}

// Tells the backend the fill is over only if it was told of one, so repeated calls are harmless.
// fill_backend_ is kept for the next fill and for the destructor.
void Form::end_fill() {
  if (fill_reported_ && fill_backend_ != nullptr) fill_backend_->fill_finished(*this);
  fill_reported_ = false;
  fill_started_ns_ = 0;
  fill_rows_ = 0;
}

}  // namespace tsv::forms
