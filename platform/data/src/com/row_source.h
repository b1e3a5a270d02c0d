// RowSourceObject: the COM face of a Source, which is what a host passes to a
// recordset as its data source.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "tessivar/automation/error.h"
#include "tessivar/automation/object.h"
#include "tessivar/data/interfaces.h"
#include "tessivar/data/source.h"

namespace tsv::data {

// Private interface that tells a Source of this library from a foreign
// IRowSource. Never leaves the library: it hands out a C++ pointer.
struct ISourceAccess : IUnknown {
  virtual Source* source() = 0;
  // S_OK when called on the thread that owns the source.
  virtual HRESULT check_owner() = 0;
};

// True when `object` is a source of this library owned by the calling thread.
bool same_apartment(IUnknown* object);

class RowSourceObject final : public ComObject<RowSourceObject, IRowSource, ISupportErrorInfo> {
 public:
  explicit RowSourceObject(std::unique_ptr<Source> source) : source_(std::move(source)) {}

  HRESULT GetFieldCount(LONG* count) override;
  HRESULT GetFieldInfo(LONG index, BSTR* name, LONG* type) override;
  HRESULT FindField(BSTR name, LONG* index) override;
  HRESULT GetRecordCount(LONG* count) override;
  HRESULT GetValue(LONG row, LONG field, VARIANT* value) override;
  HRESULT GetPosition(LONG* position) override;
  HRESULT SetPosition(LONG position) override;
  HRESULT FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) override;
  HRESULT InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) override;
  HRESULT UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) override;
  HRESULT Advise(IRowPositionSink* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == iid_of<IRowSource>() ? S_OK : S_FALSE;
  }

  void* query_extra(REFIID iid);
  Source& source() { return *source_; }

 private:
  friend class ComObject<RowSourceObject, IRowSource, ISupportErrorInfo>;
  ~RowSourceObject() override = default;

  Result<std::vector<Assignment>> assignments(LONG count, const LONG* fields, const VARIANT* values) const;

  struct Access final : ISourceAccess {
    RowSourceObject* owner;
    explicit Access(RowSourceObject* o) : owner(o) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return owner->AddRef(); }
    ULONG Release() override { return owner->Release(); }
    Source* source() override { return owner->source_.get(); }
    HRESULT check_owner() override { return owner->check_apartment(); }
  };
  struct ColumnAccess final : IRowColumnReader {
    RowSourceObject* owner;
    explicit ColumnAccess(RowSourceObject* o) : owner(o) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return owner->AddRef(); }
    ULONG Release() override { return owner->Release(); }
    HRESULT ReadColumns(LONG field1, LONG field2, IRowBlockSink* sink, LONG* records) override {
      return owner->read_columns(field1, field2, sink, records);
    }
  };
  struct TextAccess final : IRowTextAccess {
    RowSourceObject* owner;
    explicit TextAccess(RowSourceObject* o) : owner(o) {}
    HRESULT QueryInterface(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
    ULONG AddRef() override { return owner->AddRef(); }
    ULONG Release() override { return owner->Release(); }
    HRESULT GetTexts(LONG field, LONG first, LONG count, const OLECHAR** texts, LONG* lengths) override {
      return owner->get_texts(field, first, count, texts, lengths);
    }
  };
  HRESULT get_texts(LONG field, LONG first, LONG count, const OLECHAR** texts, LONG* lengths);
  HRESULT read_columns(LONG field1, LONG field2, IRowBlockSink* sink, LONG* records);
  // Changes to the records end the views GetTexts gave.
  void changed() { pinned_.clear(); }

  std::unique_ptr<Source> source_;
  // Texts GetTexts copied out of a paged source's pages, kept until the
  // records change (a page's texts go when it leaves the cache).
  std::deque<std::u16string> pinned_;
  Access access_{this};
  TextAccess text_access_{this};
  ColumnAccess column_access_{this};
};

// The identifier of ISourceAccess (private to this library).
inline constexpr IID IID_ISourceAccess = tsv::make_guid("{5C1B7E44-2D0A-4B8E-9E61-7F0D3A9C2B15}");

}  // namespace tsv::data
