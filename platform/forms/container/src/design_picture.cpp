// The surface a control draws itself on at design time, and bitmaps as
// pictures.
#include "tessivar/forms/design_picture.h"

#include <algorithm>
#include <cmath>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/result.h"
#include "tessivar/forms/container.h"
#include "tessivar/forms/control_site.h"

namespace tsv::forms {
namespace {

// A surface larger than this is refused rather than allocated; a control's
// extent at any real resolution is far below it.
constexpr std::int64_t kMaxSurfacePixels = 16 << 20;

// Receives a control's drawing calls into a picture held in memory, one 32-bit value per pixel,
// rows from the top. draw_at_design_time creates one, passes it to the control's Draw and takes
// picture_ out afterwards. Drawing outside the picture is clipped, not treated as an error.
class PixelSurface final : public ComObject<PixelSurface, IDesignSurface> {
 public:
  PixelSurface(std::int32_t width, std::int32_t height, std::int32_t pixels_per_inch)
      : pixels_per_inch_(pixels_per_inch) {
    picture_.width = width;
    picture_.height = height;
    // The surface starts out white, so parts the control leaves undrawn come out white.
    picture_.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFF);
  }

  HRESULT GetSize(LONG* width, LONG* height, LONG* pixels_per_inch) override {
    TSV_HR_TRY(check_apartment());
    if (!width || !height || !pixels_per_inch) return E_POINTER;
    *width = picture_.width;
    *height = picture_.height;
    *pixels_per_inch = pixels_per_inch_;
    return S_OK;
  }

  HRESULT FillRect(LONG left, LONG top, LONG width, LONG height, ULONG colour) override {
    TSV_HR_TRY(check_apartment());
    if (width < 0 || height < 0) return E_INVALIDARG;
    // The automation colour is 0x00BBGGRR; pictures hold 0x00RRGGBB.
    const std::uint32_t rgb = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    // Clips the rectangle to the picture in 64 bits, so left + width cannot overflow. For example,
    // left -5 with width 10 fills columns 0 to 4; a rectangle wholly outside gives an empty loop.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{left} + width, picture_.width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{top} + height, picture_.height);
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) at(x, y) = rgb;
    return S_OK;
  }

  HRESULT DrawBitmap(LONG left, LONG top, const BYTE* bitmap, ULONG size) override {
    TSV_HR_TRY(check_apartment());
    if (!bitmap && size) return E_POINTER;
    Bitmap b;
    std::string error;
    // A bitmap that cannot be read fails before any pixel is changed, with the reader's text as
    // the error description.
    if (HRESULT hr = read_bitmap(bitmap, size, b, &error); FAILED(hr)) return set_error(hr, from_utf8(error));
    for (std::uint32_t y = 0; y < b.height; ++y) {
      const std::int64_t py = std::int64_t{top} + y;
      // Rows and then columns outside the picture are skipped one by one, so a bitmap placed at a
      // negative position shows its remaining part.
      if (py < 0 || py >= picture_.height) continue;
      for (std::uint32_t x = 0; x < b.width; ++x) {
        const std::int64_t px = std::int64_t{left} + x;
        if (px >= 0 && px < picture_.width) at(px, py) = b.rgb(x, y);
      }
    }
    return S_OK;
  }

  DesignPicture picture_;

 private:
  friend class ComObject<PixelSurface, IDesignSurface>;
  ~PixelSurface() override = default;

  // Does no range check; callers clip first. In a picture 31 wide, x 2 and y 1 give index 33.
  std::uint32_t& at(std::int64_t x, std::int64_t y) {
    return picture_.pixels[static_cast<std::size_t>(y * picture_.width + x)];
  }

  std::int32_t pixels_per_inch_;
};

}  // namespace

std::int32_t twips_to_pixels(std::int32_t twips, std::int32_t pixels_per_inch) {
  // An inch is 1440 twips, so 465 twips at 96 pixels per inch give 31 pixels and 100 twips give
  // 6.67, rounded to 7. The double keeps the product from overflowing 32 bits.
  return static_cast<std::int32_t>(std::llround(static_cast<double>(twips) * pixels_per_inch / 1440.0));
}

Expected<DesignPicture> draw_at_design_time(IUnknown* control, TwipsSize extent, std::int32_t pixels_per_inch,
                                            const std::string& what) {
  if (!control) return tsv::failure(what + " is no object");
  ComPtr<IDesignView> view;
  if (HRESULT hr = control->QueryInterface(iid_of<IDesignView>(), view.put_void()); FAILED(hr))
    return tsv::failure(what + " does not draw itself at design time");
  // Refused before the conversion, which would otherwise give a zero or negative size.
  if (pixels_per_inch <= 0)
    return tsv::failure("a resolution of " + std::to_string(pixels_per_inch) + " pixels per inch");
  const std::int32_t width = twips_to_pixels(extent.width, pixels_per_inch);
  const std::int32_t height = twips_to_pixels(extent.height, pixels_per_inch);
  // Checks pixels, not twips: 7 twips at 96 pixels per inch round to 0 and are refused. The
  // product is taken in 64 bits; 4096 by 4096 is exactly the limit and still passes.
  if (width <= 0 || height <= 0 || std::int64_t{width} * height > kMaxSurfacePixels)
    return tsv::failure(what + " has an extent of " + std::to_string(width) + " by " + std::to_string(height) +
                         " pixels, which cannot be drawn");
  ComPtr<PixelSurface> surface = PixelSurface::create(width, height, pixels_per_inch);
  if (!surface) return tsv::failure("out of memory");
  if (HRESULT hr = view->Draw(surface.get()); FAILED(hr))
    return tsv::failure(describe_failure(what + " cannot draw itself", hr));
  // Moves the pixels out, so the whole picture is not copied.
  return std::move(surface->picture_);
}

DesignPicture picture_of(const Bitmap& bitmap) {
  DesignPicture p;
  p.width = static_cast<std::int32_t>(bitmap.width);
  p.height = static_cast<std::int32_t>(bitmap.height);
  p.pixels.reserve(static_cast<std::size_t>(bitmap.width) * bitmap.height);
  // Rows go in order from y 0, the same layout PixelSurface uses.
  for (std::uint32_t y = 0; y < bitmap.height; ++y)
    for (std::uint32_t x = 0; x < bitmap.width; ++x) p.pixels.push_back(bitmap.rgb(x, y));
  return p;
}

}  // namespace tsv::forms
