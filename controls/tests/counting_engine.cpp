// A stand-in for the engine library, registered under the engine's class
// identifier in its own test's registry: it counts its live objects and, at
// each call, records what the control handed over and how many engines were
// alive when the search began. Find1 reports Found1 from the value looked
// for ("yes" -1, "no" 0, a number that number), as the test arranges.
#include <cstdlib>
#include <string>
#include <vector>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/server.h"
#include "tessivar/automation/variant.h"
#include "tessivar/engine/tessivar.h"

namespace {

// Stands in for the engine class, so that a test can see what a control calls and how long it
// keeps its engines. Constructing a CountingEngine raises g_live and destroying it lowers the
// count. SearchOne, SearchKeywordOne and SearchProgressiveOne go through record, while Find1 fills
// its own entry; both append to g_calls. The exported C functions at the end read these globals,
// which all engines of the loaded library share.
int g_live = 0;

// Holds converted copies of the arguments, so an entry stays readable after the caller has freed
// its strings.
struct CallRecord {
  std::string method;
  int live_engines = 0;
  std::string field, keyword, caption, title;
  int number = 0;
  VARTYPE source_type = VT_EMPTY;
};
std::vector<CallRecord> g_calls;

std::string text(BSTR* b) { return b ? tsv::to_utf8(tsv::view(*b)) : "<none>"; }

class CountingEngine final : public tsv::ComObject<CountingEngine, _Tessivar> {
 public:
  CountingEngine() { ++g_live; }

