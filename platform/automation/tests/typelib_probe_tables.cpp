// The probe library's tables: compiled into the library and into its
// resource generator.
#include "typelib_probe.h"

template <>
const tsv::InterfaceDesc& tsv::interface_desc<IProbe>() {
  // Run lists three names for four parameters: the fourth, a VARIANT_BOOL pointer, is the return
  // value marked by tsv::returns. The entries follow the order of the virtual functions in IProbe.
  static const tsv::InterfaceDesc desc = tsv::describe<IProbe>(
      u"_Probe", tsv::hidden | tsv::dual | tsv::nonextensible | tsv::oleautomation,
      {
          tsv::prop_get(&IProbe::get_Value, u"Value", 0x68030000, tsv::help(u"Value")),
          tsv::method(&IProbe::Run, u"Run", 0x60030001, {u"text", u"number", u"source"}, tsv::returns, tsv::boolean),
      });
  return desc;
}

const tsv::LibraryDesc& tsv::this_library() {
  // Built once, on first use. Building it calls interface_desc, whose static is finished first and
  // so outlives the pointer kept here.
  static const tsv::LibraryDesc lib{
      .name = u"ProbeLib",
      .libid = LIBID_ProbeLib,
      .interfaces = {&interface_desc<IProbe>()},
      .coclasses = {{.name = u"Probe",
                     .clsid = CLSID_Probe,
                     .flags = tsv::creatable,
                     .interfaces = {tsv::Implemented(interface_desc<IProbe>(), tsv::default_interface)}}},
  };
  return lib;
}
