// A backend that does nothing, with a version and a name the test chooses.
#pragma once
#include "tessivar/forms/backend.h"

// Answers every call with a fixed value: the version comes from the template argument, the name
// from the constructor, and the form callbacks return at once without touching the form.
template <unsigned Version>
struct FakeBackend final : tsv_forms_backend {
  explicit FakeBackend(const char* n) : n_(n) {}
  std::uint32_t interface_version() const noexcept override { return Version; }
  const char* name() const noexcept override { return n_; }
  tsv::forms::Status run_modal(tsv::forms::Form&) override { return tsv::Status(); }
  void form_changed(tsv::forms::Form&, tsv::forms::Change, tsv::forms::Control*) override {}
  void fill_progress(tsv::forms::Form&, std::int32_t) override {}
  void fill_finished(tsv::forms::Form&) override {}
  tsv::forms::MessageBoxAnswer message_box(const tsv::forms::MessageBoxRequest&) override {
    return tsv::forms::MessageBoxAnswer::ok;
  }
  void form_destroyed(tsv::forms::Form&) noexcept override {}
  // Kept as a bare pointer, not a copy, so the text must outlive the backend, as a string literal
  // does.
  const char* n_;
};
