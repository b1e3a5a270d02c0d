// Late-bound calls on the engine, and the data source opened from text.
#include "engine_client.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstdio>

#include "command.h"
#include "tessivar/automation/bstr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/loader.h"
#include "tessivar/data/data.h"
#include "tessivar/engine/tessivar.h"

namespace tsv::tool {

namespace {

// The description can come from the thread's error information, so call this right after the
// failed call, before another one replaces it.
std::string describe(HRESULT hr) { return to_utf8(error_description(hr)) + " (" + hresult_hex(hr) + ")"; }

}  // namespace

// U8_NEXT moves `i` past one character and gives a negative value for an ill-formed sequence,
// including one cut short by the end of the text. Empty text passes.
bool is_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::int32_t length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Null pointers are skipped, so an argument that was not given can be passed as null.
std::optional<Error> non_utf8_argument(std::initializer_list<std::pair<const char*, const std::string*>> texts) {
  for (const auto& [name, text] : texts)
    if (text && !is_utf8(*text)) return failure(std::string(name) + " is not UTF-8 text");
  return std::nullopt;
}

int fail(const Error& error) { return fail(error.message); }

int fail(const std::string& message) {
  std::fprintf(stderr, "tessivar: %s\n", message.c_str());
  return kExitError;
}

// The second step runs only if the first succeeded, so `hr` keeps the first failure and one
// message serves both. The thread must have entered its apartment before this.
Status LateBoundEngine::create() {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(engine::kProgId, &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, engine_.put_void());
  if (FAILED(hr))
    return failure(hr, "cannot create the engine " + to_utf8(engine::kProgId) + ": " + describe(hr) +
                           "; register the libraries first (tessivar register)");
  return {};
}

// Needs a successful create() first, as `engine_` is used unchecked. If the interface is missing,
// the property is not touched and that failure is the one reported.
Status LateBoundEngine::set_filter_as_you_type(bool on) {
  ComPtr<ITessivarFilter> filter;
  HRESULT hr = engine_->QueryInterface(tsv::engine::IID_ITessivarFilter, filter.put_void());
  if (SUCCEEDED(hr)) hr = filter->put_FilterAsYouType(on ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr)) return failure(hr, "the engine cannot filter as the user types: " + describe(hr));
  return {};
}

Result<Variant> LateBoundEngine::call(std::u16string_view name, const std::vector<Variant>& args,
                                      unsigned short flags) {
  Variant result;
  const HRESULT hr = call_by_name(engine_.get(), name, flags, args, &result);
  // An unknown name is told apart so that a missing member does not read like a member that ran
  // and failed.
  if (hr == DISP_E_UNKNOWNNAME)
    return failure(hr, "the engine has no member " + to_utf8(name) + ": " + describe(hr));
  // A member's own failure is its error information, which describe() reads.
  if (FAILED(hr)) return failure(hr, to_utf8(name) + " failed: " + describe(hr));
  return result;
}

Result<ComPtr<IRowSource>> open_source(const std::string& source, const std::string& record_source) {
  auto opened = data::open_data_source(source, record_source);
  if (!opened.ok()) return failure(opened.error().code, "cannot open the data source: " + opened.error().message);
  return std::move(opened).value();
}

// Tries the name exactly as written first, so a field whose own name has brackets is found before
// they are taken as quoting. A failed lookup counts as no such field.
long field_position(IRowSource* source, const std::string& name) {
  auto find = [source](const std::string& text) {
    Bstr bstr = Bstr::from_utf8(text);
    LONG index = -1;
    return SUCCEEDED(source->FindField(bstr.get(), &index)) ? static_cast<long>(index) : -1L;
  };
  if (long index = find(name); index >= 0) return index;
  // The length check keeps a lone bracket from serving as both the opening and the closing one.
  if (name.size() < 2 || name.front() != '[' || name.back() != ']') return -1;
  std::string inner;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    inner += name[i];
    // Skips the second of a doubled bracket: [a]]b] gives a]b. The bound on i + 2 keeps the
    // closing bracket out of a pair, so [a]] gives a] and a single inner ] is kept as it is.
    if (name[i] == ']' && i + 2 < name.size() && name[i + 1] == ']') ++i;
  }
  return find(inner);
}

// When several boxes were seen, only the last one is reported.
std::optional<Error> error_box_cause(const forms::MessageBoxWatch& boxes) {
  if (boxes.seen().empty()) return std::nullopt;
  const forms::MessageBoxWatch::Seen& box = boxes.seen().back();
  std::string cause = to_utf8(box.request.details.empty() ? box.request.prompt : box.request.details);
  // The reason is left out when it equals the cause, so the same text is not printed twice.
  if (!box.shown && box.why_not != cause) cause += " (the error box could not be shown: " + box.why_not + ")";
  return failure(cause);
}

}  // namespace tsv::tool
