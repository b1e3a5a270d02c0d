// The eight searches: one frame, with the dialog, the row kind and the
// keyword filter chosen per method.
//
// A search binds a fresh cursor to the data source, walks every record once
// filling the dialog's list, shows the dialog, and moves the cursor to the
// first record whose search field equals the pick. Any failure on the way
// shows the search error box, and the search still succeeds.
#include <string>
#include <string_view>

#include "criterion.h"
#include "engine.h"
#include "list_walk.h"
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

}  // namespace

HRESULT Tessivar::run_search(const SearchKind& kind, const SearchArgs& args) {
  if (HRESULT hr = replace_cursor(); FAILED(hr)) return hr;
  if (HRESULT hr = bind_cursor(*args.objDataSource); FAILED(hr)) return hr;
  if (HRESULT hr = RS_->MoveFirst(); FAILED(hr)) return hr;

  dialogs::SearchDialog& dialog = dialogs::SearchDialog::of(kind.dialog);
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
  if (!shown) return set_error(E_FAIL, forms::utf8_to_utf16(shown.status().message()));
  // Closed without a pick: nothing to look up. The cursor stays past its
  // last record, where the walk left it.
  if (*shown == dialogs::ShowOutcome::closed) return S_OK;

  if (HRESULT hr = RS_->MoveFirst(); FAILED(hr)) return hr;
  Bstr criterion(build_criterion(text_of(args.objDataField), dialog.listdata));
  return RS_->Find(criterion.get(), 0, 1, Variant::missing().get());
}

HRESULT Tessivar::search(const SearchKind& kind, const SearchArgs& args, VARIANT* result) {
  if (HRESULT hr = check_apartment(); FAILED(hr)) return hr;
  if (result) VariantInit(result);
  // The one place where failures are not passed on: the box says it, and the
  // search reports success.
  if (HRESULT hr = run_search(kind, args); FAILED(hr)) show_search_error(hr);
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
