// A host application built against an installed copy of the kit, as a
// developer who has only the installed tree would write it: it registers the
// data library (and the engine, when it is installed) in the registry that
// TESSIVAR_REGISTRY names, walks a recordset created by programmatic
// identifier over a memory data source, finds records with the engine bound
// early through _Tessivar, opens the kit's help as an error box does, and
// creates an object of its own server, built with the installed server
// helpers. It prints what it saw and exits non-zero on the first thing that
// is not as expected.
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/data.h"
#ifdef TESSIVAR_ENGINE_LIBRARY
#include "tessivar/engine/tessivar.h"
#endif
#ifdef TESSIVAR_FORMS
#include "tessivar/forms/help.h"
#endif
#ifdef GREETER_LIBRARY
#include "greeter.h"
#endif

namespace {

bool check(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "host: %s failed (0x%08x): %s\n", what, static_cast<unsigned>(hr),
               tsv::to_utf8(tsv::error_description(hr)).c_str());
  return false;
}

bool expect(bool condition, const std::string& what) {
  if (!condition) std::fprintf(stderr, "host: expected %s\n", what.c_str());
  return condition;
}

// Runs a library's self-registration, as an installer does.
bool register_library(const char* path) {
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "host: cannot load %s: %s\n", path, dlerror());
    return false;
  }
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
  bool ok = expect(entry != nullptr, std::string(path) + " to export DllRegisterServer") &&
            check(entry(), "DllRegisterServer");
  dlclose(library);
  if (ok) std::printf("registered %s\n", path);
  return ok;
}

// The current record's field `name` as text.
bool field_text(_Recordset* recordset, std::u16string_view name, std::string& out) {
  tsv::ComPtr<Fields> fields;
  tsv::ComPtr<Field> field;
  tsv::Variant value;
  if (!check(recordset->get_Fields(fields.put()), "Fields") ||
      !check(fields->get_Item(tsv::Variant(name).get(), field.put()), "Fields.Item") ||
      !check(field->get_Value(value.put()), "Field.Value"))
    return false;
  std::u16string text;
  if (!check(tsv::variant_to_text(value.get(), text), "converting a value to text")) return false;
  out = tsv::to_utf8(text);
  return true;
}

// Every value of `name` from the first record to the last.
bool walk(_Recordset* recordset, std::u16string_view name, std::vector<std::string>& out) {
  if (!check(recordset->MoveFirst(), "MoveFirst")) return false;
  for (;;) {
    VARIANT_BOOL eof = VARIANT_FALSE;
    if (!check(recordset->get_EOF(&eof), "EOF")) return false;
    if (eof == VARIANT_TRUE) return true;
    std::string text;
    if (!field_text(recordset, name, text)) return false;
    out.push_back(text);
    if (!check(recordset->MoveNext(), "MoveNext")) return false;
  }
}

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ", ") + v;
  return out;
}

#ifdef TESSIVAR_ENGINE_LIBRARY
// Finds `value` in `field` with the engine; `found` is Find1's outcome.
bool find1(_Tessivar* engine, IUnknown* source, std::u16string_view value, std::u16string_view field,
           bool& found) {
  tsv::Bstr search(value), data_field(field);
  BSTR search_raw = search.get(), field_raw = data_field.get();
  VARIANT_BOOL result = VARIANT_FALSE;
  if (!check(engine->Find1(&search_raw, &field_raw, tsv::Variant::unknown(source).get(), &result), "Find1"))
    return false;
  VARIANT_BOOL stored = VARIANT_FALSE;
  if (!check(engine->get_Found1(&stored), "Found1") || !expect(stored == result, "Found1 to hold Find1's outcome"))
    return false;
  found = result == VARIANT_TRUE;
  return true;
}

