// Resources in a library file: read from the file without loading it (the
// probe library aborts when loaded), version information, bitmaps, and the
// tessivar typelib and version commands.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "resource_writer.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/typelib.h"

namespace {

const std::string kProbe = TESSIVAR_TYPELIB_PROBE;
const std::string kTool = TESSIVAR_TOOL;

// The process id keeps test programs running side by side from using each other's files; within
// one process the name has to be distinct.
std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + "typelib_" + std::to_string(::getpid()) + "_" + name;
}

void write_file(const std::string& path, const std::string& bytes) {
  // The stream is a temporary, flushed and closed at the end of the statement, so the file is
  // complete when a reader opens it.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (!p) return {"", -1};
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  int status = ::pclose(p);
  // A command that could not be started or did not exit normally gives -1, which matches neither 0
  // nor 2, the statuses the tests expect.
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(LibraryResources, AreReadFromTheFileWithoutLoadingIt) {
  tsv::ResourceSet set;
  std::string error;
  ASSERT_EQ(tsv::read_resources_file(kProbe, set, &error), S_OK) << error;
  ASSERT_EQ(set.items.size(), 3u);

  const tsv::Resource* tlb = set.find("TYPELIB", 1);
  ASSERT_NE(tlb, nullptr);
  tsv::TypeLibData data;
  ASSERT_EQ(tsv::read_type_library(tlb->data.data(), tlb->data.size(), data, &error), S_OK) << error;
  EXPECT_EQ(data.name, u"ProbeLib");
  ASSERT_EQ(data.types.size(), 2u);
  EXPECT_EQ(data.types[0].name, u"_Probe");
  EXPECT_EQ(data.types[0].funcs[1].params[3].type, (tsv::TypeSpec{VT_BOOL, 1, 0}));

  const tsv::Resource* version = set.find("VERSION", 1);
  ASSERT_NE(version, nullptr);
  tsv::VersionInfo info;
  ASSERT_EQ(tsv::read_version_info(version->data.data(), version->data.size(), info, &error), S_OK) << error;
  const tsv::VersionInfo expected = tsv::standard_version_info(u"TessivarProbe");
  EXPECT_EQ(info.strings, expected.strings);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.file_version[i], i == 0 ? 1 : 0);
    EXPECT_EQ(info.product_version[i], i == 0 ? 1 : 0);
  }

  const tsv::Resource* picture = set.find("BITMAP", 30000);
  ASSERT_NE(picture, nullptr);
  tsv::Bitmap bitmap;
  ASSERT_EQ(tsv::read_bitmap(picture->data.data(), picture->data.size(), bitmap, &error), S_OK) << error;
  EXPECT_EQ(bitmap.width, 16u);
  EXPECT_EQ(bitmap.height, 15u);
  EXPECT_EQ(bitmap.bits_per_pixel, 24);
  struct Pixel {
    std::uint32_t x, y, rgb;
  };
  // The picture is 16 by 15, so (15, 14) is its last pixel. Differing colours there and at (14,
  // 14) catch rows that are shifted by a pixel.
  for (Pixel p : {Pixel{0, 0, 0xC6C3C6}, Pixel{1, 1, 0x000000}, Pixel{2, 2, 0xFFFFFF}, Pixel{15, 14, 0x000000},
                  Pixel{14, 14, 0xC6C3C6}})
    EXPECT_EQ(bitmap.rgb(p.x, p.y), p.rgb) << p.x << "," << p.y;

  tsv::ComPtr<ITypeLib> lib;
  // LoadTypeLib is given the library file itself and must also read it as data: a real load would
  // run the constructor that aborts, ending this test.
  ASSERT_EQ(LoadTypeLib(tsv::from_utf8(kProbe).c_str(), lib.put()), S_OK);
  tsv::ComPtr<ITypeInfo> probe;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(tsv::make_guid("{7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718A}"), probe.put()), S_OK);
}

TEST(LibraryResourcesDeathTest, TheProbeLibraryCannotBeLoaded) {
  // What the reading tests read, they read without loading: loading ends
  // the process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The abort comes from a constructor that runs inside dlopen; the empty pattern accepts whatever
  // is on standard error. For a missing file dlopen would return null and the death test would
  // fail, so this also shows that kProbe names a loadable library.
  EXPECT_DEATH(::dlopen(kProbe.c_str(), RTLD_NOW), "");
}

