// The eight searches: one frame, with the dialog, the row kind and the
// keyword filter chosen per method.
//
// A search binds a fresh cursor to the data source, walks every record once
// filling the dialog's list, shows the dialog, and moves the cursor to the
// first record that shows the picked row: whose search field shows the pick
// (in the two-column searches, and whose column 2 shows the row's column 2).
// Any failure on the way shows the search error box, and the search still
// succeeds.
#include <string>
#include <string_view>

#include "criterion.h"
#include "engine.h"
#include "list_walk.h"
#include "rows.h"
#include "tessivar/automation/read_budget.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::engine {

using dialogs::DialogKind;

namespace {

void show_search_error(HRESULT hr) {
  forms::MessageBoxRequest box;
  box.prompt = std::u16string(kSearchErrorPrompt);
  box.buttons = 0;
  box.title = std::u16string(kSearchErrorTitle);
  box.help_file = std::u16string(kSearchErrorHelpFile);
  box.help_context = kSearchErrorHelpContext;
  // The cause, for a user who asks; the prompt itself never changes.
  box.details = error_description(hr);
  (void)forms::message_box(box);
}

// From the record the cursor's find stopped on, finding on with `criterion`,
// the first record that shows the picked row as the list showed it: its
// field `field` shows `column1` and, in two columns, its field at `field2`
// shows `column2`. The criterion also finds values that are exactly the
// picked one but show another text (42.0 as 42, in a column that holds both
// kinds); those are passed by. Past the last record when none shows the row.
HRESULT land_on_picked_row(_Recordset* rs, BSTR criterion, std::u16string_view field, std::u16string_view column1,
                           const SHORT* field2, const std::optional<std::u16string>& column2) {
  ComPtr<Fields> fields;
  if (HRESULT hr = rs->get_Fields(fields.put()); FAILED(hr)) return hr;
  ListedField first, second;
  if (HRESULT hr = first.open(fields.get(), field); FAILED(hr)) return hr;
  const bool two = field2 && column2;
  if (two)
    if (HRESULT hr = second.open(fields.get(), *field2); FAILED(hr)) return hr;
  std::u16string shown;
  for (;;) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (HRESULT hr = rs->get_EOF(&eof); FAILED(hr)) return hr;
    if (eof == VARIANT_TRUE) return S_OK;
    bool is_null = false;
    if (HRESULT hr = first.read_upper(shown, is_null); FAILED(hr)) return hr;
    bool shows = !is_null && shown == column1;
    if (shows && two) {
      if (HRESULT hr = second.read_upper(shown, is_null); FAILED(hr)) return hr;
      shows = (is_null ? kNullColumn : std::u16string_view(shown)) == *column2;
    }
    if (shows) return S_OK;
    if (HRESULT hr = rs->Find(criterion, 1, 1, Variant::missing().get()); FAILED(hr)) return hr;
  }
}

}  // namespace

HRESULT Tessivar::run_search(const SearchKind& kind, const SearchArgs& args) {
  if (HRESULT hr = replace_cursor(); FAILED(hr)) return hr;
  if (HRESULT hr = bind_cursor(*args.objDataSource); FAILED(hr)) return hr;
  if (HRESULT hr = RS_->MoveFirst(); FAILED(hr)) return hr;

  dialogs::SearchDialog& dialog = dialogs::SearchDialog::of(kind.dialog);
  // The dialog object is this thread's, shared by its engine objects: each
  // search says which way this engine's type-ahead goes.
  dialog.set_filter_mode(FilterAsYouType_);
  WalkEnd end = WalkEnd::done;
  if (HRESULT hr = walk_list(RS_.get(), object_in(*args.objDataSource), kind, args, dialog, end); FAILED(hr))
    return hr;
  if (end == WalkEnd::cancelled) {
    // A cancelled fill ends as a close without a pick: the rows read so far
    // go with the window, nothing is looked up, and the cursor stands past
    // its last record.
    dialog.Unload();
    if (HRESULT hr = RS_->MoveLast(); FAILED(hr)) return hr;
    return RS_->MoveNext();
  }

  dialog.set_Caption(std::u16string(text_of(args.SearchFormCaption)));
  dialog.Label1().set_caption(std::u16string(text_of(args.FieldCaption)));
  if (dialog.two_column()) dialog.Label2().set_caption(std::u16string(text_of(args.FieldCaption2)));

  forms::Expected<dialogs::ShowOutcome> shown = dialog.Show();
  if (!shown) return set_error(E_FAIL, tsv::from_utf8(shown.error().message));
  // Closed without a pick: nothing to look up. The cursor stays past its
  // last record, where the walk left it.
  if (*shown == dialogs::ShowOutcome::closed) return S_OK;

  if (HRESULT hr = RS_->MoveFirst(); FAILED(hr)) return hr;
  std::u16string field;
  const Bstr find = criterion(text_of(args.objDataField), dialog.listdata, &field);
  if (HRESULT hr = RS_->Find(find.get(), 0, 1, Variant::missing().get()); FAILED(hr)) return hr;
  return land_on_picked_row(RS_.get(), find.get(), field, dialog.listdata,
                            dialog.two_column() ? args.Field_Number2 : nullptr, dialog.picked_column2);
}

