// The recordset's automation interfaces and the data-source interface
// through which a recordset obtains its records.
//
// Interfaces are abstract classes in slot order (pure virtuals only, no
// virtual destructor); slots are only ever appended, and a test pins them.
// Every member returns an HRESULT and, on failure, sets error information
// with a description the user can act on; a value comes back through the last
// out-parameter. Failures of the recordset are runtime errors (0x800A0000 |
// number): 3001 wrong or conflicting arguments and unusable criteria, 3021
// no current record, 3251 not supported, 3265 no such field, 3640 a write the
// store refused (nothing changed), 3704 not open, 3709 the source could not
// be opened or read. Objects are apartment-threaded: call them on the thread that
// created them.
#pragma once

#include "tessivar/automation/guid.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/automation/variant.h"

// Told when the shared current record of a row source moves.
struct IRowPositionSink : IUnknown {
  // `position` is the new current row (from 0), -1 before the first record or
  // -2 past the last. The return value is ignored.
  virtual HRESULT PositionChanged(LONG position) = 0;
};
TSV_DECLARE_IID(IRowPositionSink, IUnknown, "{42B72F9E-B45E-41D5-9DC6-DDDF1341F7CA}");

// A data source: records in one stable order, a current record that every
// recordset bound to it shares, and writes that go through to its store.
// This is what a host passes to a recordset as its DataSource.
struct IRowSource : IUnknown {
  // Number of fields of each record.
  virtual HRESULT GetFieldCount(LONG* count) = 0;
  // Name and type code (Field.Type) of field `index`, from 0; on failure
  // *name is null.
  virtual HRESULT GetFieldInfo(LONG index, BSTR* name, LONG* type) = 0;
  // Position of the field named `name` without regard to letter case; -1
  // (and S_FALSE) when there is none.
  virtual HRESULT FindField(BSTR name, LONG* index) = 0;
  virtual HRESULT GetRecordCount(LONG* count) = 0;
  // The value of field `field` of record `row` (database Null is VT_NULL).
  // *value must be initialised; it is cleared first.
  virtual HRESULT GetValue(LONG row, LONG field, VARIANT* value) = 0;
  // The shared current record: a row from 0, -1 before the first, -2 past the last.
  virtual HRESULT GetPosition(LONG* position) = 0;
  // Moves the shared current record and notifies the sinks when it changed.
  virtual HRESULT SetPosition(LONG position) = 0;
  // First record from `start` stepping by `direction` (1 or -1) that satisfies
  // `criterion`; *row is -1 when none does. Fails without a result on a
  // criterion that cannot be parsed or names an unknown field.
  virtual HRESULT FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) = 0;
  // Inserts a record with `count` field values (fields[i] gets values[i]) in
  // one transaction; *row is its new row number. On failure nothing changed.
  virtual HRESULT InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) = 0;
  // Writes `count` field values of record `row` back to the store in one
  // transaction. On failure nothing changed.
  virtual HRESULT UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) = 0;
  // Subscribes `sink` to position changes; *cookie identifies the subscription.
  virtual HRESULT Advise(IRowPositionSink* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};
TSV_DECLARE_IID(IRowSource, IUnknown, "{A383488A-80C9-488F-9FC9-E30451DD873E}");

// Direct reading of a data source's stored texts, for a walk that reads one
// field of many records (a search filling its list). A data source may offer
// it beside IRowSource; a walk without it reads each value through the
// recordset.
struct IRowTextAccess : IUnknown {
  // Views of field `field` of records first .. first + count - 1: texts[i]
  // points at the text of record first + i and lengths[i] is its length in
  // UTF-16 units; lengths[i] is -1 for a Null and -2 for a value not stored
  // as text (a number or date: read it with IRowSource::GetValue), and
  // texts[i] is null then. The views stay valid, and may be read on any
  // thread, while the source lives and no record is added or changed. Fails
  // without writing anything on a range or field that does not exist.
  virtual HRESULT GetTexts(LONG field, LONG first, LONG count, const OLECHAR** texts, LONG* lengths) = 0;
};
TSV_DECLARE_IID(IRowTextAccess, IUnknown, "{0E6C2B8D-57A4-4F3B-8C1E-9B2D7A41F605}");

// Receives what IRowColumnReader reads: runs of consecutive records, the
// one or two fields read of each.
struct IRowBlockSink : IUnknown {
  // `count` records of slice `slice`, in record order within it. For the
  // i-th record, texts1[i]/lengths1[i] is its first field read as
  // IRowTextAccess gives it (lengths -1 for a Null, -2 for a value not
  // stored as text, which values1[i] then holds; values1[i] is VT_EMPTY
  // otherwise); texts2, lengths2 and values2 the second field, or null when
  // only one is read. Views and variants are valid during the call only.
  // Called on any thread, never twice at once for one slice; a failure ends
  // the read, and ReadColumns returns it.
  virtual HRESULT Block(LONG slice, LONG count, const OLECHAR* const* texts1, const LONG* lengths1,
                        const VARIANT* values1, const OLECHAR* const* texts2, const LONG* lengths2,
                        const VARIANT* values2) = 0;
  // Called on the thread that called ReadColumns, in slice order, once slice
  // `slice` and every one before it were handed over whole. S_FALSE stops
  // the read: no later slice is handed over.
  virtual HRESULT SliceDone(LONG slice) = 0;
};
TSV_DECLARE_IID(IRowBlockSink, IUnknown, "{8D6F3A21-4C7B-4E2A-B5D9-3E1F0C7A9B64}");

