// Errors of the data layer: a runtime error number with a description a user
// can act on, and Result<T>, the value-or-error that the layer passes up.
//
// The numbers are those a recordset reports as automation errors
// (0x800A0000 | number); the COM members turn an Error into error
// information with the same number and text.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

// TSV_TRY passes the error of a Result up: `TSV_TRY(store.begin());`.
#include "tessivar/automation/result.h"

namespace tsv::data {

// Runtime error numbers reported by recordsets and data sources.
namespace errc {
inline constexpr int invalid_argument = 3001;   // wrong type, out of range, in conflict
inline constexpr int no_current_record = 3021;  // before the first or past the last record
inline constexpr int not_supported = 3251;      // the source cannot do this
inline constexpr int item_not_found = 3265;     // no such field
inline constexpr int closed = 3704;             // the recordset is not open
inline constexpr int source_failed = 3709;      // opening or reading the source failed
inline constexpr int write_refused = 3640;      // the store refused a write; nothing changed
inline constexpr int bad_criterion = 3001;      // a Find criterion that cannot be parsed
inline constexpr int out_of_memory = 7;         // a read or a change ran out of memory
}  // namespace errc

struct Error {
  int number = 0;
  std::string description;  // UTF-8
};

inline Error make_error(int number, std::string description) { return Error{number, std::move(description)}; }

// A value of T or an Error. Check ok() before value().
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const Error& error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  void value() const { assert(ok()); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace tsv::data