TEST(LibraryResources, BadFilesGiveClearErrors) {
  const std::string text = temp_path("text");
  write_file(text, "not a library\n");
  struct Case {
    std::string path;
    const char* message;
  };
  // The cases fail at successive stages: opening the file, recognising the format, finding the
  // section. /proc/self/exe is this test program, a valid ELF file without resources.
  const Case cases[] = {
      {temp_path("missing"), "No such file or directory"},
      {text, "not an ELF file"},
      {"/proc/self/exe", "no .tessivar.resources section"},
  };
  for (const Case& c : cases) {
    tsv::ResourceSet set;
    std::string error;
    EXPECT_TRUE(FAILED(tsv::read_resources_file(c.path, set, &error))) << c.path;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(FAILED(tsv::read_type_library_file(c.path, bytes, &error))) << c.path;
  }
  std::remove(text.c_str());
}

TEST(LibraryResources, ABareTypeLibraryFileIsReadAsItStands) {
  tsv::TypeLibData d;
  d.name = u"Bare";
  const std::vector<std::uint8_t> bytes = tsv::write_type_library(d);
  const std::string path = temp_path("bare.tlb");
  write_file(path, std::string(bytes.begin(), bytes.end()));
  std::vector<std::uint8_t> read;
  std::string error;
  ASSERT_EQ(tsv::read_type_library_file(path, read, &error), S_OK) << error;
  EXPECT_EQ(read, bytes);
  std::remove(path.c_str());
}

TEST(ResourceFormats, RoundTripAndRejectTruncation) {
  tsv::ResourceSet set;
  set.items.push_back({"TYPELIB", 1, {1, 2, 3}});
  set.items.push_back({"BITMAP", 30000, {}});
  tsv::Bitmap b;
  b.width = 3;
  b.height = 2;
  b.bits_per_pixel = 4;
  b.palette = {0x112233, 0x445566};
  // Two pixels share a byte, the left one in the high half, and rows are padded to 4 bytes, top
  // row first. Row 0 is 01 00, giving 0 1 0; row 1 is 10 10, giving 1 0 1.
  b.pixels = {0x01, 0x00, 0, 0, 0x10, 0x10, 0, 0};
  struct Format {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::function<HRESULT(const std::vector<std::uint8_t>&)> read;
  };
  // Each reader checks contents only after success, because the same function is also run on
  // truncated bytes, where failure is the expected result and there is nothing to look at.
  const Format formats[] = {
      {"resources", tsv::write_resources(set),
       [&](const std::vector<std::uint8_t>& v) {
         tsv::ResourceSet out;
         HRESULT hr = tsv::parse_resources(v.data(), v.size(), out, nullptr);
         if (SUCCEEDED(hr)) {
           EXPECT_EQ(out.items.size(), 2u);
         }
         return hr;
       }},
      {"version", tsv::write_version_info(tsv::standard_version_info(u"Tessivar")),
       [&](const std::vector<std::uint8_t>& v) {
         tsv::VersionInfo out;
         HRESULT hr = tsv::read_version_info(v.data(), v.size(), out, nullptr);
         if (SUCCEEDED(hr)) {
           EXPECT_EQ(*out.find(u"ProductName"), u"Tessivar");
           EXPECT_EQ(*out.find(u"InternalName"), u"Tessivar");
           EXPECT_EQ(*out.find(u"FileVersion"), u"1.00");
           EXPECT_EQ(*out.find(u"ProductVersion"), u"1.00");
           EXPECT_EQ(*out.find(u"OLESelfRegister"), u"");
         }
         return hr;
       }},
      {"bitmap", tsv::write_bitmap(b),
       [&](const std::vector<std::uint8_t>& v) {
         tsv::Bitmap out;
         HRESULT hr = tsv::read_bitmap(v.data(), v.size(), out, nullptr);
         if (SUCCEEDED(hr)) {
           EXPECT_EQ(out.rgb(0, 0), 0x112233u);
           EXPECT_EQ(out.rgb(1, 0), 0x445566u);
           EXPECT_EQ(out.rgb(0, 1), 0x445566u);
           EXPECT_EQ(out.rgb(2, 1), 0x445566u);
         }
         return hr;
       }},
  };
  for (const Format& f : formats) {
    EXPECT_EQ(f.read(f.bytes), S_OK) << f.what;
    // Tries each proper prefix, from 0 bytes up to one short of the whole, so a format must notice
    // a cut at whatever point it falls.
    for (std::size_t n = 0; n < f.bytes.size(); ++n)
      EXPECT_TRUE(FAILED(f.read(std::vector<std::uint8_t>(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(n)))))
          << f.what << " cut at " << n;
  }
}

