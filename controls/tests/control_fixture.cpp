// Test support for the control libraries.
#include "control_fixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <algorithm>
#include <string_view>

#include "tessivar/automation/dispatch.h"

namespace tsv::controls::testing {

// Gives the control tests their library table, registration, late-bound access by name, and
// bitmaps to compare with or damage. The table drives register_controls and the parameterised
// tests. get, put and call all end in invoke, which turns the name into a DISPID and then calls it
// through IDispatch. damaged_copy reads a library whole, has find_bitmap locate one resource,
// patches its bytes without moving any, and renames the result into place.
const std::vector<ControlLibrary>& libraries() {
  static const std::vector<ControlLibrary> all = {
      {"Kelmarin", KELMARIN_PATH, "KelmarinLib.ProgressiveOne", "KelmarinLib.Data_Control", u"ProgressiveOne",
       "SearchForm3", false},
      {"Dorvasel", DORVASEL_PATH, "DorvaselLib.KeywordOne", "DorvaselLib.Data_Control", u"KeywordOne", "SearchForm",
       true},
      {"Pallurin", PALLURIN_PATH, "PallurinLib.BasicSearchOne", "PallurinLib.Data_Control", u"BasicSearchOne",
       "SearchForm", false},
  };
  return all;
}

void PrintTo(const ControlLibrary& library, std::ostream* os) { *os << library.library; }

std::string library_name(const ::testing::TestParamInfo<ControlLibrary>& info) { return info.param.library; }

// The ASSERT lines leave only this function, so register_controls still goes on to the next
// library after one fails. RTLD_NOW makes an unresolved symbol fail at dlopen, where dlerror can
// name it, and not in the middle of the registration.
void call_registration(const std::string& path, bool register_it) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<HRESULT (*)()>(dlsym(lib, register_it ? "DllRegisterServer" : "DllUnregisterServer"));
  ASSERT_NE(fn, nullptr) << path;
  HRESULT hr = fn();
  EXPECT_EQ(hr, S_OK) << path << ": " << to_utf8(error_description(hr));
  dlclose(lib);
}

void register_controls() {
  for (const auto& l : libraries()) call_registration(l.path, true);
}

namespace {

HRESULT invoke(IDispatch* object, const char16_t* name, WORD flags, std::vector<Variant> args, Variant* result,
               std::u16string* error) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  // An unknown name ends here, so Invoke is not reached with the placeholder id 0.
  if (FAILED(hr)) {
    if (error) *error = error_description(hr);
    return hr;
  }
  // DISPPARAMS takes its arguments last first: a call with (a, b) passes b at index 0 and a at
  // index 1. args stays in scope until Invoke has returned, which keeps alive what these copies
  // refer to.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPID put_id = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  // A property put must pass its new value as the argument named DISPID_PROPERTYPUT. The array of
  // names is handed over by pointer, so put_id has to outlive the Invoke call.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  EXCEPINFO excep{};
  UINT arg_err = 0;
  hr = object->Invoke(id, IID_NULL, 0, flags, &params, result ? result->put() : nullptr, &excep, &arg_err);
  // DISP_E_EXCEPTION only says that the details are in excep. The caller gets the object's own
  // code instead, and the description is copied into *error before clear_excepinfo runs.
  if (hr == DISP_E_EXCEPTION) {
    hr = excep.scode;
    if (error) *error = std::u16string(view(excep.bstrDescription));
  } else if (FAILED(hr) && error) {
    *error = error_description(hr);
  }
  clear_excepinfo(&excep);
  return hr;
}

}  // namespace

HRESULT get(IDispatch* object, const char16_t* name, Variant& value, std::u16string* error) {
  return invoke(object, name, DISPATCH_PROPERTYGET, {}, &value, error);
}
HRESULT put(IDispatch* object, const char16_t* name, const Variant& value, std::u16string* error) {
  return invoke(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr, error);
}
HRESULT call(IDispatch* object, const char16_t* name, std::vector<Variant> args, Variant& result,
             std::u16string* error) {
  return invoke(object, name, DISPATCH_METHOD, std::move(args), &result, error);
}

// EXPECT does not stop the test: after a failed get the caller still receives v, and the message
// holds the name and the error text.
Variant value_of(IDispatch* object, const char16_t* name) {
  Variant v;
  std::u16string error;
  EXPECT_EQ(get(object, name, v, &error), S_OK) << utf8(name) << ": " << utf8(error);
  return v;
}

// Each put is checked by itself, so one refused setting is reported and the others are still made.
void configure(IDispatch* control, const char16_t* field, SHORT number, const char16_t* caption,
               const char16_t* title) {
  EXPECT_EQ(put(control, u"DataFieldToSearch", Variant(field)), S_OK);
  EXPECT_EQ(put(control, u"Field_Number1", Variant(std::int16_t{number})), S_OK);
  EXPECT_EQ(put(control, u"Field1_Caption", Variant(caption)), S_OK);
  EXPECT_EQ(put(control, u"SearchFormCaption", Variant(title)), S_OK);
}

