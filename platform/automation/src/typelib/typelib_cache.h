// The type library object a LibraryDesc builds on first use.
#pragma once

#include "tessivar/automation/typelib.h"

namespace tsv::detail {

struct TypeLibCache {
  ComPtr<ITypeLib> lib;
};

}  // namespace tsv::detail
