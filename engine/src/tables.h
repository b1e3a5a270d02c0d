// The member table of _Tessivar and the type library TessivarLib built from
// it; the same table answers late-bound calls and is embedded in the library
// file as its type library.
#pragma once

#include "tessivar/automation/typeinfo.h"
#include "tessivar/engine/tessivar.h"

template <>
const tsv::InterfaceDesc& tsv::interface_desc<_Tessivar>();
