// The member table of the test widget's interface and its library's type
// library; built into the widget library and into the generator of its
// embedded resources.
#include "tessivar/automation/typeinfo.h"
#include "test_interfaces.h"

template <>
const tsv::InterfaceDesc& tsv::interface_desc<ITestWidget>() {
  static const tsv::InterfaceDesc desc = tsv::describe<ITestWidget>(
      u"ITestWidget", tsv::dual | tsv::nonextensible, u"A widget for the loader's tests",
      {
          tsv::method(&ITestWidget::Combine, u"Combine", 1, {u"text", u"number", u"value"}, tsv::returns),
          tsv::prop_get(&ITestWidget::get_Caption, u"Caption", 2),
          tsv::prop_let(&ITestWidget::put_Caption, u"Caption", 2),
      });
  return desc;
}

const tsv::LibraryDesc& tsv::this_library() {
  static const tsv::LibraryDesc lib{
      .name = u"TessivarTestLib",
      .libid = LIBID_TestWidget,
      .major = 1,
      .minor = 0,
      .lcid = 1033,
      .help = u"TessivarTestLib",
      .control = true,
      .interfaces = {&interface_desc<ITestWidget>()},
      .coclasses = {{.name = u"Widget",
                     .clsid = CLSID_TestWidget,
                     .progid = kTestWidgetProgId,
                     .flags = tsv::creatable | tsv::control,
                     .interfaces = {tsv::Implemented(interface_desc<ITestWidget>(), tsv::default_interface)}}},
  };
  return lib;
}
