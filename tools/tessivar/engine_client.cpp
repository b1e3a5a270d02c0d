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

std::string describe(HRESULT hr) { return to_utf8(error_description(hr)) + " (" + hresult_hex(hr) + ")"; }

}  // namespace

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

std::optional<ClientError> non_utf8_argument(
    std::initializer_list<std::pair<const char*, const std::string*>> texts) {
  for (const auto& [name, text] : texts)
    if (text && !is_utf8(*text)) return ClientError{std::string(name) + " is not UTF-8 text"};
  return std::nullopt;
}

int fail(const ClientError& error) {
  std::fprintf(stderr, "tessivar: %s\n", error.message.c_str());
  return kExitError;
}

bool LateBoundEngine::create(ClientError& error) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(engine::kProgId, &clsid);
  if (SUCCEEDED(hr))
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, engine_.put_void());
  if (FAILED(hr)) {
    error.message = "cannot create the engine " + to_utf8(engine::kProgId) + ": " + describe(hr) +
                    "; register the libraries first (tessivar register)";
    return false;
  }
  return true;
}

bool LateBoundEngine::set_filter_as_you_type(bool on, ClientError& error) {
  ComPtr<ITessivarFilter> filter;
  HRESULT hr = engine_->QueryInterface(tsv::engine::IID_ITessivarFilter, filter.put_void());
  if (SUCCEEDED(hr)) hr = filter->put_FilterAsYouType(on ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr)) {
    error.message = "the engine cannot filter as the user types: " + describe(hr);
    return false;
  }
  return true;
}

bool LateBoundEngine::call(const char16_t* name, std::vector<Variant> args, Variant& result, ClientError& error,
                           unsigned short flags) {
  std::u16string member(name);
  LPOLESTR names[] = {member.data()};
  DISPID id = DISPID_UNKNOWN;
  HRESULT hr = engine_->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
  if (FAILED(hr)) {
    error.message = "the engine has no member " + to_utf8(member) + ": " + describe(hr);
    return false;
  }
  // Arguments travel in reverse order.
  std::vector<VARIANT> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->get());
  DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
  EXCEPINFO excep{};
  UINT arg_err = 0;
  hr = engine_->Invoke(id, IID_NULL, 0, flags, &params, result.put(), &excep, &arg_err);
  if (FAILED(hr)) {
    std::string why = hr == DISP_E_EXCEPTION && excep.bstrDescription ? to_utf8(view(excep.bstrDescription))
                                                                      : describe(hr);
    if (hr == DISP_E_EXCEPTION) why += " (" + hresult_hex(excep.scode) + ")";
    clear_excepinfo(&excep);
    error.message = to_utf8(member) + " failed: " + why;
    return false;
  }
  return true;
}

ComPtr<IRowSource> open_source(const std::string& source, const std::string& record_source, ClientError& error) {
  auto opened = data::open_data_source(source, record_source);
  if (!opened.ok()) {
    error.message = "cannot open the data source: " + opened.error().message;
    return {};
  }
  return opened.value();
}

long field_position(IRowSource* source, const std::string& name) {
  auto find = [source](const std::string& text) {
    Bstr bstr = Bstr::from_utf8(text);
    LONG index = -1;
    return SUCCEEDED(source->FindField(bstr.get(), &index)) ? static_cast<long>(index) : -1L;
  };
  if (long index = find(name); index >= 0) return index;
  if (name.size() < 2 || name.front() != '[' || name.back() != ']') return -1;
  std::string inner;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    inner += name[i];
    if (name[i] == ']' && i + 2 < name.size() && name[i + 1] == ']') ++i;
  }
  return find(inner);
}

std::optional<ClientError> error_box_cause(const forms::MessageBoxWatch& boxes) {
  if (boxes.seen().empty()) return std::nullopt;
  const forms::MessageBoxWatch::Seen& box = boxes.seen().back();
  std::string cause = to_utf8(box.request.details.empty() ? box.request.prompt : box.request.details);
  if (!box.shown && box.why_not != cause) cause += " (the error box could not be shown: " + box.why_not + ")";
  return ClientError{cause};
}

}  // namespace tsv::tool
