// The engine class Tessivar: the public flag Found1 and the private cursor RS
// (the engine's own recordset), the eight searches, Find1 and the members
// that pass through to the cursor.
//
// Every search and every Find1 creates a new recordset through the registry
// (the class Recordset) and makes it the cursor, releasing the previous one
// without closing it. The searches catch every failure and show the one
// search error box instead; all other members hand the recordset's failure
// and its error information to the caller unchanged.
//
// Threading: apartment-threaded; every member fails with RPC_E_WRONG_THREAD
// off the thread that created the object. The dialogs are this thread's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tables.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/dialogs/search_dialog.h"

namespace tsv::engine {

// What distinguishes the eight searches from one another.
struct SearchKind {
  dialogs::DialogKind dialog;
  bool keyword;  // lists only the records whose values contain the keyword
};

// The arguments of a search, as the interface hands them over (by-reference
// texts and numbers are only read). Absent members belong to searches that
// have no such parameter.
struct SearchArgs {
  BSTR* objDataField = nullptr;
  BSTR* SearchString = nullptr;
  SHORT* Field_Number = nullptr;
  BSTR* FieldCaption = nullptr;
  SHORT* Field_Number2 = nullptr;
  BSTR* FieldCaption2 = nullptr;
  BSTR* SearchFormCaption = nullptr;
  const VARIANT* objDataSource = nullptr;
};

// The object a data-source variant holds, as a plain object reference (no
// reference added); null when it holds none, which binding then rejects.
IUnknown* object_in(const VARIANT& v);

// The text a by-reference text argument holds; empty for a null reference.
inline std::u16string_view text_of(const BSTR* p) { return p ? view(*p) : std::u16string_view(); }

class Tessivar final : public Dispatch<Tessivar, _Tessivar, ISupportErrorInfo, ITessivarFilter> {
 public:
  Tessivar() = default;

  HRESULT get_Found1(VARIANT_BOOL* result) override;
  HRESULT put_Found1(VARIANT_BOOL value) override;

  HRESULT SearchOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption, BSTR* SearchFormCaption,
                    VARIANT objDataSource, VARIANT* result) override;
  HRESULT SearchTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption, SHORT* Field_Number2,
                    BSTR* FieldCaption2, BSTR* SearchFormCaption, VARIANT objDataSource,
                    VARIANT* result) override;
  HRESULT SearchKeywordOne(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number, BSTR* FieldCaption,
                           BSTR* SearchFormCaption, VARIANT objDataSource, VARIANT* result) override;
  HRESULT SearchKeywordTwo(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number, BSTR* FieldCaption,
                           SHORT* Field_Number2, BSTR* FieldCaption2, BSTR* SearchFormCaption,
                           VARIANT objDataSource, VARIANT* result) override;
  HRESULT SearchKeywordProgressiveOne(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                      BSTR* FieldCaption, BSTR* SearchFormCaption, VARIANT objDataSource,
                                      VARIANT* result) override;
  HRESULT SearchKeywordProgressiveTwo(BSTR* objDataField, BSTR* SearchString, SHORT* Field_Number,
                                      BSTR* FieldCaption, SHORT* Field_Number2, BSTR* FieldCaption2,
                                      BSTR* SearchFormCaption, VARIANT objDataSource,
                                      VARIANT* result) override;
  HRESULT SearchProgressiveOne(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                               BSTR* SearchFormCaption, VARIANT objDataSource, VARIANT* result) override;
  HRESULT SearchProgressiveTwo(BSTR* objDataField, SHORT* Field_Number, BSTR* FieldCaption,
                               SHORT* Field_Number2, BSTR* FieldCaption2, BSTR* SearchFormCaption,
                               VARIANT objDataSource, VARIANT* result) override;

  HRESULT get_TextField(BSTR* result) override;
  HRESULT AddNew() override;
  HRESULT Update() override;
  HRESULT CancelUpdate() override;
  HRESULT MoveNext() override;
  HRESULT MovePrevious() override;
  HRESULT MoveFirst() override;
  HRESULT MoveLast() override;
  HRESULT Find1(BSTR* SearchString, BSTR* objDataField, VARIANT objDataSource, VARIANT_BOOL* result) override;
  HRESULT get_EOF(VARIANT_BOOL* result) override;
  HRESULT get_BOF(VARIANT_BOOL* result) override;

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  HRESULT get_FilterAsYouType(VARIANT_BOOL* result) override;
  HRESULT put_FilterAsYouType(VARIANT_BOOL value) override;

 private:
  friend class ComObject<Tessivar, _Tessivar, ISupportErrorInfo, ITessivarFilter>;
  ~Tessivar() override;

  // The frame every search runs (search.cpp). Always returns S_OK with an
  // Empty *result, but off the owner thread.
  HRESULT search(const SearchKind& kind, const SearchArgs& args, VARIANT* result);
  // Steps 2 to 11 of a search; a failure returns its HRESULT with the
  // thread's error information describing it, for the error box.
  HRESULT run_search(const SearchKind& kind, const SearchArgs& args);
  // A new recordset from the registry, made the cursor (the previous one is
  // released, not closed), and bound to the object `source` holds.
  HRESULT replace_cursor();
  HRESULT bind_cursor(const VARIANT& source);
  // E_POINTER-free access to the cursor: runtime error 91 when there is none.
  HRESULT cursor(_Recordset** rs);
  // The criterion that finds `value` in the field named `field` of the
  // cursor: a name in brackets is the caller's bracketing unless a field has
  // exactly that name. `compared`, when given, receives the name of the
  // field the criterion compares.
  Bstr criterion(std::u16string_view field, std::u16string_view value, std::u16string* compared = nullptr);

  VARIANT_BOOL Found1_ = VARIANT_FALSE;
  bool FilterAsYouType_ = false;
  ComPtr<_Recordset> RS_;
};

// The search error box's fixed texts.
inline constexpr std::u16string_view kSearchErrorPrompt = u"Only use Letters in Searchable Fields";
inline constexpr std::u16string_view kSearchErrorTitle = u"Search Error";
inline constexpr std::u16string_view kSearchErrorHelpFile = u"DEMO.HLP";
inline constexpr std::int32_t kSearchErrorHelpContext = 1000;

}  // namespace tsv::engine
