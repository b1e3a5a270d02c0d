// A host that binds to the engine early: it opens a data source, creates the
// engine by its class identifier, asks for _Tessivar, runs a search and a
// direct find through the vtable, and reads the record the cursor stands on.
// The guides quote it between the [name] markers; a test builds and runs it.
//
//   host_engine SOURCE RECORDSOURCE FIELD COLUMN VALUE [--filter]
#include <cstdio>
#include <string>

// [engine-create]
#include "tessivar/automation/apartment.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/data/data.h"
#include "tessivar/engine/tessivar.h"

// The engine, created through the registry (TESSIVAR_REGISTRY) and called
// through the _Tessivar vtable. The host never links the engine library.
tsv::ComPtr<_Tessivar> create_engine() {
  tsv::ComPtr<_Tessivar> engine;
  HRESULT hr = CoCreateInstance(tsv::engine::CLSID_Tessivar, nullptr, CLSCTX_INPROC_SERVER,
                                tsv::engine::IID__Tessivar, engine.put_void());
  if (FAILED(hr)) std::fprintf(stderr, "%s\n", tsv::to_utf8(tsv::error_description(hr)).c_str());
  return engine;
}
// [end engine-create]

// [engine-record]
// Prints the current record of `source`: every recordset bound to a data
// source stands on its one current record, the engine's cursor included.
void print_record(IRowSource* source) {
  tsv::ComPtr<_Recordset> rs = tsv::data::create_recordset();
  rs->putref_DataSource(source);
  VARIANT_BOOL eof = VARIANT_FALSE;
  rs->get_EOF(&eof);
  if (eof == VARIANT_TRUE) {
    std::printf("(no current record)\n");
    return;
  }
  tsv::ComPtr<Fields> fields;
  rs->get_Fields(fields.put());
  LONG count = 0;
  fields->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    tsv::ComPtr<Field> field;
    tsv::Bstr name;
    tsv::Variant value;
    fields->get_Item(tsv::Variant(static_cast<std::int32_t>(i)).get(), field.put());
    field->get_Name(name.put());
    field->get_Value(value.put());
    std::u16string text = u"NULL";
    if (value.vt() != VT_NULL) tsv::variant_to_text(value.get(), text);
    std::printf("%s: %s\n", name.utf8().c_str(), tsv::to_utf8(text).c_str());
  }
}
// [end engine-record]

int main(int argc, char** argv) {
  if (argc != 6 && !(argc == 7 && std::string(argv[6]) == "--filter")) {
    std::fprintf(stderr, "usage: host_engine SOURCE RECORDSOURCE FIELD COLUMN VALUE [--filter]\n");
    return 2;
  }
  const bool filter = argc == 7;
  CoInitialize(nullptr);
  int status = 1;
  {
    // [engine-search]
    auto source = tsv::data::open_data_source(argv[1], argv[2]);  // e.g. "sqlite:customers.db", "Customers"
    if (!source.ok()) {
      std::fprintf(stderr, "%s\n", source.error().message.c_str());
      return 2;
    }
    tsv::ComPtr<_Tessivar> engine = create_engine();
    if (!engine) return 2;
    if (filter) {
      // The type-ahead dialog filters its list as the user types: asked for
      // through ITessivarFilter, which the engine answers beside _Tessivar.
      tsv::ComPtr<ITessivarFilter> filtering;
      HRESULT hr = engine->QueryInterface(tsv::engine::IID_ITessivarFilter, filtering.put_void());
      if (SUCCEEDED(hr)) hr = filtering->put_FilterAsYouType(VARIANT_TRUE);
      if (FAILED(hr)) std::fprintf(stderr, "%s\n", tsv::to_utf8(tsv::error_description(hr)).c_str());
    }

    // Texts and integers go by reference and are only read; the data source
    // goes by value, as a plain object reference.
    tsv::Bstr field = tsv::Bstr::from_utf8(argv[3]);       // the field matched: "City"
    SHORT column = static_cast<SHORT>(std::stoi(argv[4]));  // the field listed, from 0: 4
    tsv::Bstr caption(u"City");
    tsv::Bstr title(u"Find a customer by city");
    BSTR field_ref = field.get(), caption_ref = caption.get(), title_ref = title.get();
    tsv::Variant data_source = tsv::Variant::unknown(source.value().get());
    tsv::Variant result;
    // Shows SearchForm3 modally; returns when the user has picked or closed it.
    engine->SearchProgressiveOne(&field_ref, &column, &caption_ref, &title_ref, data_source.get(), result.put());
    print_record(source.value().get());
    // [end engine-search]

    // [engine-find]
    tsv::Bstr value = tsv::Bstr::from_utf8(argv[5]);
    BSTR value_ref = value.get();
    VARIANT_BOOL found = VARIANT_FALSE;
    engine->Find1(&value_ref, &field_ref, data_source.get(), &found);  // no dialog
    engine->get_Found1(&found);
    std::printf("Found1: %s\n", found == VARIANT_TRUE ? "True" : "False");
    if (found == VARIANT_TRUE) print_record(source.value().get());
    // [end engine-find]
    status = 0;
  }
  CoUninitialize();
  return status;
}