// Reading one or two fields of every record from the current one on, for a
// walk that lists them: a data source may offer it beside IRowSource, and
// reads as fast as it can, a keyed table in slices on connections of its own
// at once, all of one state of the table. A walk without it reads each value
// through the recordset.
struct IRowColumnReader : IUnknown {
  // Reads field `field1` and, unless it is -1, `field2` of the records from
  // the current one to the last, handing them to `sink`. *records is how
  // many were handed over in finished slices; S_OK when every record was,
  // S_FALSE when the sink stopped the read. The current record does not
  // move. Fails on a field that does not exist, with no current record, or
  // when the source cannot be read.
  virtual HRESULT ReadColumns(LONG field1, LONG field2, IRowBlockSink* sink, LONG* records) = 0;
};
TSV_DECLARE_IID(IRowColumnReader, IUnknown, "{2B9E74C0-61A8-4D3F-9C52-7A0E8D16F3B9}");

// One field of the current record.
struct Field : IDispatch {
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The value of this field of the current record (of the pending edit while
  // one is in progress). Fails with "no current record" at BOF or EOF.
  virtual HRESULT get_Value(VARIANT* value) = 0;
  // Changes the value: on a current record starts an edit (EditMode 1); in
  // add mode sets the new record's value. Nothing is written before Update.
  virtual HRESULT put_Value(VARIANT value) = 0;
  // Field type code (2 small integer, 3 integer, 5 double, 7 date,
  // 11 Boolean, 20 big integer, 131 numeric, 202 text).
  virtual HRESULT get_Type(LONG* type) = 0;
};
TSV_DECLARE_IID(Field, IDispatch, "{C9742D4F-6F88-4D11-B101-5125316CD5CE}");

// The fields of a recordset.
struct Fields : IDispatch {
  virtual HRESULT get_Count(LONG* count) = 0;
  // The field at a 16- or 32-bit position from 0, or the field whose name
  // equals a text without regard to letter case. Fails with error 3265
  // when there is no such field; *field is then null.
  virtual HRESULT get_Item(VARIANT index, Field** field) = 0;
};
TSV_DECLARE_IID(Fields, IDispatch, "{380EB700-23FD-4E6D-9A3B-0DD755A97B56}");

// A cursor over a data source (dual interface of the class Recordset).
struct _Recordset : IDispatch {
  // The object set as DataSource (as set, an added reference), or null.
  virtual HRESULT get_DataSource(IUnknown** source) = 0;
  // Binds to `source`, which must offer IRowSource; fails on null or on an
  // object that is no data source, leaving the recordset as it was.
  virtual HRESULT putref_DataSource(IUnknown* source) = 0;
  // 0 closed, 1 open.
  virtual HRESULT get_State(LONG* state) = 0;
  // MoveFirst and MoveLast fail on a recordset without records; MoveNext
  // past the end and MovePrevious before the start fail with "no current
  // record". A pending edit is saved first, as Update would.
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveNext() = 0;
  virtual HRESULT MovePrevious() = 0;
  virtual HRESULT MoveLast() = 0;
  virtual HRESULT get_EOF(VARIANT_BOOL* eof) = 0;
  virtual HRESULT get_BOF(VARIANT_BOOL* bof) = 0;
  virtual HRESULT get_Fields(Fields** fields) = 0;
  // Searches from the current record (or the bookmark `Start`), after
  // skipping `SkipRecords`, forward (1) or backward (-1); stops on the first
  // record that satisfies `Criteria`, or leaves EOF (forward) or BOF
  // (backward) when none does. Before the first record a forward search
  // starts at the first, past the last a backward one at the last; the other
  // two fail with "no current record". A criterion that cannot be parsed
  // (error 3001, quoting it) or names an unknown field (3265, naming it)
  // fails before anything changes; a pending edit is then saved first.
  virtual HRESULT Find(BSTR Criteria, LONG SkipRecords, LONG SearchDirection, VARIANT Start) = 0;
  // Starts a new blank record (EditMode 2). With a field and a value (not the
  // missing-argument marker) the record is set and saved at once.
  virtual HRESULT AddNew(VARIANT FieldList, VARIANT Values) = 0;
  // Saves the pending edit or new record (after applying a field and value
  // when given). On failure the edit stays pending and nothing was written.
  virtual HRESULT Update(VARIANT Fields, VARIANT Values) = 0;
  // Abandons the pending edit or new record.
  virtual HRESULT CancelUpdate() = 0;
  // 0 none, 1 edit in progress, 2 new record being added, 4 deleted.
  virtual HRESULT get_EditMode(LONG* mode) = 0;
  // A bookmark is the record's row number (VT_I4); setting one moves there.
  virtual HRESULT get_Bookmark(VARIANT* bookmark) = 0;
  virtual HRESULT put_Bookmark(VARIANT bookmark) = 0;
  virtual HRESULT get_RecordCount(LONG* count) = 0;
  // Unbinds; fails on a recordset that is not open.
  virtual HRESULT Close() = 0;
};
TSV_DECLARE_IID(_Recordset, IDispatch, "{6021A681-1E36-4922-AD47-AEE4C5D77FB7}");

namespace tsv::data {
// The class Recordset and its type library.
inline constexpr CLSID CLSID_Recordset = tsv::make_guid("{ED27CBF6-C4D9-41FA-9FA6-D23C8991C69F}");
inline constexpr GUID LIBID_TessivarData = tsv::make_guid("{EFFC8962-AAA3-436E-A20D-ADB833C9846A}");
inline constexpr const char16_t* kRecordsetProgId = u"TessivarData.Recordset";
}  // namespace tsv::data