std::string utf8(std::u16string_view s) { return to_utf8(s); }

Bitmap library_bitmap(const std::string& path, std::uint32_t id) {
  ResourceSet set;
  std::string error;
  Bitmap bitmap;
  EXPECT_EQ(read_resources_file(path, set, &error), S_OK) << error;
  const Resource* r = set.find(kBitmapResource, id);
  EXPECT_NE(r, nullptr) << path << " has no bitmap " << id;
  // The EXPECT_NE above records a failure without returning, so a null r must still be kept from
  // the dereference. The caller then gets a bitmap that was never read.
  if (r) {
    EXPECT_EQ(read_bitmap(r->data.data(), r->data.size(), bitmap, &error), S_OK) << error;
  }
  return bitmap;
}

namespace {

// Reads a little-endian number from its highest byte down: 65 00 00 00 in hex gives 101. The cast
// to unsigned char prevents sign extension, which would turn a byte C0 into FFFFFFC0. The range is
// not checked here; find_bitmap does so before it calls.
std::uint32_t get32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
void put32(std::vector<char>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// Where a bitmap resource sits in the file: its number and its data.
struct BitmapAt {
  // Offsets count from the start of the file, not of the resource blob, so they index the byte
  // vector directly.
  std::size_t id_at = 0, data_at = 0, size = 0;
};

// Finds bitmap `id` by walking the resource blob ("TSVRSRC1", a count, then
// type length, type, number, size and data for each resource).
bool find_bitmap(const std::vector<char>& b, std::uint32_t id, BitmapAt& out) {
  const std::string magic = "TSVRSRC1";
  // The magic text can also occur elsewhere in a library, for instance as a string constant. A hit
  // that does not lead to the wanted bitmap therefore only moves the search on by one byte.
  for (std::size_t at = 0; (at = std::string_view(b.data(), b.size()).find(magic, at)) != std::string_view::npos;
       ++at) {
    std::size_t p = at + 8;
    if (p + 4 > b.size()) continue;
    const std::uint32_t count = get32(b, p);
    p += 4;
    for (std::uint32_t i = 0; i < count && p + 2 <= b.size(); ++i) {
      const std::size_t len = static_cast<unsigned char>(b[p]) | (static_cast<unsigned char>(b[p + 1]) << 8);
      p += 2;
      // The 8 bytes after the type are the number and the size. A record that would run past the
      // end shows that this hit is no usable blob; break gives up this hit only, and the outer
      // loop looks for the next.
      if (p + len + 8 > b.size()) break;
      const std::string type(b.data() + p, len);
      p += len;
      const std::size_t id_at = p;
      const std::uint32_t number = get32(b, p);
      const std::size_t size = get32(b, p + 4);
      p += 8;
      if (p + size > b.size()) break;
      if (type == kBitmapResource && number == id) {
        out = {id_at, p, size};
        return true;
      }
      p += size;
    }
  }
  return false;
}

}  // namespace

std::string damaged_copy(const std::string& path, const std::string& copy, Damage damage) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg return the file size. For a file that did not open it returns
  // -1, which max turns into an empty vector instead of an enormous one.
  std::vector<char> bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(in) << path;
  const std::uint32_t id = damage == Damage::missing_toolbox ? 30000 : 101;
  BitmapAt at;
  EXPECT_TRUE(find_bitmap(bytes, id, at)) << path << ": no bitmap " << id << " found to damage";
  switch (damage) {
    case Damage::missing_picture:
    // Only the number changes, 101 becoming 0x7FFF0065, so a lookup by the old number fails while
    // the sizes still lead from one record to the next.
    case Damage::missing_toolbox: put32(bytes, at.id_at, 0x7FFF0000u + id); break;
    case Damage::malformed_picture:
      // width, height (4 bytes each), then the bits per pixel.
      bytes[at.data_at + 8] = 3;
      // The depth takes two bytes, low byte first, so the high one is cleared for the field to
      // read exactly 3.
      bytes[at.data_at + 9] = 0;
      break;
    case Damage::repainted_picture: {
      const std::size_t colours = static_cast<unsigned char>(bytes[at.data_at + 10]);
      for (std::size_t i = 0; i < colours; ++i) {
        // The palette begins 12 bytes into the data with four bytes to a colour, so entry 2 is at
        // offset 20.
        const std::size_t c = at.data_at + 12 + 4 * i;
        // Flips the three colour bytes and leaves the fourth alone: 0x00C0FF becomes 0xFF3F00. The
        // design look test inverts its expected palette with the same mask.
        put32(bytes, c, get32(bytes, c) ^ 0xFFFFFFu);
      }
      break;
    }
  }
  // A new file renamed into place: a library loaded from an earlier copy of
  // the same name keeps its own pages.
  const std::string temp = copy + ".new";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failed last write shows in the check below, before the
  // rename.
  out.close();
  EXPECT_TRUE(out) << temp;
  EXPECT_EQ(std::rename(temp.c_str(), copy.c_str()), 0) << copy;
  return copy;
}

}  // namespace tsv::controls::testing
