// The search control at design time: how it draws itself for its container.
#include "library.h"
#include "search_control.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/resources.h"
#include "tessivar/automation/result.h"
#include "tessivar/automation/server.h"

namespace tsv::controls {

HRESULT SearchControl::Draw(IDesignSurface* surface) {
  TSV_HR_TRY(check_apartment());
  if (!surface) return E_POINTER;
  LONG width = 0, height = 0, pixels_per_inch = 0;
  TSV_HR_TRY(surface->GetSize(&width, &height, &pixels_per_inch));
  TSV_HR_TRY(surface->FillRect(0, 0, width, height, kBackColour));
  // The picture is read from the library file this code was loaded from, as
  // any reader of its resources would, and not from a copy compiled in.
  const std::string path = server_module_path();
  ResourceSet resources;
  std::string error;
  if (HRESULT hr = read_resources_file(path, resources, &error); FAILED(hr)) return set_error(hr, from_utf8(error));
  const Resource* picture = resources.find(kBitmapResource, kPictureResource);
  if (!picture)
    return set_error(TYPE_E_ELEMENTNOTFOUND,
                     from_utf8(path + " has no bitmap resource " + std::to_string(kPictureResource)));
  return surface->DrawBitmap(0, 0, picture->data.data(), static_cast<ULONG>(picture->data.size()));
}

}  // namespace tsv::controls
