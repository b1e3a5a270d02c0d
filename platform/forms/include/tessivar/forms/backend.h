// The backend plugin interface of the forms runtime.
//
// A backend draws forms and reports input; it holds no dialog logic. The
// runtime loads one backend plugin (libtessivar_forms_<name>.so, from the
// runtime library's own directory only) on first use and asks its exported
// entry point for the backend object:
//
//   extern "C" tsv_forms_backend* tessivar_forms_backend_v1();
//
// The loader checks that the symbol exists, that the object is not null, that
// interface_version() is TSV_FORMS_BACKEND_INTERFACE_VERSION and that name()
// is the name it asked for. Plugins link the runtime library (libtessivar_forms)
// and may call everything it exports: the form model (form.h), the help file
// reader (help.h) and the modal-loop hook (modal_loop.h).
//
// The flow of one modal show:
//   1. Dialog code fills a hidden Form. While a fill lasts longer than about
//      half a second, the runtime calls fill_progress() every so often, and
//      fill_finished() when the show starts or the form goes away.
//   2. Form::show_modal() calls run_modal(form). The backend builds its window
//      from the model (caption, client origin and size, frame style, controls
//      with rects, fonts, captions, texts, rows, top and selected rows, focus)
//      and runs a nested loop. In that loop it must keep serving calls queued
//      for the form's thread (modal_loop.h).
//   3. The user's input goes to form.input() (InputSink below). The runtime
//      updates the model and raises the dialog's events; the dialog's handlers
//      may change the model, and each change made by code (not the change an
//      input call itself reported) comes back as form_changed().
//   4. A handler unloads the form, or the user closes it (InputSink::close_box,
//      which unloads it); the backend gets form_changed(Change::unloaded),
//      destroys its window, and run_modal returns. The form's owner then
//      destroys the Form.
//
// Threading: everything is called on the form's thread. A backend whose
// toolkit needs a GUI thread of its own may read the model and call
// form.input() from that thread while the form's thread is blocked inside
// run_modal and is not running anything else (in particular not serving its
// queued calls at the same moment); form_changed() then arrives on whichever
// thread made the change.
//
// Stability: the vtable order below is the contract between the runtime and
// its plugins; members are only ever appended, and a change that is not
// additive bumps the version and the entry point's name.
#pragma once

#include <cstdint>
#include <string>

#include "tessivar/forms/form.h"
#include "tessivar/forms/status.h"

#define TSV_FORMS_BACKEND_INTERFACE_VERSION 1u
#define TSV_FORMS_BACKEND_ENTRY "tessivar_forms_backend_v1"

namespace tsv::forms {

// Input from a backend to the runtime. Implemented by the runtime; obtained
// from Form::input(). Each call updates the model first and then raises the
// dialog's event, so a handler sees the new state. Calls on an unloaded form
// are ignored.
class InputSink {
 public:
  virtual ~InputSink() = default;