TEST(ResourceFormats, BitmapFieldsAreChecked) {
  struct Case {
    const char* what;
    std::uint32_t width, height;
    std::uint16_t bits, colours;
  };
  // Each case breaks a single rule. 24-bit pixels hold their colour directly and take no palette;
  // a 4-bit index reaches 0 to 15, so 16 colours is the limit and 17 is one too many.
  const Case cases[] = {
      {"no width", 0, 2, 24, 0},     {"too wide", 5000, 1, 24, 0},           {"three bits", 2, 2, 3, 0},
      {"a palette at 24 bits", 2, 2, 24, 1}, {"17 colours at 4 bits", 2, 2, 4, 17},
  };
  for (const Case& c : cases) {
    tsv::Bitmap b;
    b.width = c.width;
    b.height = c.height;
    b.bits_per_pixel = c.bits;
    b.palette.assign(c.colours, 0);
    // The pixel data matches the stated size, so that the field under test is what gets refused
    // and not a wrong length. The 5000-wide case is left without pixels.
    b.pixels.assign(c.width < 5000 ? b.stride() * c.height : 0, 0);
    std::vector<std::uint8_t> bytes = tsv::write_bitmap(b);
    tsv::Bitmap out;
    std::string error;
    EXPECT_EQ(tsv::read_bitmap(bytes.data(), bytes.size(), out, &error), TYPE_E_INVDATAREAD) << c.what;
  }
}

// A 3 by 2 BMP file, 4 bits per pixel, stored bottom row first.
std::string small_bmp() {
  std::string s;
  // Writes the low byte first, whatever the host's byte order, as BMP files require. u32 does the
  // same by halves, so 0x00112233 becomes 33 22 11 00.
  auto u16 = [&](unsigned v) { s += static_cast<char>(v & 0xff), s += static_cast<char>((v >> 8) & 0xff); };
  auto u32 = [&](unsigned v) { u16(v & 0xffff), u16(v >> 16); };
  s += "BM";
  // File header 14, info header 40, two palette entries of 4 bytes and two rows of 4 bytes: 70 in
  // all. The pixels begin at 62, which is the offset written two fields later.
  u32(14 + 40 + 8 + 8);
  u32(0);
  u32(14 + 40 + 8);
  u32(40);
  u32(3);
  u32(2);
  u16(1);
  u16(4);
  u32(0);
  u32(8);
  u32(0);
  u32(0);
  // The number of colours in use. A 0 here would mean the full 16 of a 4-bit image, and 64 bytes
  // of palette would be expected.
  u32(2);
  u32(0);
  u32(0x00112233);  // blue 33, green 22, red 11
  u32(0x00445566);
  // The explicit length of 4 keeps the zero bytes; without it the string would end at the first
  // one.
  s += std::string("\x10\x10\0\0", 4);  // bottom row: 1 0 1
  s += std::string("\x01\x00\0\0", 4);  // top row: 0 1 0
  return s;
}

