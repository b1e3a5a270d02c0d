// For the resource generator only: the name by which the type library
// refers to the recordset interface of the RSS property. The generator does
// not load the data library, so it learns the name from this stand-in
// description (no members: it is never used to call anything). The control
// libraries themselves do not contain it.
#include "interfaces.h"
#include "tessivar/automation/typeinfo.h"

namespace {

const tsv::InterfaceDesc& recordset_name() {
  static const tsv::InterfaceDesc desc(u"_Recordset", tsv::iid_of<_Recordset>(), u"IDispatch", IID_IDispatch, 7,
                                       tsv::dual, u"", {});
  return desc;
}

const tsv::InterfaceDesc& kRecordsetName = recordset_name();

}  // namespace
