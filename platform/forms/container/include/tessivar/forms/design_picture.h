// Pictures of controls at design time: a control draws itself (IDesignView)
// on a surface of its extent in pixels that the container makes here, and
// the container reads the pixels back to show them in whatever toolkit it
// uses. Toolbox bitmaps are read into the same kind of picture.
//
// Threading: apartment (the control's thread); the pictures are plain values.
#pragma once

#include <cstdint>
#include <vector>

#include "tessivar/automation/resources.h"
#include "tessivar/automation/unknown.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/status.h"

namespace tsv::forms {

// Pixels as 0x00RRGGBB, rows from the top.
struct DesignPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint32_t> pixels;

  // REQUIRES: 0 <= x < width, 0 <= y < height.
  std::uint32_t rgb(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

// A length in twips as pixels at `pixels_per_inch`, rounded to the nearest.
std::int32_t twips_to_pixels(std::int32_t twips, std::int32_t pixels_per_inch);

// The picture `control` draws of itself at design time on a surface of
// `extent` at `pixels_per_inch`. Fails with the reason when the control
// does not draw itself (no IDesignView) or its Draw fails; `what` names it
// in the message.
Expected<DesignPicture> draw_at_design_time(IUnknown* control, TwipsSize extent, std::int32_t pixels_per_inch,
                                            const std::string& what);

// The pixels of `bitmap`.
DesignPicture picture_of(const Bitmap& bitmap);

}  // namespace tsv::forms
