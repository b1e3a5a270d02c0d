// The registered control classes and their toolbox bitmaps.
#include "tessivar/forms/toolbox.h"

#include <algorithm>
#include <charconv>

#include "tessivar/automation/registry.h"
#include "tessivar/automation/resources.h"

namespace tsv::forms {
namespace {

// Lists the controls found in the registry and loads the toolbox picture of one of them.
// registered_controls walks the CLSID keys and copies the bitmap text unchecked into each entry.
// toolbox_picture later splits that text into a library path and a resource number and reads the
// bitmap, so a bad registration fails only when its picture is wanted.
std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  // Blank text has no first character to keep, and substr would throw on npos.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t");
  return s.substr(first, last - first + 1);
}

}  // namespace

Expected<std::vector<ToolboxEntry>> registered_controls() {
  RegistryKey root;
  if (tsv::Status s = read_registry(root); !s.ok()) return tsv::failure(s.error().message);
  std::vector<ToolboxEntry> out;
  const RegistryKey* classes = root.find("CLSID");
  // A registry without a CLSID key means no controls, not an error.
  if (!classes) return out;
  for (const std::string& name : classes->subkey_names()) {
    const RegistryKey* key = classes->find(name);
    std::optional<GUID> clsid = parse_guid(name);
    // Skips names that are not GUIDs and classes without a Control subkey, so other registered
    // classes stay out of the list.
    if (!key || !clsid || !key->find("Control")) continue;
    const RegistryKey* progid = key->find("ProgID");
    std::optional<std::string> progid_text = progid ? progid->text() : std::nullopt;
    if (!progid_text || progid_text->empty()) continue;
    ToolboxEntry e;
    e.progid = *progid_text;
    e.clsid = *clsid;
    // Only a missing text falls back to the ProgID; an empty one is kept as it is.
    e.class_name = key->text().value_or(e.progid);
    if (const RegistryKey* bitmap = key->find("ToolboxBitmap32")) e.bitmap = bitmap->text().value_or("");
    out.push_back(std::move(e));
  }
  // Plain string order, so capital letters sort before small ones.
  std::sort(out.begin(), out.end(), [](const ToolboxEntry& a, const ToolboxEntry& b) { return a.progid < b.progid; });
  return out;
}

Expected<DesignPicture> toolbox_picture(const ToolboxEntry& entry) {
  const std::string what = "the toolbox bitmap of " + entry.progid;
  if (entry.bitmap.empty()) return tsv::failure(what + ": none is registered");
  // "PATH, NUMBER": the path may hold commas, the number is after the last.
  const auto comma = entry.bitmap.rfind(',');
  // Without a comma both parts stay empty and are refused below. "/opt/a,b/lib.so, 101" gives the
  // path "/opt/a,b/lib.so" and the number "101".
  std::string_view path =
      comma == std::string::npos ? std::string_view() : trimmed(std::string_view(entry.bitmap).substr(0, comma));
  std::string_view number_text =
      comma == std::string::npos ? std::string_view() : trimmed(std::string_view(entry.bitmap).substr(comma + 1));
  std::uint32_t number = 0;
  // from_chars skips no leading blanks, which is why the text was trimmed. It also stops quietly
  // at the first non-digit, so the end is compared below to refuse "101x"; 4294967296 does not fit
  // and sets ec.
  auto [end, ec] = std::from_chars(number_text.data(), number_text.data() + number_text.size(), number);
  if (path.empty() || path.front() != '/' || number_text.empty() || ec != std::errc() ||
      end != number_text.data() + number_text.size())
    return tsv::failure(what + ": \"" + entry.bitmap + "\" is not an absolute library path and a resource number");
  ResourceSet resources;
  std::string error;
  if (FAILED(read_resources_file(std::string(path), resources, &error))) return tsv::failure(what + ": " + error);
  const Resource* r = resources.find(kBitmapResource, number);
  if (!r) return tsv::failure(what + ": " + std::string(path) + " has no bitmap resource " + std::to_string(number));
  Bitmap bitmap;
  if (FAILED(read_bitmap(r->data.data(), r->data.size(), bitmap, &error)))
    return tsv::failure(what + ": " + std::string(path) + ": " + error);
  return picture_of(bitmap);
}

}  // namespace tsv::forms
