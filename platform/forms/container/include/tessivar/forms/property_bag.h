// The container's property bag: the named, typed values one control saves,
// in the order they were first written.
//
// Reading a name that is not stored gives the caller's default; writing a
// value equal to its default stores nothing (and removes an earlier value),
// an integer 0 counting as equal to False. Values keep their variant type.
//
// Threading: apartment (the container's thread).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/variant.h"
#include "tessivar/forms/control_site.h"

namespace tsv::forms {

// A stored property: its name and value.
struct BagEntry {
  std::u16string name;
  Variant value;
};

// True when `value` counts as its `default_value` for storing: numbers and
// Booleans by numeric value, texts by their characters, Empty and Null by
// type; values of different kinds never do.
bool equals_default(const VARIANT& value, const VARIANT& default_value);

class PropertyBag final : public ComObject<PropertyBag, IPropertyBag> {
 public:
  // A bag holding `entries` (made here, in the container's library, whose
  // object count it joins).
  static ComPtr<PropertyBag> make(std::vector<BagEntry> entries = {});

  HRESULT Read(LPCOLESTR name, const VARIANT* default_value, VARIANT* value) override;
  HRESULT Write(LPCOLESTR name, const VARIANT* value, const VARIANT* default_value) override;

  const std::vector<BagEntry>& entries() const { return entries_; }
  // Names written, in order, including those that stored nothing; for
  // checking the order a control saves in.
  const std::vector<std::u16string>& writes() const { return writes_; }

 private:
  friend class ComObject<PropertyBag, IPropertyBag>;
  PropertyBag() = default;
  explicit PropertyBag(std::vector<BagEntry> entries) : entries_(std::move(entries)) {}
  ~PropertyBag() override;

  std::vector<BagEntry> entries_;
  std::vector<std::u16string> writes_;
};

}  // namespace tsv::forms
