// The interface tables of the control library and its type library.
#pragma once

#include "interfaces.h"
#include "tessivar/automation/typeinfo.h"

template <>
const tsv::InterfaceDesc& tsv::interface_desc<_SearchControl>();
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_SearchControlEvents>();
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_Data_Control>();
