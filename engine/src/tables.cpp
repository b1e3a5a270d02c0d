// The member table of _Tessivar, in slot order, and the type library
// TessivarLib 1.0 that describes the interface and the class Tessivar; the
// library's registration is written from the same description.
#include "tables.h"

// Each entry ties a member pointer to its name, its dispatch id and the names of its parameters.
// The ids do not rise with the slots: TextField, 0x68030002, stands between 0x6003000A and
// 0x6003000B, and EOF comes before BOF although its id is higher. Sorting the entries by id would
// therefore break the slot order. Early-bound callers depend on the position and late-bound
// callers on the id, so neither can change for an existing member.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<_Tessivar>() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Found1 has a get and a let entry under one id, which is how Automation tells reading from
  // writing a property; TextField, EOF and BOF have a get entry alone and are read-only. The
  // braces name the caller's arguments without the result: SearchOne takes six parameters but
  // lists five names, and tsv::returns accounts for the last, `result`. Automation's VARIANT_BOOL
  // is a 16-bit integer like SHORT, so tsv::boolean states the type explicitly.
  static const tsv::InterfaceDesc desc = tsv::describe<_Tessivar>(
      u"_Tessivar", tsv::hidden | tsv::dual | tsv::nonextensible | tsv::oleautomation,
      {
          tsv::prop_get(&_Tessivar::get_Found1, u"Found1", 0x40030000, tsv::boolean),
          tsv::prop_let(&_Tessivar::put_Found1, u"Found1", 0x40030000, tsv::boolean),
          tsv::method(&_Tessivar::SearchOne, u"SearchOne", 0x60030003,
                      {u"objDataField", u"Field_Number", u"FieldCaption", u"SearchFormCaption",
                       u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchTwo, u"SearchTwo", 0x60030004,
                      {u"objDataField", u"Field_Number", u"FieldCaption", u"Field_Number2",
                       u"FieldCaption2", u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchKeywordOne, u"SearchKeywordOne", 0x60030005,
                      {u"objDataField", u"SearchString", u"Field_Number", u"FieldCaption",
                       u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchKeywordTwo, u"SearchKeywordTwo", 0x60030006,
                      {u"objDataField", u"SearchString", u"Field_Number", u"FieldCaption",
                       u"Field_Number2", u"FieldCaption2", u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchKeywordProgressiveOne, u"SearchKeywordProgressiveOne", 0x60030007,
                      {u"objDataField", u"SearchString", u"Field_Number", u"FieldCaption",
                       u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchKeywordProgressiveTwo, u"SearchKeywordProgressiveTwo", 0x60030008,
                      {u"objDataField", u"SearchString", u"Field_Number", u"FieldCaption",
                       u"Field_Number2", u"FieldCaption2", u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchProgressiveOne, u"SearchProgressiveOne", 0x60030009,
                      {u"objDataField", u"Field_Number", u"FieldCaption", u"SearchFormCaption",
                       u"objDataSource"},
                      tsv::returns),
          tsv::method(&_Tessivar::SearchProgressiveTwo, u"SearchProgressiveTwo", 0x6003000A,
                      {u"objDataField", u"Field_Number", u"FieldCaption", u"Field_Number2",
                       u"FieldCaption2", u"SearchFormCaption", u"objDataSource"},
                      tsv::returns),
          tsv::prop_get(&_Tessivar::get_TextField, u"TextField", 0x68030002),
          tsv::method(&_Tessivar::AddNew, u"AddNew", 0x6003000B),
          tsv::method(&_Tessivar::Update, u"Update", 0x6003000C),
          tsv::method(&_Tessivar::CancelUpdate, u"CancelUpdate", 0x6003000D),
          tsv::method(&_Tessivar::MoveNext, u"MoveNext", 0x6003000E),
          tsv::method(&_Tessivar::MovePrevious, u"MovePrevious", 0x6003000F),
          tsv::method(&_Tessivar::MoveFirst, u"MoveFirst", 0x60030010),
          tsv::method(&_Tessivar::MoveLast, u"MoveLast", 0x60030011),
          tsv::method(&_Tessivar::Find1, u"Find1", 0x60030012,
                      {u"SearchString", u"objDataField", u"objDataSource"}, tsv::returns, tsv::boolean),
          tsv::prop_get(&_Tessivar::get_EOF, u"EOF", 0x68030001, tsv::boolean),
          tsv::prop_get(&_Tessivar::get_BOF, u"BOF", 0x68030000, tsv::boolean),
      });
  return desc;
}

// Interface and class are described together here, and both entries refer to the one object
// interface_desc returns, so a member added to its table shows up in the library without a change
// here.
const tsv::LibraryDesc& tsv::this_library() {
  // Initialising this calls interface_desc, which builds the member table first if nothing has
  // asked for it yet. The address kept in .interfaces stays valid because that table is a static
  // too.
  static const tsv::LibraryDesc lib{
      .name = u"TessivarLib",
      .libid = tsv::engine::LIBID_TessivarLib,
      .major = 1,
      .minor = 0,
      .lcid = 0,
      .interfaces = {&interface_desc<_Tessivar>()},
      .coclasses = {{.name = u"Tessivar",
                     .clsid = tsv::engine::CLSID_Tessivar,
                     .progid = tsv::engine::kProgId,
                     .flags = tsv::creatable,
                     .interfaces = {tsv::Implemented(interface_desc<_Tessivar>(), tsv::default_interface)}}},
  };
  return lib;
}
