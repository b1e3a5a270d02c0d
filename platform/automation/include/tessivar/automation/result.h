// Result<T>: how code below the object model's interfaces passes a failure
// up, in every layer of the kit.
//
// A failure is an Error: its code and a message a user can act on ("The
// connection \"sqlite:\" names no database file."). The code is the HRESULT
// the failure becomes where it reaches an interface (report_error makes it
// the caller's error information); kinds of failure that an interface
// reports alike carry a condition of their own, so that code and tests can
// still tell them apart.
//
//   tsv::Result<Table> open(const std::string& path) {
//     std::string text = TSV_TRY(read_file(path));  // the failure goes up; else the value
//     if (text.empty()) return tsv::failure("The file " + path + " is empty.");
//     return parse(text);
//   }
//
//   HRESULT Widget::Run() {
//     TSV_HR_TRY(check_apartment());                 // a failed HRESULT goes up
//     ...
//   }
//
// A Result must be looked at ([[nodiscard]]); its value is read only after
// ok() says there is one, which TSV_VERIFY checks in every build. TSV_VERIFY
// states what must hold; unlike assert it stays in release builds and ends
// the process with the condition and its place when it does not hold.
//
// Thread safety: plain values.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "tessivar/automation/base.h"

namespace tsv {

// What kind of failure an Error is: the HRESULT an interface reports it as,
// and a condition that tells apart kinds reported with the same HRESULT (0
// where there is no need).
struct ErrorCode {
  constexpr ErrorCode(HRESULT code = E_FAIL, int kind = 0) : hr(code), condition(kind) {}  // NOLINT: implicit
  HRESULT hr;
  int condition;
  friend constexpr bool operator==(const ErrorCode&, const ErrorCode&) = default;
};

struct Error {
  ErrorCode code;
  std::string message;  // UTF-8
};

// A failure of `code` with `message`.
inline Error failure(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }
// A failure with no code of its own (reported as E_FAIL).
inline Error failure(std::string message) { return Error{ErrorCode{}, std::move(message)}; }

// Where a failure passed up inside a layer reaches an interface: sets the
// thread's error information from `error` (its message the description,
// `source` its source) and returns its HRESULT.
HRESULT report_error(const Error& error, std::u16string_view source = u"");

[[noreturn]] void verify_failed(const char* condition, const char* file, int line);

}  // namespace tsv

// Ends the process, naming the condition and its place, when `condition`
// does not hold; in every build.
#define TSV_VERIFY(condition) \
  ((condition) ? static_cast<void>(0) : ::tsv::verify_failed(#condition, __FILE__, __LINE__))

namespace tsv {

template <class T>
class Result;

// Success, or the Error of the failure.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit by design

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { TSV_VERIFY(ok()); }

  // REQUIRES: !ok()
  const Error& error() const& {
    TSV_VERIFY(!ok());
    return error_;
  }
  Error&& error() && {
    TSV_VERIFY(!ok());
    return std::move(error_);
  }

 private:
  Error error_;
  bool failed_ = false;
};

// A value of T, or the Error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}   // NOLINT: implicit by design
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design
  // The failure of a Status, passed on. REQUIRES: !failed.ok()
  Result(Result<void> failed) : Result(std::move(failed).error()) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  T& value() & {
    TSV_VERIFY(ok());
    return *std::get_if<0>(&v_);
  }
  const T& value() const& {
    TSV_VERIFY(ok());
    return *std::get_if<0>(&v_);
  }
  T&& value() && {
    TSV_VERIFY(ok());
    return std::move(*std::get_if<0>(&v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // REQUIRES: !ok()
  const Error& error() const& {
    TSV_VERIFY(!ok());
    return *std::get_if<1>(&v_);
  }
  Error&& error() && {
    TSV_VERIFY(!ok());
    return std::move(*std::get_if<1>(&v_));
  }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<void>;

}  // namespace tsv

// The value of a Result, or a return of its Error from the function it is
// used in: `Table t = TSV_TRY(open(path));`, `TSV_TRY(store.begin());`.
#define TSV_TRY(expression)                                      \
  ({                                                             \
    auto tsv_try_result_ = (expression);                         \
    if (!tsv_try_result_.ok()) return std::move(tsv_try_result_).error(); \
    std::move(tsv_try_result_).value();                          \
  })

// Returns a failed HRESULT from the function it is used in.
#define TSV_HR_TRY(expression)                    \
  do {                                            \
    const HRESULT tsv_try_hr_ = (expression);     \
    if (FAILED(tsv_try_hr_)) return tsv_try_hr_;  \
  } while (0)
