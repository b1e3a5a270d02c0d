// RecordsetObject: the class Recordset, a cursor over an IRowSource.
//
// The current record is the data source's, shared with every recordset bound
// to it; what is this recordset's own is its binding and its pending edit
// (EditMode 1 or 2 with the changed field values). Fields and Field objects
// live inside the recordset and share its reference count, so walking the
// records allocates nothing but the values read.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "cursor.h"
#include "recordset_part.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/object.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/data/source.h"

namespace tsv::data {

class RecordsetObject;

class FieldObject final : public RecordsetPart<RecordsetObject, Field> {
 public:
  FieldObject(RecordsetObject* owner, LONG index) : RecordsetPart(owner), index_(index) {}
  HRESULT get_Name(BSTR* name) override;
  HRESULT get_Value(VARIANT* value) override;
  HRESULT put_Value(VARIANT value) override;
  HRESULT get_Type(LONG* type) override;

 private:
  LONG index_;
};

class FieldsObject final : public RecordsetPart<RecordsetObject, Fields> {
 public:
  explicit FieldsObject(RecordsetObject* owner) : RecordsetPart(owner) {}
  HRESULT get_Count(LONG* count) override;
  HRESULT get_Item(VARIANT index, Field** field) override;
};

class RecordsetObject final : public Dispatch<RecordsetObject, _Recordset, ISupportErrorInfo> {
 public:
  RecordsetObject() = default;

  HRESULT get_DataSource(IUnknown** source) override;
  HRESULT putref_DataSource(IUnknown* source) override;
  HRESULT get_State(LONG* state) override;
  HRESULT MoveFirst() override;
  HRESULT MoveNext() override;
  HRESULT MovePrevious() override;
  HRESULT MoveLast() override;
  HRESULT get_EOF(VARIANT_BOOL* eof) override;
  HRESULT get_BOF(VARIANT_BOOL* bof) override;
  HRESULT get_Fields(Fields** fields) override;
  HRESULT Find(BSTR Criteria, LONG SkipRecords, LONG SearchDirection, VARIANT Start) override;
  HRESULT AddNew(VARIANT FieldList, VARIANT Values) override;
  HRESULT Update(VARIANT Fields, VARIANT Values) override;
  HRESULT CancelUpdate() override;
  HRESULT get_EditMode(LONG* mode) override;
  HRESULT get_Bookmark(VARIANT* bookmark) override;
  HRESULT put_Bookmark(VARIANT bookmark) override;
  HRESULT get_RecordCount(LONG* count) override;
  HRESULT Close() override;

  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

  // Used by the Fields and Field objects inside this recordset.
  HRESULT field_count(LONG* count);
  HRESULT field_at(LONG index, Field** field);
  HRESULT item_index(const VARIANT& index, LONG* i);
  HRESULT field_info(LONG index, BSTR* name, LONG* type);
  HRESULT field_value(LONG index, VARIANT* value);
  HRESULT set_field_value(LONG index, const VARIANT& value);

 private:
  friend class ComObject<RecordsetObject, _Recordset, ISupportErrorInfo>;
  friend class Dispatch<RecordsetObject, _Recordset, ISupportErrorInfo>;
  ~RecordsetObject() override = default;

  bool open() const { return static_cast<bool>(source_); }
  HRESULT require_open();
  // The cursor of the binding, held by the caller for the call: a host told
  // of a move may rebind or close this recordset meanwhile.
  std::shared_ptr<Cursor> cursor() const { return cursor_; }
  HRESULT move_to_end(int direction, const char* which);
  HRESULT move_step(int direction);
  // Saves a pending edit, as a move does first; S_OK when none is pending.
  HRESULT save_pending();
  // Resolves an optional field argument (position or name) to a position.
  HRESULT field_index(const VARIANT& which, LONG* index);
  void drop_pending();

  ComPtr<IUnknown> bound_;
  ComPtr<IRowSource> source_;
  std::shared_ptr<Cursor> cursor_;
  LONG fields_ = 0;
  LONG mode_ = 0;  // EditMode
  Place edit_at_;  // the record being edited (EditMode 1)
  std::vector<std::pair<LONG, Variant>> pending_;
  FieldsObject fields_object_{this};
  std::vector<std::unique_ptr<FieldObject>> field_objects_;
};

}  // namespace tsv::data
