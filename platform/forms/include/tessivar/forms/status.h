// Status and Expected<T> of the forms runtime: the object model's
// tsv::Status and tsv::Result<T> (tessivar/automation/result.h), the one way
// every layer passes a failure up. A failure carries a message a user can act
// on ("cannot load the user interface backend
// /usr/lib/tessivar/libtessivar_forms_qt.so: ..."). Both are plain values;
// they cross the plugin boundary unchanged because the runtime and its
// backends are built by one toolchain.
#pragma once

#include "tessivar/automation/result.h"

namespace tsv::forms {

using Status = tsv::Status;
template <class T>
using Expected = tsv::Result<T>;

}  // namespace tsv::forms
