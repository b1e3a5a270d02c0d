// The member tables of the control's interfaces, in slot order, and the type
// library that describes the control class and its property page. The help
// strings are the control's own texts, spelling included.
#include "tables.h"

namespace {

// Each help text serves both the get and the let entry of its property, so the two cannot drift
// apart. The line breaks are part of the text.
constexpr std::u16string_view kField_Number1Help =
    u"Field number (interger) of the data you wish\r\n"
    u"to appear in column #1. Note-- corresponds with  DataFieldToSearch ";
constexpr std::u16string_view kField1_CaptionHelp = u"Caption of Column #1";
constexpr std::u16string_view kSearchFormCaptionHelp = u"Caption of Search Dialog Page";
constexpr std::u16string_view kDataFieldToSearchHelp =
    u"This is the Data Field that the search engine\r\n"
    u"will search through to find your selected text\r\n"
    u"Note-- corresponds with  Field_Number1";

// Used for ReSet alone. A type library allows one default bindable property per interface, so
// these flags cannot be given to a second one as they stand.
constexpr tsv::Flag kBinding = tsv::bindable | tsv::displaybind | tsv::defaultbind;

}  // namespace

// The description is a function-local static: it is built at the first call and keeps its address
// until the module ends, which this_library relies on when it stores pointers to it.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_SearchControl>() {
  using C = _SearchControl;
  // The entries must follow the slots of _SearchControl, while the identifiers run on their own:
  // SearchString has 0x68030006 and the last property 0x68030000. The get and set of one property
  // share an identifier, as RSS does with 0x40030009. Late-bound callers may have stored these
  // numbers, so they must not change. Found is marked boolean because VARIANT_BOOL and SHORT are
  // both short in C++ and the signature cannot tell them apart.
  static const tsv::InterfaceDesc desc = tsv::describe<C>(
      tsv::controls::kInterfaceName, tsv::hidden | tsv::dual | tsv::nonextensible | tsv::oleautomation,
      {
          tsv::prop_get(&C::get_RSS, u"RSS", 0x40030009),
          tsv::prop_set(&C::putref_RSS, u"RSS", 0x40030009),
          tsv::method(&C::Search, u"Search", 0x60030007, {u"objDataSource"}, tsv::returns),
          tsv::method(&C::Find, u"Find", 0x60030008, {u"objDataSource"}, tsv::returns),
          tsv::prop_get(&C::get_SearchString, u"SearchString", 0x68030006, tsv::nonbrowsable),
          tsv::prop_let(&C::put_SearchString, u"SearchString", 0x68030006, tsv::nonbrowsable),
          tsv::prop_get(&C::get_ReSet, u"ReSet", 0x68030005, kBinding),
          tsv::prop_let(&C::put_ReSet, u"ReSet", 0x68030005, kBinding),
          tsv::prop_get(&C::get_Found, u"Found", 0x68030004, tsv::boolean, tsv::nonbrowsable),
          tsv::prop_let(&C::put_Found, u"Found", 0x68030004, tsv::boolean, tsv::nonbrowsable),
          tsv::prop_get(&C::get_Field_Number1, u"Field_Number1", 0x68030003, tsv::help(kField_Number1Help)),
          tsv::prop_let(&C::put_Field_Number1, u"Field_Number1", 0x68030003, tsv::help(kField_Number1Help)),
          tsv::prop_get(&C::get_Field1_Caption, u"Field1_Caption", 0x68030002, tsv::help(kField1_CaptionHelp)),
          tsv::prop_let(&C::put_Field1_Caption, u"Field1_Caption", 0x68030002, tsv::help(kField1_CaptionHelp)),
          tsv::prop_get(&C::get_SearchFormCaption, u"SearchFormCaption", 0x68030001,
                        tsv::help(kSearchFormCaptionHelp)),
          tsv::prop_let(&C::put_SearchFormCaption, u"SearchFormCaption", 0x68030001,
                        tsv::help(kSearchFormCaptionHelp)),
          tsv::prop_get(&C::get_DataFieldToSearch, u"DataFieldToSearch", 0x68030000,
                        tsv::help(kDataFieldToSearchHelp)),
          tsv::prop_let(&C::put_DataFieldToSearch, u"DataFieldToSearch", 0x68030000,
                        tsv::help(kDataFieldToSearchHelp)),
      });
  return desc;
}

// Describes a pure dispatch interface with an empty member list; the control class still lists it
// as its event source.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_SearchControlEvents>() {
  static const tsv::InterfaceDesc desc =
      tsv::describe<_SearchControlEvents>(tsv::controls::kEventsName, tsv::hidden | tsv::dispinterface, {});
  return desc;
}

// The page's interface has the same name in each of the three libraries; only its identifier
// differs.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_Data_Control>() {
  static const tsv::InterfaceDesc desc = tsv::describe<_Data_Control>(
      u"_Data_Control", tsv::hidden | tsv::dual | tsv::nonextensible | tsv::oleautomation, {});
  return desc;
}

// Ties the descriptions above to the two creatable classes. The control class has two defaults,
// one for calls into it and one, marked source, for its events. Only that class carries the
// control flag; the page is merely creatable. With the first library's names the programmatic
// identifiers come out as KelmarinLib.ProgressiveOne and KelmarinLib.Data_Control.
const tsv::LibraryDesc& tsv::this_library() {
  static const tsv::LibraryDesc lib{
      .name = tsv::controls::kLibraryName,
      .libid = tsv::controls::kLibid,
      .major = 1,
      .minor = 0,
      .lcid = 1033,
      .help = tsv::controls::kLibraryName,
      .control = true,
      .interfaces = {&interface_desc<_SearchControl>(), &interface_desc<_SearchControlEvents>(),
                     &interface_desc<_Data_Control>()},
      .coclasses = {{.name = tsv::controls::kControlName,
                     .clsid = tsv::controls::kControlClsid,
                     .progid = tsv::controls::kControlProgId,
                     .flags = tsv::creatable | tsv::control,
                     .interfaces = {tsv::Implemented(interface_desc<_SearchControl>(), tsv::default_interface),
                                    tsv::Implemented(interface_desc<_SearchControlEvents>(),
                                                     tsv::default_interface | tsv::source)}},
                    {.name = u"Data_Control",
                     .clsid = tsv::controls::kPageClsid,
                     .progid = tsv::controls::kPageProgId,
                     .flags = tsv::creatable,
                     .interfaces = {tsv::Implemented(interface_desc<_Data_Control>(), tsv::default_interface)}}},
  };
  return lib;
}