bool use_engine(IUnknown* source, _Recordset* host_recordset) {
  if (!register_library(TESSIVAR_ENGINE_LIBRARY)) return false;
  tsv::ComPtr<_Tessivar> engine;
  if (!check(CoCreateInstance(tsv::engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER, tsv::iid_of<_Tessivar>(),
                              engine.put_void()),
             "creating the engine by CLSID_Tessivar"))
    return false;
  bool found = false;
  std::string name;
  // The engine's cursor shares the data source's current record, so the
  // host's own recordset stands on what the engine found.
  if (!find1(engine.get(), source, u"bergen", u"City", found) || !expect(found, "Find1 to find Bergen") ||
      !field_text(host_recordset, u"Name", name) || !expect(name == "Bo", "the found record to be Bo's, not " + name))
    return false;
  std::printf("Find1 City = bergen: found, current record %s\n", name.c_str());
  if (!find1(engine.get(), source, u"Lima", u"City", found) || !expect(!found, "Find1 not to find Lima"))
    return false;
  std::printf("Find1 City = Lima: not found\n");
  return true;
}
#endif

#ifdef TESSIVAR_FORMS
// The forms runtime finds the kit's help files beside itself.
bool open_help() {
  auto help = tsv::forms::HelpFile::open_kit(u"DEMO.HLP");
  if (!help) {
    std::fprintf(stderr, "host: %s\n", help.error().message.c_str());
    return false;
  }
  if (!expect(help->topic(1000) != nullptr, "DEMO.HLP to hold topic 1000")) return false;
  std::printf("help DEMO.HLP: %zu topics\n", help->topics().size());
  return true;
}
#endif

#ifdef GREETER_LIBRARY
// The host's own server: registered, created by programmatic identifier,
// called, released and unloaded.
bool use_greeter() {
  if (!register_library(GREETER_LIBRARY)) return false;
  CLSID clsid{};
  tsv::ComPtr<IGreeter> greeter;
  LONG answer = 0;
  if (!check(CLSIDFromProgID(u"TessivarHost.Greeter", &clsid), "CLSIDFromProgID(TessivarHost.Greeter)") ||
      !check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tsv::iid_of<IGreeter>(), greeter.put_void()),
             "creating the greeter") ||
      !check(greeter->Answer(&answer), "Answer") || !expect(answer == 42, "the greeter's answer 42"))
    return false;
  std::printf("greeter: %d\n", static_cast<int>(answer));
  return true;
}
#endif

bool run() {
  if (!register_library(TESSIVAR_DATA_LIBRARY)) return false;

  using tsv::data::Column;
  using tsv::data::FieldType;
  using tsv::data::Value;
  tsv::ComPtr<IRowSource> source = tsv::data::memory_data_source(
      {Column{u"Name", FieldType::text}, Column{u"City", FieldType::text}},
      {{Value{u"Ada"}, Value{u"Oslo"}}, {Value{u"Bo"}, Value{u"Bergen"}}, {Value{u"Cy"}, Value{u"Paris"}}});
  if (!expect(source != nullptr, "a memory data source")) return false;

  CLSID clsid{};
  tsv::ComPtr<_Recordset> recordset;
  if (!check(CLSIDFromProgID(tsv::data::kRecordsetProgId, &clsid), "CLSIDFromProgID(TessivarData.Recordset)") ||
      !check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, tsv::iid_of<_Recordset>(), recordset.put_void()),
             "creating the recordset") ||
      !check(recordset->putref_DataSource(source.get()), "DataSource"))
    return false;

  std::vector<std::string> names;
  if (!walk(recordset.get(), u"Name", names)) return false;
  if (!expect(joined(names) == "Ada, Bo, Cy", "the records Ada, Bo, Cy, not " + joined(names))) return false;
  std::printf("walked %zu records: %s\n", names.size(), joined(names).c_str());

#ifdef TESSIVAR_ENGINE_LIBRARY
  if (!use_engine(source.get(), recordset.get())) return false;
#else
  std::printf("no engine installed\n");
#endif
#ifdef TESSIVAR_FORMS
  if (!open_help()) return false;
#endif
#ifdef GREETER_LIBRARY
  if (!use_greeter()) return false;
#endif
  return check(recordset->Close(), "Close");
}

}  // namespace

int main() {
  if (!check(CoInitialize(nullptr), "CoInitialize")) return 1;
  bool ok = run();
  CoFreeUnusedLibraries();
  CoUninitialize();
  std::printf("%s\n", ok ? "host: ok" : "host: FAILED");
  return ok ? 0 : 1;
}