  // A double-click on a list (on a row; the backend reports the row's
  // selection first, as a click does).
  virtual void list_dblclick(ListBox& list) = 0;
  // A character key in a list (KeyPress): 13 is Enter. The backend leaves the
  // list's own movement keys (arrows, paging) to itself and reports the
  // selection and scrolling they cause.
  virtual void list_keypress(ListBox& list, std::int16_t key_ascii) = 0;
  // The user selected `row` (-1: none) by click or key.
  virtual void list_selection_changed(ListBox& list, std::int32_t row) = 0;
  // The list now shows `top` as its top row, by scrolling or because a
  // requested top_index could only be reached as far as the list scrolls.
  virtual void list_scrolled(ListBox& list, std::int32_t top) = 0;
  // The user changed a text box's text (typing, deleting, pasting): stores it
  // and raises the change event.
  virtual void text_changed(TextBox& box, std::u16string text) = 0;
  // A key was released in a text box, after it changed the text (KeyUp).
  // key_code: the virtual key code (letters and digits as their upper-case
  // ASCII codes, 8 Backspace, 13 Enter, 37-40 arrows); shift: bit 1 Shift,
  // bit 2 Ctrl, bit 4 Alt.
  virtual void text_keyup(TextBox& box, std::int16_t key_code, std::int16_t shift) = 0;
  // The keyboard focus moved to `control` (Tab, Shift-Tab, click).
  virtual void focus_changed(Control& control) = 0;
  // The close box (or the window menu's Close, or the terminal's Escape):
  // unloads the form without a pick.
  virtual void close_box() = 0;
  // A button was clicked (property sheets).
  virtual void button_clicked(Button& button) = 0;
  // The user asked to stop a long fill (from a progress indication); the
  // runtime records it in Form::fill_cancel_requested().
  virtual void request_fill_cancel() = 0;
  // The user replaced `removed` code units of a text box's text at `at` by
  // `inserted` (typed a character, deleted one, pasted at the cursor): as
  // text_changed with the text so edited, at the cost of the edit rather
  // than of the whole text. Out-of-range positions are clamped to the text.
  virtual void text_edited(TextBox& box, std::size_t at, std::size_t removed, std::u16string_view inserted) = 0;
};

// A message box. buttons is the automation button style (0: OK only).
struct MessageBoxRequest {
  std::u16string prompt;
  std::int32_t buttons = 0;
  std::u16string title;
  std::u16string help_file;       // a bare file name such as "DEMO.HLP", or empty
  std::int32_t help_context = 0;  // topic number in help_file
  std::u16string details;         // the underlying cause, shown on request; may be empty
};

// Answers of a message box (the automation numbers).
enum class MessageBoxAnswer : std::int32_t {
  not_shown = 0,  // the backend could not show it
  ok = 1,
  cancel = 2,
  abort = 3,
  retry = 4,
  ignore = 5,
  yes = 6,
  no = 7,
};

}  // namespace tsv::forms

// One backend. Lives as long as the process (plugins are never unloaded).
struct tsv_forms_backend {
  // TSV_FORMS_BACKEND_INTERFACE_VERSION.
  virtual std::uint32_t interface_version() const noexcept = 0;
  // "scripted", "qt" or "terminal".
  virtual const char* name() const noexcept = 0;

  // Shows `form` modally and returns after it has been unloaded (see the flow
  // above). On failure (no window could be shown, a form kind it cannot show)
  // returns an error and leaves the form loaded; the runtime then unloads it.
  // REQUIRES: !form.unloaded(); called on the form's thread.
  virtual tsv::forms::Status run_modal(tsv::forms::Form& form) = 0;

  // A change made by code to a form this backend is showing. `control` is the
  // control that changed, or nullptr for the form itself.
  virtual void form_changed(tsv::forms::Form& form, tsv::forms::Change what,
                            tsv::forms::Control* control) = 0;

  // A hidden form's lists have been filling for a while; `rows_so_far` rows
  // are in. Called about every tenth of a second after the first half second,
  // on the filling thread. A backend may show a small indication (and a
  // Cancel that calls form.input().request_fill_cancel()).
  virtual void fill_progress(tsv::forms::Form& form, std::int32_t rows_so_far) = 0;
  // The fill has ended (the show starts, or the form goes away): remove any
  // indication. Called only after at least one fill_progress for the form.
  virtual void fill_finished(tsv::forms::Form& form) = 0;

  // A modal message box, owned by no form. Returns the answer, or
  // MessageBoxAnswer::not_shown when it could not be shown (the runtime then
  // writes the box to standard error).
  virtual tsv::forms::MessageBoxAnswer message_box(
      const tsv::forms::MessageBoxRequest& request) = 0;

  // The form is being destroyed: forget anything kept for it. Called for
  // every form this backend has seen in run_modal or fill_progress.
  virtual void form_destroyed(tsv::forms::Form& form) noexcept = 0;

  // --- end of version 1 slots ---

 protected:
  ~tsv_forms_backend() = default;
};

// The entry point each backend plugin exports.
extern "C" {
using tsv_forms_backend_entry = tsv_forms_backend* (*)();
}
