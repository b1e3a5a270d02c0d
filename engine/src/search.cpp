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
#include "rows.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::engine {

using dialogs::DialogKind;

namespace {

std::u16string_view text_of(const BSTR* p) { return p ? view(*p) : std::u16string_view(); }

// The platform's upper-casing, with a shortcut for plain ASCII text: where
// the user's locale upper-cases "i" to "I" (all but the Turkic ones), ASCII
// letters map to ASCII capitals, so such text is converted in place without
// asking ICU; anything else goes to the platform.
class UpperCaser {
 public:
  UpperCaser() : ascii_plain_(forms::upper_case(std::u16string_view(u"i")) == u"I") {}

  void convert(std::u16string_view text, std::u16string& out) const {
    if (ascii_plain_ && is_ascii(text)) {
      out.resize(text.size());
      for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        out[i] = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - (u'a' - u'A')) : c;
      }
      return;
    }
    out = forms::upper_case(text);
  }

 private:
  static bool is_ascii(std::u16string_view text) {
    for (char16_t c : text)
      if (c >= 0x80) return false;
    return true;
  }
  bool ascii_plain_;
};

// One field of the cursor, read at each record. Field objects follow the
// cursor's current record, so each is looked up once per search.
class ListedField {
 public:
  HRESULT open(Fields* fields, SHORT position) {
    Variant index(static_cast<std::int16_t>(position));
    return fields->get_Item(index.get(), field_.put());
  }

  // Reads the current record's value as upper-cased text into `out`;
  // `is_null` for a database Null.
  HRESULT read_upper(const UpperCaser& upper, std::u16string& out, bool& is_null) {
    if (HRESULT hr = field_->get_Value(value_.put()); FAILED(hr)) return hr;
    const VARIANT& v = value_.get();
    is_null = v.vt == VT_NULL;
    if (is_null) return S_OK;
    if (v.vt == VT_BSTR) {
      upper.convert(view(v.bstrVal), out);
      return S_OK;
    }
    if (HRESULT hr = variant_to_text(v, text_); FAILED(hr)) return hr;
    upper.convert(text_, out);
    return S_OK;
  }

 private:
  ComPtr<Field> field_;
  Variant value_;
  std::u16string text_;
};

// The list walk: adds one row per record the method keeps, from the cursor's
// current record to its end.
HRESULT walk(_Recordset* rs, const SearchKind& kind, const SearchArgs& args, dialogs::SearchDialog& dialog) {
  const bool two = dialog.two_column();
  if (!args.Field_Number || (two && !args.Field_Number2))
    return set_error(E_POINTER, u"A field number of the search is missing.");
  const UpperCaser upper;
  std::u16string keyword;
  if (kind.keyword) upper.convert(text_of(args.SearchString), keyword);

  ComPtr<Fields> fields;
  if (HRESULT hr = rs->get_Fields(fields.put()); FAILED(hr)) return hr;
  ListedField first, second;
  if (HRESULT hr = first.open(fields.get(), *args.Field_Number); FAILED(hr)) return hr;
  if (two)
    if (HRESULT hr = second.open(fields.get(), *args.Field_Number2); FAILED(hr)) return hr;

  std::u16string c1, c2, row;
  for (;;) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (HRESULT hr = rs->get_EOF(&eof); FAILED(hr)) return hr;
    if (eof == VARIANT_TRUE) break;

    bool c1_null = false, c2_null = true;
    if (HRESULT hr = first.read_upper(upper, c1, c1_null); FAILED(hr)) return hr;
    if (!two) {
      if (!c1_null && (!kind.keyword || contains(c1, keyword))) dialog.add_row(c1);
    } else {
      // Both fields are read at every record, also when column 1 is Null.
      if (HRESULT hr = second.read_upper(upper, c2, c2_null); FAILED(hr)) return hr;
      if (!c1_null) {
        const std::u16string_view c2_view(c2);
        const std::u16string_view* column2 = c2_null ? nullptr : &c2_view;
        const std::size_t padded = write_two_column_row(row, c1, column2);
        // The keyword test sees column 1 with its padding.
        if (!kind.keyword || two_column_keeps(std::u16string_view(row).substr(0, padded), column2, keyword))
          dialog.add_row(row, std::u16string_view(c1));
      }
    }
    if (HRESULT hr = rs->MoveNext(); FAILED(hr)) return hr;
  }
  return S_OK;
}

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
  if (HRESULT hr = walk(RS_.get(), kind, args, dialog); FAILED(hr)) return hr;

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
