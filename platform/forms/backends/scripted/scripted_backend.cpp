// The scripted backend: shows no window. Each modal show plays the next
// script of the scripted user (tessivar/forms/scripted.h) through the form's
// input, as a user's clicks and keys would arrive, and records what was shown
// and what each step did. A step that cannot be played fails the show.
//
// A list shows as many rows as its height holds at the row height of its font
// (the font's pixel size at 96 dots per inch, times 1.2, rounded up), so a
// requested top row is kept only as far as such a list scrolls.
#include <cmath>

#include "tessivar/forms/backend.h"
#include "tessivar/forms/modal_loop.h"
#include "tessivar/forms/scripted.h"

namespace tsv::forms {
namespace {

using scripted::Record;
using scripted::Step;
using scripted::StepKind;

template <class T>
T* control_named(Form& form, std::string_view name, ControlKind kind) {
  if (Control* c = form.find(name); c != nullptr && c->kind() == kind) return static_cast<T*>(c);
  for (const auto& c : form.controls())
    if (c->kind() == kind) return static_cast<T*>(c.get());
  return nullptr;
}

ListBox* list_of(Form& form) { return control_named<ListBox>(form, "List1", ControlKind::listbox); }
TextBox* text_of(Form& form) { return control_named<TextBox>(form, "Text1", ControlKind::textbox); }

std::int32_t visible_rows(const ListBox& list) {
  const double pixels = std::ceil(list.font().points * 96.0 / 72.0 * 1.2);
  const std::int32_t row_twips = std::max<std::int32_t>(15, static_cast<std::int32_t>(pixels) * 15);
  return std::max<std::int32_t>(1, list.rect().height / row_twips);
}

// The top row a list of that height can really show.
std::int32_t reachable_top(const ListBox& list, std::int32_t top) {
  const std::int32_t max_top = std::max<std::int32_t>(0, list.row_count() - visible_rows(list));
  return std::clamp(top, 0, max_top);
}

// Virtual key code of a typed character, and its shift state.
std::pair<std::int16_t, std::int16_t> key_of(char32_t c) {
  if (c >= U'a' && c <= U'z') return {static_cast<std::int16_t>(c - U'a' + U'A'), 0};
  if (c >= U'A' && c <= U'Z') return {static_cast<std::int16_t>(c), 1};
  if ((c >= U'0' && c <= U'9') || c == U' ') return {static_cast<std::int16_t>(c), 0};
  return {0, 0};
}

void fill_state(Form& form, Record& r) {
  if (ListBox* list = list_of(form)) {
    r.top = list->top_index();
    r.selected = list->list_index();
    if (list->filtered()) r.shown = list->row_count();
  }
  if (TextBox* box = text_of(form)) r.text = box->text();
}

class ScriptedBackend final : public tsv_forms_backend {
 public:
  std::uint32_t interface_version() const noexcept override { return TSV_FORMS_BACKEND_INTERFACE_VERSION; }
  const char* name() const noexcept override { return "scripted"; }

  Status run_modal(Form& form) override {
    // A transcript that cannot be written fails the show before it begins.
    if (Status log = scripted::check_log(); !log) return log;
    Expected<scripted::Script> script = scripted::next_script();
    if (!script) return script.error();
    for (const auto& c : form.controls())
      if (c->kind() == ControlKind::listbox) keep_reachable(form, static_cast<ListBox&>(*c));
    Status written = record_show(form);
    std::size_t number = 0;
    for (const Step& step : *script) {
      if (form.unloaded() || !written) break;
      serve_pending_calls();
      ++number;
      Record r;
      r.event = "step";
      r.action = scripted::describe(step);
      r.error = play(form, step);
      fill_state(form, r);
      const std::string error = r.error;
      written = scripted::record(std::move(r));
      // A step the user cannot take ends the script: what follows was meant
      // for a state the form is not in (a "select 7" on five rows, then
      // "enter", must not pick whatever else is selected). The show fails,
      // leaving the form loaded for the runtime to unload.
      if (!error.empty())
        return tsv::failure("the scripted user's step " + std::to_string(number) + " \"" + scripted::describe(step) +
                             "\" cannot be played on " + form.name() + ": " + error);
    }
    // A script that runs out closes the form as the close box does.
    if (!form.unloaded()) form.input().close_box();
    if (!written) return written;
    Record r;
    r.event = "close";
    r.how = form.unload_reason() == UnloadReason::close_box ? "closebox" : "pick";
    for (const auto& published : form.published_texts()) r.published.emplace_back(published.name, published.read());
    return scripted::record(std::move(r));
  }

  void form_changed(Form& form, Change what, Control* control) override {
    if (what == Change::top_index && control != nullptr && control->kind() == ControlKind::listbox)
      keep_reachable(form, static_cast<ListBox&>(*control));
  }

  void fill_progress(Form&, std::int32_t) override {}
  void fill_finished(Form&) override {}

