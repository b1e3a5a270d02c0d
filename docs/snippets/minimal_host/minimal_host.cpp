// A complete host built against an installed kit: it opens a data source,
// creates the engine through the registry, finds a value without a dialog
// and prints the record the data source then stands on.
//
//   minimal_host SOURCE RECORDSOURCE FIELD VALUE
#include <cstdio>

#include "tessivar/automation/apartment.h"  // CoInitialize, CoUninitialize
#include "tessivar/automation/bstr.h"       // tsv::Bstr
#include "tessivar/automation/com_ptr.h"    // tsv::ComPtr
#include "tessivar/automation/error.h"      // tsv::error_description
#include "tessivar/automation/loader.h"     // CoCreateInstance
#include "tessivar/automation/variant.h"    // tsv::Variant, tsv::variant_to_text
#include "tessivar/data/data.h"             // tsv::data::open_data_source, create_recordset
#include "tessivar/engine/tessivar.h"       // _Tessivar, CLSID_Tessivar

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: minimal_host SOURCE RECORDSOURCE FIELD VALUE\n");
    return 2;
  }
  CoInitialize(nullptr);
  int status = 2;
  {
    auto source = tsv::data::open_data_source(argv[1], argv[2]);
    tsv::ComPtr<_Tessivar> engine;
    HRESULT hr = source.ok() ? CoCreateInstance(tsv::engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER,
                                                tsv::engine::IID__Tessivar, engine.put_void())
                             : E_FAIL;
    if (!source.ok()) {
      std::fprintf(stderr, "%s\n", source.error().message.c_str());
    } else if (FAILED(hr)) {
      std::fprintf(stderr, "%s\n", tsv::to_utf8(tsv::error_description(hr)).c_str());
    } else {
      tsv::Bstr field = tsv::Bstr::from_utf8(argv[3]), value = tsv::Bstr::from_utf8(argv[4]);
      BSTR field_ref = field.get(), value_ref = value.get();
      tsv::Variant data_source = tsv::Variant::unknown(source.value().get());
      VARIANT_BOOL found = VARIANT_FALSE;
      engine->Find1(&value_ref, &field_ref, data_source.get(), &found);

      // A recordset of the host's own on the data source stands on the
      // record the engine found.
      tsv::ComPtr<_Recordset> rs = tsv::data::create_recordset();
      rs->putref_DataSource(source.value().get());
      tsv::ComPtr<Fields> fields;
      rs->get_Fields(fields.put());
      LONG count = 0;
      fields->get_Count(&count);
      for (LONG i = 0; found == VARIANT_TRUE && i < count; ++i) {
        tsv::ComPtr<Field> f;
        tsv::Bstr name;
        tsv::Variant v;
        fields->get_Item(tsv::Variant(static_cast<std::int32_t>(i)).get(), f.put());
        f->get_Name(name.put());
        f->get_Value(v.put());
        std::u16string text = u"(Null)";
        if (v.vt() != VT_NULL) tsv::variant_to_text(v.get(), text);
        std::printf("%s: %s\n", name.utf8().c_str(), tsv::to_utf8(text).c_str());
      }
      std::printf("Found1: %s\n", found == VARIANT_TRUE ? "True" : "False");
      status = found == VARIANT_TRUE ? 0 : 1;
    }
  }
  CoUninitialize();
  return status;
}
