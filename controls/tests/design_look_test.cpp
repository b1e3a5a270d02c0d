// The search controls at design time, as they draw themselves for their
// container: the background colour over their extent in pixels at the
// container's resolution, the picture read from their own library file's
// bitmap resource 101 at its own size at the top left; and a picture that
// is missing or malformed in the file refused with the reason.
#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "control_fixture.h"
#include "tessivar/automation/loader.h"
#include "tessivar/forms/design_picture.h"

namespace tsv::controls::testing {
namespace {

constexpr std::uint32_t kBackground = 0xFFC0C0;  // red 255, green 192, blue 192

class DesignLookTest : public ::testing::TestWithParam<ControlLibrary> {};

std::int32_t pixels(std::int32_t twips, std::int32_t ppi) {
  return static_cast<std::int32_t>(std::lround(twips * ppi / 1440.0));
}

// Checks every pixel of `drawn`: the picture's where it reaches, the
// background colour elsewhere.
void expect_look(const forms::DesignPicture& drawn, const Bitmap& picture) {
  int wrong = 0;
  for (std::int32_t y = 0; y < drawn.height; ++y)
    for (std::int32_t x = 0; x < drawn.width; ++x) {
      const bool in_picture =
          x < static_cast<std::int32_t>(picture.width) && y < static_cast<std::int32_t>(picture.height);
      const std::uint32_t want =
          in_picture ? picture.rgb(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) : kBackground;
      if (drawn.rgb(x, y) != want && ++wrong <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << drawn.rgb(x, y) << ", not " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_P(DesignLookTest, BackgroundAndPictureAtEachResolution) {
  forms::Container container(false);
  auto c = container.add_new(GetParam().progid, "Search1", {0, 0, 100, 100});
  ASSERT_TRUE(c) << c.error().message;
  const Bitmap picture = library_bitmap(GetParam().path, 101);
  ASSERT_EQ(picture.width, 32u);
  ASSERT_EQ(picture.height, 32u);
  for (std::int32_t ppi : {96, 120, 144, 192, 240}) {
    SCOPED_TRACE(ppi);
    auto drawn = (*c)->draw_at_design_time(ppi);
    ASSERT_TRUE(drawn) << drawn.error().message;
    EXPECT_EQ(drawn->width, pixels(465, ppi));
    EXPECT_EQ(drawn->height, pixels(480, ppi));
    expect_look(*drawn, picture);
  }
  // At 96 dpi the extent is 31 by 32 pixels: the picture but for its last column.
  auto at_96 = (*c)->draw_at_design_time(96);
  ASSERT_TRUE(at_96);
  EXPECT_EQ(at_96->width, 31);
  EXPECT_EQ(at_96->height, 32);
}

// A control made from a copy of its library file, loaded directly.
struct CopiedControl {
  void* library = nullptr;
  ComPtr<IUnknown> control;
  ~CopiedControl() {
    control = nullptr;
    if (library) dlclose(library);
  }
};

void create_from(const std::string& file, const std::string& progid, CopiedControl& out) {
  out.library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(out.library, nullptr) << dlerror();
  auto get_class = reinterpret_cast<DllGetClassObjectFn>(dlsym(out.library, "DllGetClassObject"));
  ASSERT_NE(get_class, nullptr);
  CLSID clsid;
  Bstr wide = Bstr::from_utf8(progid);
  ASSERT_EQ(CLSIDFromProgID(wide.get(), &clsid), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(get_class(clsid, iid_of<IClassFactory>(), factory.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, out.control.put_void()), S_OK);
}

TEST_P(DesignLookTest, ThePictureIsTheOneInTheLibraryFile) {
  const std::string dir = ::testing::TempDir() + "tessivar-look-" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  struct Case {
    Damage damage;
    const char* reason;  // in the failure's message; null: it draws
  };
  const Case cases[] = {
      {Damage::missing_picture, "has no bitmap resource 101"},
      {Damage::malformed_picture, "bits per pixel 3"},
      {Damage::repainted_picture, nullptr},
  };
  const Bitmap original = library_bitmap(GetParam().path, 101);
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.damage));
    const std::string copy = damaged_copy(
        GetParam().path, dir + "/" + GetParam().library + std::to_string(static_cast<int>(k.damage)) + ".so", k.damage);
    CopiedControl made;
    ASSERT_NO_FATAL_FAILURE(create_from(copy, GetParam().progid, made));
    auto drawn = forms::draw_at_design_time(made.control.get(), {465, 480}, 192, "the copy");
    if (k.reason) {
      ASSERT_FALSE(drawn);
      EXPECT_NE(drawn.error().message.find(k.reason), std::string::npos) << drawn.error().message;
      EXPECT_NE(drawn.error().message.find("the copy cannot draw itself"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(drawn) << drawn.error().message;
    Bitmap inverted = original;
    for (auto& colour : inverted.palette) colour ^= 0xFFFFFF;
    expect_look(*drawn, inverted);
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Libraries, DesignLookTest, ::testing::ValuesIn(libraries()), library_name);

}  // namespace
}  // namespace tsv::controls::testing