  MessageBoxAnswer message_box(const MessageBoxRequest& request) override {
    Record r;
    r.event = "msgbox";
    r.msgbox = request;
    // A box the transcript cannot take goes to standard error instead.
    return scripted::record(std::move(r)) ? MessageBoxAnswer::ok : MessageBoxAnswer::not_shown;
  }

  void form_destroyed(Form&) noexcept override {}

 private:
  static void keep_reachable(Form& form, ListBox& list) {
    std::int32_t top = reachable_top(list, list.top_index());
    if (top != list.top_index()) form.input().list_scrolled(list, top);
  }

  static Status record_show(Form& form) {
    Record r;
    r.event = "show";
    r.form = form.name();
    r.caption = form.caption();
    // The labels, but those the form hides itself (such as a count that only
    // one mode of a dialog shows).
    for (const auto& c : form.controls())
      if (c->kind() == ControlKind::label && c->visible()) r.labels.emplace_back(c->name(), c->caption());
    if (ListBox* list = list_of(form)) r.row_snapshot = list->snapshot();
    if (Control* focus = form.focused()) r.focus = focus->name();
    fill_state(form, r);
    return scripted::record(std::move(r));
  }

  // Plays one step; returns why it could not be played, or "".
  static std::string play(Form& form, const Step& step) {
    InputSink& input = form.input();
    ListBox* list = list_of(form);
    TextBox* box = text_of(form);
    auto need_list = [&]() -> std::string { return list ? "" : "the form has no list"; };
    auto need_box = [&]() -> std::string { return box ? "" : "the form has no text box"; };
    switch (step.kind) {
      case StepKind::select:
        if (!list) return need_list();
        if (step.number >= list->row_count()) return "no row " + std::to_string(step.number);
        input.focus_changed(*list);
        input.list_selection_changed(*list, step.number);
        return {};
      case StepKind::dblclick:
        if (!list) return need_list();
        input.focus_changed(*list);
        input.list_dblclick(*list);
        return {};
      case StepKind::enter:
      case StepKind::key:
        if (!list) return need_list();
        input.focus_changed(*list);
        input.list_keypress(*list, step.kind == StepKind::enter ? std::int16_t{13}
                                                                 : static_cast<std::int16_t>(step.number));
        return {};
      case StepKind::type: {
        if (!box) return need_box();
        input.focus_changed(*box);
        const std::u16string& t = step.text;
        for (std::size_t i = 0; i < t.size() && !form.unloaded();) {
          std::size_t n = (i + 1 < t.size() && t[i] >= 0xD800 && t[i] <= 0xDBFF && t[i + 1] >= 0xDC00 &&
                           t[i + 1] <= 0xDFFF)
                              ? 2
                              : 1;
          char32_t c = n == 2 ? 0x10000 + ((char32_t(t[i]) - 0xD800) << 10) + (char32_t(t[i + 1]) - 0xDC00) : t[i];
          input.text_edited(*box, box->text().size(), 0, std::u16string_view(t).substr(i, n));
          auto [code, shift] = key_of(c);
          input.text_keyup(*box, code, shift);
          i += n;
        }
        return {};
      }
      case StepKind::backspace: {
        if (!box) return need_box();
        input.focus_changed(*box);
        const std::u16string& t = box->text();
        if (!t.empty()) {
          std::size_t n = (t.size() >= 2 && t.back() >= 0xDC00 && t.back() <= 0xDFFF &&
                           t[t.size() - 2] >= 0xD800 && t[t.size() - 2] <= 0xDBFF)
                              ? 2
                              : 1;
          input.text_edited(*box, t.size() - n, n, {});
        }
        input.text_keyup(*box, 8, 0);
        return {};
      }
      case StepKind::paste:
        if (!box) return need_box();
        input.text_changed(*box, step.text);
        return {};
      case StepKind::textenter:
        if (!box) return need_box();
        input.focus_changed(*box);
        input.text_keyup(*box, 13, 0);
        return {};
      case StepKind::textkey:
        if (!box) return need_box();
        input.focus_changed(*box);
        input.text_keyup(*box, static_cast<std::int16_t>(step.number), 0);
        return {};
      case StepKind::close:
        input.close_box();
        return {};
      case StepKind::set: {
        Control* c = form.find(step.name);
        if (c == nullptr || c->kind() != ControlKind::textbox) return "no text box " + step.name;
        input.focus_changed(*c);
        input.text_changed(static_cast<TextBox&>(*c), step.text);
        return {};
      }
      case StepKind::apply:
      case StepKind::ok:
      case StepKind::cancel: {
        const char* name = step.kind == StepKind::apply ? "Apply" : step.kind == StepKind::ok ? "OK" : "Cancel";
        Control* c = form.find(name);
        if (c == nullptr || c->kind() != ControlKind::button) return std::string("no button ") + name;
        input.button_clicked(static_cast<Button&>(*c));
        return {};
      }
    }
    return "unknown step";
  }
};

}  // namespace
}  // namespace tsv::forms

extern "C" [[gnu::visibility("default")]] tsv_forms_backend* tessivar_forms_backend_v1() {
  static tsv::forms::ScriptedBackend backend;
  return &backend;
}