  HRESULT GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  // GetTypeInfoCount answers 0 to match this. Names and Invoke are refused too, so the engine can
  // be used only through its _Tessivar methods, not late-bound.
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT get_Found1(VARIANT_BOOL* result) override {
    *result = found_;
    return S_OK;
  }
  // Keeps the value as given, without reducing it to true or false, and get_Found1 returns it
  // unchanged.
  HRESULT put_Found1(VARIANT_BOOL value) override {
    found_ = value;
    return S_OK;
  }
  HRESULT SearchOne(BSTR* f, SHORT* n, BSTR* c, BSTR* t, VARIANT s, VARIANT* r) override {
    return record("SearchOne", f, nullptr, n, c, t, s, r);
  }
  // The methods that return E_NOTIMPL add no entry, so a control that calls one sees a failure and
  // the call count stays the same.
  HRESULT SearchTwo(BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*) override { return E_NOTIMPL; }
  HRESULT SearchKeywordOne(BSTR* f, BSTR* k, SHORT* n, BSTR* c, BSTR* t, VARIANT s, VARIANT* r) override {
    return record("SearchKeywordOne", f, k, n, c, t, s, r);
  }
  HRESULT SearchKeywordTwo(BSTR*, BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT SearchKeywordProgressiveOne(BSTR*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT SearchKeywordProgressiveTwo(BSTR*, BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT SearchProgressiveOne(BSTR* f, SHORT* n, BSTR* c, BSTR* t, VARIANT s, VARIANT* r) override {
    return record("SearchProgressiveOne", f, nullptr, n, c, t, s, r);
  }
  HRESULT SearchProgressiveTwo(BSTR*, SHORT*, BSTR*, SHORT*, BSTR*, BSTR*, VARIANT, VARIANT*) override {
    return E_NOTIMPL;
  }
  HRESULT get_TextField(BSTR*) override { return E_NOTIMPL; }
  HRESULT AddNew() override { return E_NOTIMPL; }
  HRESULT Update() override { return E_NOTIMPL; }
  HRESULT CancelUpdate() override { return E_NOTIMPL; }
  HRESULT MoveNext() override { return E_NOTIMPL; }
  HRESULT MovePrevious() override { return E_NOTIMPL; }
  HRESULT MoveFirst() override { return E_NOTIMPL; }
  HRESULT MoveLast() override { return E_NOTIMPL; }
  HRESULT Find1(BSTR* value, BSTR* field, VARIANT s, VARIANT_BOOL* result) override {
    CallRecord r;
    r.method = "Find1";
    r.live_engines = g_live;
    r.keyword = text(value);
    r.field = text(field);
    r.source_type = s.vt;
    // Recorded before the outcome is decided, so a Find1 that is made to fail is listed as well.
    g_calls.push_back(r);
    const std::string v = r.keyword;
    // Other text goes through atoi: "2" stores 2, which is neither VARIANT_TRUE nor VARIANT_FALSE,
    // and text without a leading number, "fail" included, stores 0. The result argument is always
    // false, so the outcome reaches the control only through Found1.
    found_ = v == "yes" ? VARIANT_TRUE : v == "no" ? VARIANT_FALSE : static_cast<VARIANT_BOOL>(std::atoi(v.c_str()));
    *result = VARIANT_FALSE;
    return v == "fail" ? tsv::runtime_error(5) : S_OK;
  }
  HRESULT get_EOF(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_BOF(VARIANT_BOOL*) override { return E_NOTIMPL; }

 private:
  friend class tsv::ComObject<CountingEngine, _Tessivar>;
  // Runs only when the object is really destroyed, so a reference that a control still holds shows
  // in g_live. Being private, it can be reached only by this class and its friend ComObject.
  ~CountingEngine() override { --g_live; }

  HRESULT record(const char* method, BSTR* f, BSTR* k, SHORT* n, BSTR* c, BSTR* t, const VARIANT& s, VARIANT* r) {
    CallRecord rec;
    rec.method = method;
    // Counts the engine being called too: 1 means it is alone, 2 that another one is still alive.
    rec.live_engines = g_live;
    rec.field = text(f);
    rec.keyword = k ? text(k) : "<none>";
    // -999 marks a missing number, since 0 could be a real one.
    rec.number = n ? *n : -999;
    rec.caption = text(c);
    rec.title = text(t);
    rec.source_type = s.vt;
    g_calls.push_back(rec);
    // Sets the result to VT_EMPTY without releasing what it held, so r must not be null or own
    // anything.
    VariantInit(r);
    return S_OK;
  }

  VARIANT_BOOL found_ = VARIANT_FALSE;
};

constexpr tsv::ServerClass kClasses[] = {{
    .clsid = tsv::engine::CLSID_Tessivar,
    .create = &tsv::create_instance<CountingEngine>,
}};
constexpr tsv::ServerModule kModule = {.classes = kClasses};

}  // namespace

// Registered under the engine's identifiers, without a type library.
const tsv::LibraryDesc& tsv::this_library() {
  // The class identifier must be the one in kClasses: this entry describes the class, and that one
  // says how to create it.
  static const tsv::LibraryDesc lib{
      .coclasses = {{.name = u"Tessivar",
                     .clsid = tsv::engine::CLSID_Tessivar,
                     .progid = tsv::engine::kProgId,
                     .flags = tsv::creatable}},
  };
  return lib;
}

TSV_SERVER_ENTRY_POINTS(kModule)

// For the test, which opens this library itself.
extern "C" __attribute__((visibility("default"))) int counting_engine_live() { return g_live; }
extern "C" __attribute__((visibility("default"))) int counting_engine_calls() {
  return static_cast<int>(g_calls.size());
}
// Call i as "method live field|keyword|number|caption|title|source type".
extern "C" __attribute__((visibility("default"))) const char* counting_engine_call(int i) {
  // Static, so the returned pointer stays valid after the return, but only until the next call
  // overwrites the text.
  static std::string out;
  // at() throws for an index outside the list, so i must lie between 0 and counting_engine_calls()
  // - 1.
  const CallRecord& r = g_calls.at(static_cast<std::size_t>(i));
  // A Find1 for "yes" in a field Active, with one engine alive and a VT_DISPATCH source, reads
  // "Find1 1 Active|yes|0|||9".
  out = r.method + " " + std::to_string(r.live_engines) + " " + r.field + "|" + r.keyword + "|" +
        std::to_string(r.number) + "|" + r.caption + "|" + r.title + "|" + std::to_string(r.source_type);
  return out.c_str();
}
// Leaves g_live alone, because engines still alive will lower it when they go.
extern "C" __attribute__((visibility("default"))) void counting_engine_reset() { g_calls.clear(); }
