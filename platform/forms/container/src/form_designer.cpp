// Loading the form designer plugin.
#include "tessivar/forms/form_designer.h"

#include "tessivar/forms/runtime.h"

namespace tsv::forms {

// Finds the form designer plugin in the runtime directory, calls its entry function and hands the
// designer back only if its interface version matches.
std::string form_designer_path() { return runtime_directory() + "/libtessivar_forms_designer.so"; }

Expected<tsv_form_designer*> load_form_designer(const std::string& path) {
  Expected<void*> symbol = load_plugin_entry(path, TSV_FORM_DESIGNER_ENTRY, "the form designer");
  if (!symbol) return symbol.error();
  tsv_form_designer* designer = reinterpret_cast<tsv_form_designer_entry>(*symbol)();
  if (!designer) return tsv::failure("the form designer " + path + " could not start");
  // The versions must be equal, so a newer designer is refused too; calls through a differing
  // interface could reach the wrong methods.
  if (designer->interface_version() != TSV_FORM_DESIGNER_INTERFACE_VERSION)
    return tsv::failure("the form designer " + path + " has interface version " +
                         std::to_string(designer->interface_version()) + ", this kit needs " +
                         std::to_string(TSV_FORM_DESIGNER_INTERFACE_VERSION));
  return designer;
}

}  // namespace tsv::forms
