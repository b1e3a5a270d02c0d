// A test server registered in place of the class Recordset: each object
// wraps a real recordset and counts what the engine does with it, so tests
// can tell a release from a close.
#include <atomic>

#include "tessivar/automation/server.h"
#include "tessivar/data/data.h"

namespace {

// Only g_live goes down again; the other three only grow and nothing here resets them, so a test
// compares a reading taken before an action with one taken after it.
std::atomic<long> g_live{0};
std::atomic<long> g_created{0};
std::atomic<long> g_closes{0};
std::atomic<long> g_cancels{0};

// Each call goes on to inner_ with its arguments, and the inner HRESULT comes back unchanged, so
// the engine sees the behaviour of a real recordset. A recordset that is released without Close
// lowers the live count from 1 to 0 and leaves the close count as it was; that difference is what
// the counters expose.
class CountingRecordset : public tsv::ComObject<CountingRecordset, _Recordset> {
 public:
  // The inner recordset comes from the data library's own function, not from activation by CLSID,
  // because the server table below maps that CLSID to this class. It exists before the counters
  // move.
  CountingRecordset() : inner_(tsv::data::create_recordset()) {
    g_live.fetch_add(1);
    g_created.fetch_add(1);
  }

  HRESULT GetTypeInfoCount(UINT* count) override { return inner_->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return inner_->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return inner_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  // Dispatch runs on the inner object, so the counters cover calls made through the vtable.
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override {
    return inner_->Invoke(id, riid, lcid, flags, params, result, excep, arg_err);
  }
  HRESULT get_DataSource(IUnknown** source) override { return inner_->get_DataSource(source); }
  HRESULT putref_DataSource(IUnknown* source) override { return inner_->putref_DataSource(source); }
  HRESULT get_State(LONG* state) override { return inner_->get_State(state); }
  HRESULT MoveFirst() override { return inner_->MoveFirst(); }
  HRESULT MoveNext() override { return inner_->MoveNext(); }
  HRESULT MovePrevious() override { return inner_->MovePrevious(); }
  HRESULT MoveLast() override { return inner_->MoveLast(); }
  HRESULT get_EOF(VARIANT_BOOL* eof) override { return inner_->get_EOF(eof); }
  HRESULT get_BOF(VARIANT_BOOL* bof) override { return inner_->get_BOF(bof); }
  HRESULT get_Fields(Fields** fields) override { return inner_->get_Fields(fields); }
  HRESULT Find(BSTR criteria, LONG skip, LONG direction, VARIANT start) override {
    return inner_->Find(criteria, skip, direction, start);
  }
  HRESULT AddNew(VARIANT fields, VARIANT values) override { return inner_->AddNew(fields, values); }
  HRESULT Update(VARIANT fields, VARIANT values) override { return inner_->Update(fields, values); }
  HRESULT CancelUpdate() override {
    // Counted before forwarding, so a cancel that the recordset refuses is counted too.
    g_cancels.fetch_add(1);
    return inner_->CancelUpdate();
  }
  HRESULT get_EditMode(LONG* mode) override { return inner_->get_EditMode(mode); }
  HRESULT get_Bookmark(VARIANT* bookmark) override { return inner_->get_Bookmark(bookmark); }
  HRESULT put_Bookmark(VARIANT bookmark) override { return inner_->put_Bookmark(bookmark); }
  HRESULT get_RecordCount(LONG* count) override { return inner_->get_RecordCount(count); }
  HRESULT Close() override {
    // Counts calls, not successful closes: closing twice adds 2 whatever the recordset answers.
    g_closes.fetch_add(1);
    return inner_->Close();
  }

 private:
  friend class tsv::ComObject<CountingRecordset, _Recordset>;
  // Private, so outside code has to go through Release; the friend declaration gives the ComObject
  // base access. The body runs before inner_ gives up its reference.
  ~CountingRecordset() override { g_live.fetch_sub(1); }

  tsv::ComPtr<_Recordset> inner_;
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::data::CLSID_Recordset,
    .create = &tsv::create_instance<CountingRecordset>,
}};

constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

// Registered under the recordset's identifiers, without a type library.
const tsv::LibraryDesc& tsv::this_library() {
  static const tsv::LibraryDesc lib{
      .coclasses = {{.name = u"Recordset (counting)",
                     .clsid = tsv::data::CLSID_Recordset,
                     .progid = tsv::data::kRecordsetProgId,
                     .flags = tsv::creatable}},
  };
  return lib;
}

TSV_SERVER_ENTRY_POINTS(kModule)

extern "C" __attribute__((visibility("default"))) long CountingRecordsetLive() { return g_live.load(); }
// Unmangled names with default visibility let a test that loads this module find the counters with
// dlsym. Created minus live is the number destroyed: 3 created and 1 live means 2 are gone.
extern "C" __attribute__((visibility("default"))) long CountingRecordsetCreated() { return g_created.load(); }
extern "C" __attribute__((visibility("default"))) long CountingRecordsetCloses() { return g_closes.load(); }
extern "C" __attribute__((visibility("default"))) long CountingRecordsetCancels() { return g_cancels.load(); }
