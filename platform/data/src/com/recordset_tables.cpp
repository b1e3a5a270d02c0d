// The member tables of the recordset's interfaces and the library's type
// library, from which its registration is written too. Built into the data
// library and into the generator that writes its embedded type library, so
// both always agree.
#include "tessivar/automation/typeinfo.h"
#include "tessivar/data/interfaces.h"

// Describes three Automation interfaces and the library that holds them as static tables. Each
// interface_desc specialization pairs member function pointers with the names and DISPIDs scripts
// use. The Fields and Field objects answer GetIDsOfNames and Invoke from these same tables, so a
// member without an entry cannot be reached by name. this_library gathers the three descriptions
// and adds the creatable class. Every table is a function-local static, built on first call and
// shared afterwards.
template <>
const tsv::InterfaceDesc& tsv::interface_desc<Field>() {
  // The getter and the setter of Value share DISPID_VALUE: Invoke tells them apart by its flags,
  // and Value becomes the default member, so a script may leave its name out.
  static const tsv::InterfaceDesc desc = tsv::describe<Field>(
      u"Field", tsv::dual | tsv::nonextensible, u"One field of the current record",
      {
          tsv::prop_get(&Field::get_Name, u"Name", 1),
          tsv::prop_get(&Field::get_Value, u"Value", DISPID_VALUE, tsv::uidefault),
          tsv::prop_let(&Field::put_Value, u"Value", DISPID_VALUE, tsv::uidefault),
          tsv::prop_get(&Field::get_Type, u"Type", 2),
      });
  return desc;
}

template <>
const tsv::InterfaceDesc& tsv::interface_desc<Fields>() {
  // Item is the default member, so indexing the collection directly reaches get_Item with that
  // index.
  static const tsv::InterfaceDesc desc = tsv::describe<Fields>(
      u"Fields", tsv::dual | tsv::nonextensible, u"The fields of a recordset",
      {
          tsv::prop_get(&Fields::get_Count, u"Count", 1),
          tsv::prop_get(&Fields::get_Item, u"Item", DISPID_VALUE, {u"Index"}),
      });
  return desc;
}

template <>
const tsv::InterfaceDesc& tsv::interface_desc<_Recordset>() {
  // Fields is the default member here, Item in Fields and Value in Field, so a script's rs("Name")
  // resolves through all three. DataSource has a prop_set entry and no prop_let, so it is assigned
  // as an object reference.
  static const tsv::InterfaceDesc desc = tsv::describe<_Recordset>(
      u"_Recordset", tsv::dual | tsv::nonextensible, u"A cursor over a data source",
      {
          tsv::prop_get(&_Recordset::get_DataSource, u"DataSource", 1),
          tsv::prop_set(&_Recordset::putref_DataSource, u"DataSource", 1),
          tsv::prop_get(&_Recordset::get_State, u"State", 2),
          tsv::method(&_Recordset::MoveFirst, u"MoveFirst", 3),
          tsv::method(&_Recordset::MoveNext, u"MoveNext", 4),
          tsv::method(&_Recordset::MovePrevious, u"MovePrevious", 5),
          tsv::method(&_Recordset::MoveLast, u"MoveLast", 6),
          tsv::prop_get(&_Recordset::get_EOF, u"EOF", 7, tsv::boolean),
          tsv::prop_get(&_Recordset::get_BOF, u"BOF", 8, tsv::boolean),
          tsv::prop_get(&_Recordset::get_Fields, u"Fields", DISPID_VALUE),
          tsv::method(&_Recordset::Find, u"Find", 9,
                      {u"Criteria", u"SkipRecords", u"SearchDirection", tsv::optional(u"Start")}),
          tsv::method(&_Recordset::AddNew, u"AddNew", 10, {tsv::optional(u"FieldList"), tsv::optional(u"Values")}),
          tsv::method(&_Recordset::Update, u"Update", 11, {tsv::optional(u"Fields"), tsv::optional(u"Values")}),
          tsv::method(&_Recordset::CancelUpdate, u"CancelUpdate", 12),
          tsv::prop_get(&_Recordset::get_EditMode, u"EditMode", 13),
          tsv::prop_get(&_Recordset::get_Bookmark, u"Bookmark", 14),
          tsv::prop_let(&_Recordset::put_Bookmark, u"Bookmark", 14),
          tsv::prop_get(&_Recordset::get_RecordCount, u"RecordCount", 15),
          tsv::method(&_Recordset::Close, u"Close", 16),
      });
  return desc;
}

const tsv::LibraryDesc& tsv::this_library() {
  // The interfaces are listed by calling interface_desc, which builds any table not built yet, so
  // initialization order does not matter.
  static const tsv::LibraryDesc lib{
      .name = u"TessivarData",
      .libid = tsv::data::LIBID_TessivarData,
      .major = 1,
      .minor = 0,
      .lcid = 0,
      .help = u"Tessivar recordset and data sources",
      .interfaces = {&interface_desc<Field>(), &interface_desc<Fields>(), &interface_desc<_Recordset>()},
      .coclasses = {{.name = u"Recordset",
                     .clsid = tsv::data::CLSID_Recordset,
                     .progid = tsv::data::kRecordsetProgId,
                     .flags = tsv::creatable,
                     .interfaces = {tsv::Implemented(interface_desc<_Recordset>(), tsv::default_interface)}}},
  };
  return lib;
}