HRESULT Tessivar::search(const SearchKind& kind, const SearchArgs& args, VARIANT* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (result) VariantInit(result);
  // The one place where failures are not passed on: the box says it, and the
  // search reports success.
  dialogs::SearchDialog& dialog = dialogs::SearchDialog::of(kind.dialog);
  HRESULT hr = S_OK;
  try {
    hr = run_search(kind, args);
  } catch (const std::bad_alloc& failed) {
    // Out of memory (or past the read limit) anywhere on the way.
    const std::string why = dynamic_cast<const ReadStopped*>(&failed)
                                ? std::string(failed.what())
                                : out_of_memory_after(static_cast<std::uint64_t>(dialog.listed_rows()));
    dialog.Unload();
    hr = set_error(E_OUTOFMEMORY, tsv::from_utf8(why));
  }
  if (FAILED(hr)) {
    // The rows a failed walk listed go with the window (and free the memory
    // the box needs), so that the next search lists only its own.
    dialog.Unload();
    show_search_error(hr);
  }
  return S_OK;
}

HRESULT Tessivar::SearchOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption, BSTR* SearchFormCaption,
                            VARIANT objDataSource, VARIANT* result) {
  return search({DialogKind::SearchForm, false},
                {.objDataField = objDataField, .Field_Number = Field_Number, .FieldCaption = FieldCaption,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption, SHORT* Field_Number2,
                            BSTR* FieldCaption2, BSTR* SearchFormCaption, VARIANT objDataSource,
                            VARIANT* result) {
  return search({DialogKind::SearchForm2, false},
                {.objDataField = objDataField, .Field_Number = Field_Number, .FieldCaption = FieldCaption,
                 .Field_Number2 = Field_Number2, .FieldCaption2 = FieldCaption2,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchKeywordOne(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                   BSTR* FieldCaption, BSTR* SearchFormCaption, VARIANT objDataSource,
                                   VARIANT* result) {
  return search({DialogKind::SearchForm, true},
                {.objDataField = objDataField, .SearchString = SearchString, .Field_Number = Field_Number,
                 .FieldCaption = FieldCaption, .SearchFormCaption = SearchFormCaption,
                 .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchKeywordTwo(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                   BSTR* FieldCaption, SHORT* Field_Number2, BSTR* FieldCaption2,
                                   BSTR* SearchFormCaption, VARIANT objDataSource, VARIANT* result) {
  return search({DialogKind::SearchForm2, true},
                {.objDataField = objDataField, .SearchString = SearchString, .Field_Number = Field_Number,
                 .FieldCaption = FieldCaption, .Field_Number2 = Field_Number2, .FieldCaption2 = FieldCaption2,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchKeywordProgressiveOne(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                              BSTR* FieldCaption, BSTR* SearchFormCaption,
                                              VARIANT objDataSource, VARIANT* result) {
  return search({DialogKind::SearchForm3, true},
                {.objDataField = objDataField, .SearchString = SearchString, .Field_Number = Field_Number,
                 .FieldCaption = FieldCaption, .SearchFormCaption = SearchFormCaption,
                 .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchKeywordProgressiveTwo(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                              BSTR* FieldCaption, SHORT* Field_Number2, BSTR* FieldCaption2,
                                              BSTR* SearchFormCaption, VARIANT objDataSource,
                                              VARIANT* result) {
  return search({DialogKind::SearchForm4, true},
                {.objDataField = objDataField, .SearchString = SearchString, .Field_Number = Field_Number,
                 .FieldCaption = FieldCaption, .Field_Number2 = Field_Number2, .FieldCaption2 = FieldCaption2,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchProgressiveOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                                       BSTR* SearchFormCaption, VARIANT objDataSource, VARIANT* result) {
  return search({DialogKind::SearchForm3, false},
                {.objDataField = objDataField, .Field_Number = Field_Number, .FieldCaption = FieldCaption,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

HRESULT Tessivar::SearchProgressiveTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                                       SHORT* Field_Number2, BSTR* FieldCaption2, BSTR* SearchFormCaption,
                                       VARIANT objDataSource, VARIANT* result) {
  return search({DialogKind::SearchForm4, false},
                {.objDataField = objDataField, .Field_Number = Field_Number, .FieldCaption = FieldCaption,
                 .Field_Number2 = Field_Number2, .FieldCaption2 = FieldCaption2,
                 .SearchFormCaption = SearchFormCaption, .objDataSource = &objDataSource},
                result);
}

}  // namespace tsv::engine