TEST(ResourceFormats, BitmapsAreReadFromBmpAndTextFiles) {
  const std::string bmp = temp_path("small.bmp");
  write_file(bmp, small_bmp());
  tsv::Bitmap b;
  std::string error;
  ASSERT_EQ(tsv::read_bmp_file(bmp, b, &error), S_OK) << error;
  EXPECT_EQ(b.width, 3u);
  EXPECT_EQ(b.height, 2u);
  // (0, 0) is the top left pixel, although the top row is stored last: the reader turns the rows
  // over.
  EXPECT_EQ(b.rgb(0, 0), 0x112233u);
  EXPECT_EQ(b.rgb(1, 0), 0x445566u);
  EXPECT_EQ(b.rgb(0, 1), 0x445566u);
  std::remove(bmp.c_str());

  struct Case {
    const char* what;
    const char* text;
    const char* message;  // null: accepted
  };
  const Case cases[] = {
      {"a good one", "size 2 1\nbits 4\ncolour a 010203\ncolour b 0A0B0C\npixels\nab\n", nullptr},
      {"an unknown character", "size 2 1\nbits 24\ncolour a 010203\npixels\nax\n", "no colour for 'x'"},
      {"a short row", "size 2 2\nbits 24\ncolour a 010203\npixels\naa\na\n", "row 2 is not 2 characters"},
      {"too few rows", "size 2 2\nbits 24\ncolour a 010203\npixels\naa\n", "fewer rows than the height"},
      {"a bad colour", "size 2 1\ncolour a 0102\npixels\naa\n", "six hexadecimal digits"},
      {"an unknown line", "size 2 1\nshape round\n", "unknown line"},
  };
  for (const Case& c : cases) {
    const std::string path = temp_path("bitmap.txt");
    write_file(path, c.text);
    tsv::Bitmap t;
    HRESULT hr = tsv::read_bitmap_text_file(path, t, &error);
    if (!c.message) {
      ASSERT_EQ(hr, S_OK) << c.what << ": " << error;
      EXPECT_EQ(t.rgb(0, 0), 0x010203u);
      EXPECT_EQ(t.rgb(1, 0), 0x0A0B0Cu);
    } else {
      EXPECT_TRUE(FAILED(hr)) << c.what;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    std::remove(path.c_str());
  }
}

TEST(TessivarCommand, PrintsTheTypeLibrary) {
  auto [out, status] = run("'" + kTool + "' typelib '" + kProbe + "'");
  EXPECT_EQ(status, 0) << out;
  // Compared as a whole, so a change of spacing or order in the printer shows up here. IDispatch
  // with its base takes slots 0 to 6, which is why Value is in slot 7 and Run in 8.
  EXPECT_EQ(out, R"([
  uuid(7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718C),
  version(1.0),
  lcid(0)
]
library ProbeLib
{
    importlib("stdole2.tlb");  // stdole 2.0 00020430-0000-0000-C000-000000000046

    [
      uuid(7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718A),
      hidden,
      dual,
      nonextensible,
      oleautomation
    ]
    interface _Probe : IDispatch {
        // slot 7
        [id(0x68030000), propget, helpstring("Value")]
        HRESULT Value([out, retval] BSTR* retval);
        // slot 8
        [id(0x60030001)]
        HRESULT Run([in, out] BSTR* text,
                    [in, out] short* number,
                    [in] VARIANT source,
                    [out, retval] VARIANT_BOOL* retval);
    };

    [
      uuid(7A3E5C21-9B4D-4E8F-A1C2-3D4E5F60718B)
    ]
    coclass Probe {
        [default] interface _Probe;
    };
};
)");
}

TEST(TessivarCommand, PrintsTheVersionInformation) {
  auto [out, status] = run("'" + kTool + "' version '" + kProbe + "'");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "FILEVERSION      1.0.0.0\n"
            "PRODUCTVERSION   1.0.0.0\n"
            "FileVersion      \"1.00\"\n"
            "ProductVersion   \"1.00\"\n"
            "ProductName      \"TessivarProbe\"\n"
            "InternalName     \"TessivarProbe\"\n"
            "OLESelfRegister  \"\"\n");
}

TEST(TessivarCommand, ReportsAFileWithoutResources) {
  // Here /proc/self/exe is the tool's own program file, since the tool is the process that opens
  // it.
  auto [out, status] = run("'" + kTool + "' typelib /proc/self/exe");
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("tessivar: typelib: /proc/self/exe: no .tessivar.resources section"), std::string::npos) << out;
  std::tie(out, status) = run("'" + kTool + "' version /nonexistent/library.so");
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("/nonexistent/library.so: No such file or directory"), std::string::npos) << out;
}

}  // namespace
