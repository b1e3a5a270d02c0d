// Status and Expected<T>: how the forms runtime passes a failure up.
//
// Changed 2026-12-22: Expected::status() returns a const reference (it
// returned a copy); code that used it compiles unchanged.
//
// A failure carries a message a user can act on ("cannot load the user
// interface backend /usr/lib/tessivar/libtessivar_forms_qt.so: ..."). Both
// types are plain values; they cross the plugin boundary unchanged because the
// runtime and its backends are built by one toolchain.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tsv::forms {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status ok() { return Status(); }
  static Status error(std::string message) { return Status(std::move(message), true); }

  bool is_ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
  std::string message_;
  bool failed_ = false;
};

// A value or the Status of the failure that prevented it.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}            // NOLINT: implicit by design
  Expected(Status failure) : state_(std::move(failure)) {}   // REQUIRES: !failure.is_ok()

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // REQUIRES: has_value()
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Success when has_value(). The reference lives as long as this Expected.
  const Status& status() const {
    static const Status success;
    return has_value() ? success : std::get<1>(state_);
  }

 private:
  std::variant<T, Status> state_;
};

}  // namespace tsv::forms
