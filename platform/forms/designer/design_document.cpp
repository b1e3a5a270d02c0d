// The form a design window edits.
#include "design_document.h"

#include "tessivar/forms/form_file.h"

namespace tsv::forms::designer {

// Opens, edits and saves one form file, keeping its controls in a container and a mark for unsaved
// changes. open() reads and loads everything before it builds the document, so a failure leaves no
// half-open one. add, remove and move set the mark only when something changed, and save() clears
// it once the file is written.
Expected<std::unique_ptr<DesignDocument>> DesignDocument::open(const std::string& path) {
  Expected<FormDocument> document = read_form_file(path);
  if (!document) return document.error();
  auto container = std::make_unique<Container>(false);
  if (Status s = container->load(*document); !s) return tsv::failure(path + ": " + s.error().message);
  return std::unique_ptr<DesignDocument>(new DesignDocument(path, std::move(container)));
}

std::string DesignDocument::free_name(const std::string& progid) const {
  // "Lib.Button" gives "Button", then Button1, Button2 and so on; without a dot rfind + 1 wraps to
  // 0 and the whole text is the base.
  std::string base = progid.substr(progid.rfind('.') + 1);
  if (!valid_form_name(base) || base.size() > 200) base = "Control";
  for (int n = 1;; ++n) {
    std::string name = base + std::to_string(n);
    if (!container_->find(name)) return name;
  }
}

Expected<HostedControl*> DesignDocument::add(const std::string& progid, TwipsPoint at) {
  Expected<HostedControl*> made = container_->add_new(progid, free_name(progid), {at.x, at.y, 0, 0});
  if (made) modified_ = true;
  return made;
}

void DesignDocument::remove(const HostedControl* control) {
  if (container_->remove(control)) modified_ = true;
}

void DesignDocument::move(HostedControl& control, TwipsPoint to) {
  const TwipsRect from = control.place();
  if (from.left == to.x && from.top == to.y) return;
  control.move_to(to);
  modified_ = true;
}

Status DesignDocument::save() {
  Expected<FormDocument> document = container_->save();
  if (!document) return document.error();
  if (Status s = write_form_file(path_, *document); !s) return s;
  modified_ = false;
  return {};
}

}  // namespace tsv::forms::designer
