// Cursor: what a recordset moves, reads and writes through. A source of this
// library on the recordset's own thread is moved by place, so that a keyed
// table need not count its records for a move or a find; any other
// IRowSource by row number, through its interface. Both report failures as
// automation errors with error information. Private to the COM layer.
#pragma once

#include <memory>
#include <optional>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/data/source.h"

namespace tsv::data {

class Cursor {
 public:
  using Where = Source::Where;
  virtual ~Cursor() = default;

  // Where the shared current record stands; `at` is set when on a record.
  virtual HRESULT where(Where* where, Place* at) = 0;
  virtual HRESULT empty(bool* empty) = 0;
  // The first (1) or last (-1) record; none when there are no records.
  virtual HRESULT end(int direction, std::optional<Place>* at) = 0;
  // The record after (1) or before (-1) `from`; none past either end.
  virtual HRESULT step(const Place& from, int direction, std::optional<Place>* at) = 0;
  // Moves the shared current record (telling its observers).
  virtual HRESULT move(Where where, const Place& at) = 0;
  // Field `field` of the record at `at`.
  virtual HRESULT value(const Place& at, LONG field, VARIANT* value) = 0;
  virtual HRESULT record_count(LONG* count) = 0;
  // The bookmark of the record at `at` (its row number), and the record of a
  // bookmark (fails, invalid argument, on a row that is no record).
  virtual HRESULT bookmark(const Place& at, LONG* row) = 0;
  virtual HRESULT at_bookmark(LONG row, Place* at) = 0;
  // Fails on a criterion that cannot be used, before anything changes.
  virtual HRESULT check_criterion(BSTR criterion) = 0;
  // The first record from `from` (itself included) stepping by `direction`
  // that satisfies `criterion`; none when no record does.
  virtual HRESULT find(BSTR criterion, const Place& from, int direction, std::optional<Place>* found) = 0;
  virtual HRESULT insert(LONG count, const LONG* fields, const VARIANT* values, Place* at) = 0;
  virtual HRESULT update(const Place& at, LONG count, const LONG* fields, const VARIANT* values) = 0;
};

// A cursor over `rows`: by place when `direct` (the Source behind it, owned
// by the calling thread) is given, else through the interface.
std::shared_ptr<Cursor> make_cursor(ComPtr<IRowSource> rows, Source* direct);

}  // namespace tsv::data
