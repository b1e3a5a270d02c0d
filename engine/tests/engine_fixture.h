// Test support for the engine library: registration of the built libraries
// into the test's registry, engines created through it, small data sources
// in memory and in SQLite files, and the scripted user's transcript.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"
#include "tessivar/automation/variant.h"
#include "tessivar/data/data.h"
#include "tessivar/engine/tessivar.h"
#include "tessivar/forms/scripted.h"

namespace tsv::engine::testing {

// Registers the data library and the engine library (dlopen and
// DllRegisterServer) into the registry that TESSIVAR_REGISTRY names, and
// enters the main thread's apartment. Fails the test on error.
void register_libraries();

// Runs `body` on a new thread with its own apartment, so that it starts
// with fresh dialog objects (they are per thread), and waits for it.
void on_fresh_thread(const std::function<void()>& body);

// A new engine through the registry, by class identifier.
ComPtr<_Tessivar> create_engine();

// A table for a data source: column names and rows (a Null is data::Null{}),
// and for SQLite the columns' declared types (none given: every one TEXT).
struct Table {
  std::vector<std::u16string> columns;
  std::vector<std::vector<data::Value>> rows;
  std::vector<std::string> types = {};
};

enum class SourceKind { memory, sqlite };
std::string source_name(SourceKind kind);

// Opens `table` as a data source of `kind`: in memory, or stored in a fresh
// SQLite file (columns of the table's declared types, TEXT by default; Nulls
// kept, dates stored as their ISO text) and opened as table "T".
ComPtr<IRowSource> open_source(SourceKind kind, const Table& table);
// Stores `table` as table "T" of a fresh SQLite file and returns its path.
std::string write_sqlite(const Table& table);

// The people table most tests use:
//   ID   Name                LastName  City     TextField
//   1    Smith               Smith     Paris    r1
//   2    smith               Smith     Lyon     r2
//   3    O'Brien             O'Brien   Dublin   r3
//   4    Null                Null      Oslo     r4
//   5    ""                  Kim       Rome     r5
//   6    Élodie              Durand    Null     r6
//   7    Nguyễn Văn          Nguyễn    Hà Nội   r7
// plus rows 8, 9, 10 whose Name is 39, 40 and 45 letters (k39, k40, k45)
// with Cities Bern, Graz, Kyiv; column "Last Name" repeats LastName.
Table people();
extern const std::u16string k39, k40, k45;

// By-reference arguments of a search, kept so a test can check that the
// call left them unchanged.
struct SearchArgs {
  SearchArgs();
  ~SearchArgs();
  SearchArgs(const SearchArgs&) = delete;
  SearchArgs& operator=(const SearchArgs&) = delete;
  // Replaces one of the texts below.
  static void set(BSTR& which, std::u16string_view text);

  BSTR field;      // objDataField, "Name"
  BSTR keyword;    // SearchString, ""
  SHORT number = 1;
  BSTR caption;    // FieldCaption, "Name"
  SHORT number2 = 3;
  BSTR caption2;   // FieldCaption2, "City"
  BSTR title;      // SearchFormCaption, "Find a person"
};

// The eight methods, by their name, with the shape of their parameters.
enum class Method {
  SearchOne,
  SearchTwo,
  SearchKeywordOne,
  SearchKeywordTwo,
  SearchKeywordProgressiveOne,
  SearchKeywordProgressiveTwo,
  SearchProgressiveOne,
  SearchProgressiveTwo,
};
inline constexpr Method kAllMethods[] = {
    Method::SearchOne,          Method::SearchTwo,
    Method::SearchKeywordOne,   Method::SearchKeywordTwo,
    Method::SearchKeywordProgressiveOne, Method::SearchKeywordProgressiveTwo,
    Method::SearchProgressiveOne,        Method::SearchProgressiveTwo,
};
std::string method_name(Method m);
bool two_column(Method m);
bool keyword(Method m);
// The dialog the method shows ("SearchForm3").
std::string dialog_of(Method m);

// Calls `m` through the vtable with `args` and the data source; checks that
// it succeeded, that the result is Empty and that `args` did not change.
void run(_Tessivar* engine, Method m, SearchArgs& args, IUnknown* source);

// The scripted user and what it saw.
// The transcript is kept for reading back from the first reset_user or user on.
void reset_user();           // empty queue and transcript, dialogs without window or pick
void user(const char* script);  // one script for the next show
std::vector<forms::scripted::Record> records(const char* event);
std::vector<std::string> shown_rows();  // rows of the last show, UTF-8

// The row of `value` in the last show's list, for a "select N" step.
int row_of(const std::u16string& value);

// The engine's TextField (the current record's tag "r1".."r10"), "EOF" past
// the end, or the error text.
std::string current(_Tessivar* engine);

std::string utf8(std::u16string_view s);
std::u16string pad40(std::u16string s);

}  // namespace tsv::engine::testing
