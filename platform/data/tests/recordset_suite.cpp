// One body of recordset behaviour: navigation, Find, fields, edits and the
// shared current record. Instantiated once per kind of data source.
#include "recordset_suite.h"

#include <gmock/gmock.h>

#include <tuple>

#include "tessivar/automation/error.h"
#include "tessivar/automation/object.h"
#include "tessivar/automation/safearray.h"
#include "tessivar/data/result.h"

namespace tsv::data::testing {
namespace {

using ::testing::HasSubstr;

// A recordset bound to a fresh copy of the people table.
struct Bound {
  // Members are destroyed in reverse order, so the recordset goes first, then the source, and the
  // backend they were made from goes last. Keep the backend on top.
  std::unique_ptr<Backend> backend;
  ComPtr<IRowSource> source;
  ComPtr<_Recordset> rs;
};

// Makes the backend, then has it create the table and binds a new recordset to the resulting
// source. The checks are EXPECT because the fatal ASSERT macros cannot be used in a function that
// returns a value. If create() gives no source, the failure shows up in the test as an unbound
// recordset.
Bound bind_people(BackendKind kind, const Table& table = people()) {
  Bound b{make_backend(kind), {}, create_recordset()};
  b.source = b.backend->create(table);
  if (b.source) {
    EXPECT_EQ(b.rs->putref_DataSource(b.source.get()), S_OK);
  }
  return b;
}

// Looks a field up by position, counted from 0, or by name. A failed lookup is recorded with the
// error's own description and a null pointer comes back.
ComPtr<::Field> field(_Recordset* rs, const Variant& index) {
  ComPtr<::Fields> fields;
  EXPECT_EQ(rs->get_Fields(fields.put()), S_OK);
  ComPtr<::Field> f;
  HRESULT hr = fields->get_Item(index.get(), f.put());
  EXPECT_EQ(hr, S_OK) << description_of(hr);
  return f;
}

// Returns the untouched Variant when the field is not found, so the caller's own comparison fails
// instead of the test run crashing.
Variant value(_Recordset* rs, std::u16string_view name) {
  Variant v;
  auto f = field(rs, Variant(name));
  if (!f) return v;
  HRESULT hr = f->get_Value(v.put());
  EXPECT_EQ(hr, S_OK) << description_of(hr);
  return v;
}

// The IDs run from 1 to 7 in stored order, so the ID tells which record is current: ID 5 is the
// record at position 4.
std::int32_t current_id(_Recordset* rs) {
  Variant v = value(rs, u"ID");
  EXPECT_EQ(v.vt(), VT_I4);
  return v.get().lVal;
}

// A value that is not text gives a marker string, so a Null can never compare equal to an expected
// empty text.
std::string text_of(const Variant& v) { return v.vt() == VT_BSTR ? to_utf8(view(v.get().bstrVal)) : "<not text>"; }

// VARIANT_TRUE is -1, not 1. The extra check rejects an implementation that hands back a C++ true.
bool eof(_Recordset* rs) {
  VARIANT_BOOL b = 0;
  EXPECT_EQ(rs->get_EOF(&b), S_OK);
  EXPECT_TRUE(b == VARIANT_TRUE || b == VARIANT_FALSE);
  return b == VARIANT_TRUE;
}

bool bof(_Recordset* rs) {
  VARIANT_BOOL b = 0;
  EXPECT_EQ(rs->get_BOF(&b), S_OK);
  return b == VARIANT_TRUE;
}

// With the defaults the search runs forward and tests the current record itself first. A skip of 1
// starts at the next record in the search direction, and a direction of -1 searches backward. The
// missing start argument means "from the current record".
HRESULT find(_Recordset* rs, std::u16string_view criterion, LONG skip = 0, LONG direction = 1) {
  Bstr c(criterion);
  return rs->Find(c.get(), skip, direction, Variant::missing().get());
}

// The modes seen in this suite are 0 for no pending change, 1 for a changed existing record and 2
// for a new one. Starting at -1 keeps a call that writes nothing from passing as mode 0.
LONG edit_mode(_Recordset* rs) {
  LONG m = -1;
  EXPECT_EQ(rs->get_EditMode(&m), S_OK);
  return m;
}

LONG record_count(_Recordset* rs) {
  LONG n = -1;
  EXPECT_EQ(rs->get_RecordCount(&n), S_OK);
  return n;
}

// Changes the pending copy of the current record. The store sees the value when Update, or a move
// or Find, saves it.
HRESULT set(_Recordset* rs, std::u16string_view name, const Variant& v) { return field(rs, Variant(name))->put_Value(v.get()); }

// Names of all records, walking from the first.
std::vector<std::string> names(_Recordset* rs) {
  std::vector<std::string> out;
  // On an empty source MoveFirst fails, which gives an empty list here rather than a test failure.
  // After a full walk the recordset is left at EOF, so callers must move before they read a field.
  if (FAILED(rs->MoveFirst())) return out;
  while (!eof(rs)) {
    out.push_back(text_of(value(rs, u"Name")));
    EXPECT_EQ(rs->MoveNext(), S_OK);
  }
  return out;
}

// ---- navigation ----

TEST_P(RecordsetSuite, WalksEveryRecordInStoredOrder) {
  auto b = bind_people(GetParam());
  EXPECT_THAT(names(b.rs.get()),
              ::testing::ElementsAre("Smith", "O'Brien", "Straße", "smith", "Jones", "Émile", "SMITH"));
  EXPECT_EQ(record_count(b.rs.get()), 7);
  EXPECT_TRUE(eof(b.rs.get()));
  EXPECT_FALSE(bof(b.rs.get()));
}

TEST_P(RecordsetSuite, MovesBothWaysAndReportsBofAndEof) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveLast(), S_OK);
  EXPECT_EQ(current_id(rs), 7);
  ASSERT_EQ(rs->MovePrevious(), S_OK);
  EXPECT_EQ(current_id(rs), 6);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_FALSE(bof(rs));
  // Stepping back from the first record succeeds and lands before it. That place is BOF but not
  // EOF.
  ASSERT_EQ(rs->MovePrevious(), S_OK);
  EXPECT_TRUE(bof(rs));
  EXPECT_FALSE(eof(rs));
  // From before the start, one step forward reaches record 1, not record 2.
  ASSERT_EQ(rs->MoveNext(), S_OK);
  EXPECT_EQ(current_id(rs), 1);
}

TEST_P(RecordsetSuite, MovingPastEitherEndFailsWithNoCurrentRecord) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveLast(), S_OK);
  ASSERT_EQ(rs->MoveNext(), S_OK);
  ASSERT_TRUE(eof(rs));
  // The step from the last record to EOF was allowed; it is the second step that fails, and it
  // leaves the position at EOF.
  HRESULT hr = rs->MoveNext();
  EXPECT_EQ(hr, errc::no_current_record.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("no current record"));
  EXPECT_TRUE(eof(rs));

  // The same rule at the other end: one step before the first record is allowed, the next is
  // refused.
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  ASSERT_EQ(rs->MovePrevious(), S_OK);
  EXPECT_EQ(rs->MovePrevious(), errc::no_current_record.hr);
}

TEST_P(RecordsetSuite, FieldAccessWithoutCurrentRecordFails) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveLast(), S_OK);
  ASSERT_EQ(b.rs->MoveNext(), S_OK);
  Variant v;
  // Getting the field object works without a current record, since the columns are known. The
  // error comes when its value is read or written.
  EXPECT_EQ(field(b.rs.get(), Variant(std::int16_t{1}))->get_Value(v.put()), errc::no_current_record.hr);
  EXPECT_EQ(field(b.rs.get(), Variant(std::int16_t{1}))->put_Value(Variant(u"x").get()),
            errc::no_current_record.hr);
}

TEST_P(RecordsetSuite, AnEmptySourceHasNoFirstRecord) {
  // The table keeps its columns and loses its rows, so the failures below come from having no
  // records and not from a missing table.
  Table empty = people();
  empty.rows.clear();
  auto b = bind_people(GetParam(), empty);
  HRESULT hr = b.rs->MoveFirst();
  EXPECT_EQ(hr, errc::no_current_record.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("no records"));
  EXPECT_EQ(b.rs->MoveLast(), errc::no_current_record.hr);
  // With no records both ends are reported at once, unlike the positions past either end of a
  // filled source, where one flag is set and the other is not.
  EXPECT_TRUE(eof(b.rs.get()));
  EXPECT_TRUE(bof(b.rs.get()));
  EXPECT_EQ(record_count(b.rs.get()), 0);
}

// ---- fields ----

TEST_P(RecordsetSuite, FieldsAreFoundByPositionOrByNameInAnyCase) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  ComPtr<::Fields> fields;
  ASSERT_EQ(b.rs->get_Fields(fields.put()), S_OK);
  LONG count = 0;
  ASSERT_EQ(fields->get_Count(&count), S_OK);
  EXPECT_EQ(count, 4);

  // Both integer widths must work as a position. Positions count from 0, so 1 is Name, the column
  // after ID. The name comes back as the column spells it, whatever case was asked for.
  for (const Variant& index : {Variant(std::int16_t{1}), Variant(std::int32_t{1}), Variant(u"name"), Variant(u"NAME")}) {
    auto f = field(b.rs.get(), index);
    ASSERT_TRUE(f);
    Bstr name;
    ASSERT_EQ(f->get_Name(name.put()), S_OK);
    EXPECT_EQ(name.view(), u"Name");
    LONG type = 0;
    ASSERT_EQ(f->get_Type(&type), S_OK);
    EXPECT_EQ(type, static_cast<LONG>(FieldType::text));
    Variant v;
    ASSERT_EQ(f->get_Value(v.put()), S_OK);
    EXPECT_EQ(text_of(v), "Smith");
  }
  EXPECT_EQ(value(b.rs.get(), u"ID").vt(), VT_I4);
}

TEST_P(RecordsetSuite, AFieldTheRecordLacksFailsWithItsPositionOrName) {
  auto b = bind_people(GetParam());
  ComPtr<::Fields> fields;
  ASSERT_EQ(b.rs->get_Fields(fields.put()), S_OK);
  struct Case {
    Variant index;
    std::string named;
  };
  // Four fields take positions 0 to 3, so 4 is the first one outside. The message must repeat what
  // was asked for, as a position or a quoted name.
  for (const Case& c : {Case{Variant(std::int16_t{4}), "position 4"}, Case{Variant(std::int16_t{-1}), "position -1"},
                        Case{Variant(u"Nickname"), "\"Nickname\""}}) {
    ComPtr<::Field> f;
    HRESULT hr = fields->get_Item(c.index.get(), f.put());
    EXPECT_EQ(hr, errc::item_not_found.hr);
    EXPECT_THAT(description_of(hr), HasSubstr(c.named));
    EXPECT_FALSE(f);
  }
}

TEST_P(RecordsetSuite, NullStaysNullAndTheEmptyTextStaysText) {
  auto b = bind_people(GetParam());
  // No MoveFirst is needed: a newly bound source already has a current record from which the
  // search can run.
  ASSERT_EQ(find(b.rs.get(), u"ID=5"), S_OK);
  EXPECT_EQ(value(b.rs.get(), u"City").vt(), VT_NULL);
  ASSERT_EQ(find(b.rs.get(), u"ID=6", 0, 1), S_OK);
  Variant empty = value(b.rs.get(), u"City");
  // The type is checked before the length because SysStringLen also returns 0 for a null string
  // pointer.
  EXPECT_EQ(empty.vt(), VT_BSTR);
  EXPECT_EQ(SysStringLen(empty.get().bstrVal), 0u);
}

// ---- Find ----

TEST_P(RecordsetSuite, FindStopsOnTheFirstOfSeveralEqualValues) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  // Records 1 and 4 are both in Paris. The search must stop at the lower one, even on sources that
  // read their tables in pages or slices.
  ASSERT_EQ(find(b.rs.get(), u"City='Paris'"), S_OK);
  EXPECT_EQ(current_id(b.rs.get()), 1);
  // From the current record, which itself matches.
  ASSERT_EQ(find(b.rs.get(), u"City='Paris'"), S_OK);
  EXPECT_EQ(current_id(b.rs.get()), 1);
}

TEST_P(RecordsetSuite, FindIgnoresLetterCaseByUnicodeFolding) {
  auto b = bind_people(GetParam());
  struct Case {
    std::u16string criterion;
    std::int32_t id;
  };
  // Folding turns ß into ss, so the seven letters of STRASSE match the six of Straße. SMITH stops
  // at record 1 although record 7 has that exact spelling. Field names in a criterion ignore case
  // too, and brackets allow a name with a space.
  for (const Case& c : {Case{u"Name='SMITH'", 1}, Case{u"Name='STRASSE'", 3}, Case{u"Name='straße'", 3},
                        Case{u"Name='ÉMILE'", 6}, Case{u"Name='émile'", 6}, Case{u"[First Name]='JÖRG'", 3},
                        Case{u"name='o''brien'", 2}}) {
    // Each case starts again from the top. Otherwise a match that lies before the previous case's
    // record would be missed by the forward search.
    ASSERT_EQ(b.rs->MoveFirst(), S_OK);
    HRESULT hr = find(b.rs.get(), c.criterion);
    ASSERT_EQ(hr, S_OK) << description_of(hr);
    ASSERT_FALSE(eof(b.rs.get())) << to_utf8(c.criterion);
    EXPECT_EQ(current_id(b.rs.get()), c.id) << to_utf8(c.criterion);
  }
}

TEST_P(RecordsetSuite, FindWithoutMatchLeavesEof) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  // Finding nothing is not an error: the call returns S_OK and EOF is the only sign.
  ASSERT_EQ(find(b.rs.get(), u"Name='Nobody'"), S_OK);
  EXPECT_TRUE(eof(b.rs.get()));
}

TEST_P(RecordsetSuite, FindBackwardStopsBeforeTheStartWhenNothingMatches) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveLast(), S_OK);
  // Going back from 7, the first Paris is record 4. Skipping one from there starts at 3 and
  // reaches 1, and skipping one from 1 starts before the first record, which leaves BOF.
  ASSERT_EQ(find(rs, u"City='Paris'", 0, -1), S_OK);
  EXPECT_EQ(current_id(rs), 4);
  ASSERT_EQ(find(rs, u"City='Paris'", 1, -1), S_OK);
  EXPECT_EQ(current_id(rs), 1);
  ASSERT_EQ(find(rs, u"City='Paris'", 1, -1), S_OK);
  EXPECT_TRUE(bof(rs));
  EXPECT_FALSE(eof(rs));
}

TEST_P(RecordsetSuite, SkipRecordsStartsTheSearchFurtherOn) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  // Records 1, 4 and 7 match when case is ignored. A skip of 1 steps off the current match, so
  // repeating the call visits 4, then 7, then ends at EOF. With a skip of 0 it would stay on
  // record 1.
  ASSERT_EQ(find(rs, u"Name='smith'", 1), S_OK);
  EXPECT_EQ(current_id(rs), 4);
  ASSERT_EQ(find(rs, u"Name='smith'", 1), S_OK);
  EXPECT_EQ(current_id(rs), 7);
  ASSERT_EQ(find(rs, u"Name='smith'", 1), S_OK);
  EXPECT_TRUE(eof(rs));
}

TEST_P(RecordsetSuite, FindAcceptsDoubledApostrophesBracketsAndOtherOperators) {
  auto b = bind_people(GetParam());
  struct Case {
    std::u16string criterion;
    std::int32_t id;
  };
  // Each ID is the first record that fits: ID>4 gives 5, ID<>1 gives 2, and '%bli%' is found
  // inside Dublin. Both * and % work as wildcards, and a quoted number is compared with an integer
  // field by value.
  for (const Case& c : {Case{u"Name='O''Brien'", 2}, Case{u"[First Name]='Eve'", 7}, Case{u"[First Name] = 'eve'", 7},
                        Case{u"ID>4", 5}, Case{u"ID >= 7", 7}, Case{u"ID<>1", 2}, Case{u"Name LIKE 'str*'", 3},
                        Case{u"Name like '*RIEN'", 2}, Case{u"City LIKE '%bli%'", 2}, Case{u"ID='3'", 3}}) {
    ASSERT_EQ(b.rs->MoveFirst(), S_OK);
    HRESULT hr = find(b.rs.get(), c.criterion);
    ASSERT_EQ(hr, S_OK) << to_utf8(c.criterion) << ": " << description_of(hr);
    ASSERT_FALSE(eof(b.rs.get())) << to_utf8(c.criterion);
    EXPECT_EQ(current_id(b.rs.get()), c.id) << to_utf8(c.criterion);
  }
}

TEST_P(RecordsetSuite, FindDoesNotTakeNullForTheEmptyText) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  // Record 5 has a Null city and comes just before record 6, whose city is the empty text. If Null
  // counted as empty, the search would stop at 5.
  ASSERT_EQ(find(b.rs.get(), u"City=''"), S_OK);
  EXPECT_EQ(current_id(b.rs.get()), 6);
}

TEST_P(RecordsetSuite, CriteriaThatCannotBeParsedFailAndQuoteTheCriterion) {
  auto b = bind_people(GetParam());
  // In the first case the undoubled apostrophe ends the text after the O, and the rest cannot be
  // parsed. A wildcard in the middle of a pattern is refused, as are unquoted text, a date with
  // month 13 and an empty criterion.
  for (std::u16string criterion : {u"Name='O'Brien'", u"Name='Smith' and more", u"Name 'Smith'", u"Name",
                                   u"Name='Smith", u"='Smith'", u"[Name='Smith'", u"Name=",
                                   u"Name LIKE 'S*h'", u"Name=Smith", u"ID=#2020-13-45#", u""}) {
    ASSERT_EQ(b.rs->MoveFirst(), S_OK);
    // The second record is used so that an unmoved cursor can be told from one reset to the first
    // record or sent to EOF.
    ASSERT_EQ(b.rs->MoveNext(), S_OK);
    HRESULT hr = find(b.rs.get(), criterion);
    EXPECT_EQ(hr, errc::bad_criterion.hr) << to_utf8(criterion);
    EXPECT_THAT(description_of(hr), HasSubstr("\"" + to_utf8(criterion) + "\"")) << to_utf8(criterion);
    EXPECT_EQ(current_id(b.rs.get()), 2) << "a failed Find moved the cursor: " << to_utf8(criterion);
  }
}

TEST_P(RecordsetSuite, AnUnknownFieldInACriterionIsNamed) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  // This criterion is well formed, so the error is about the missing field and not about the
  // syntax. The cursor stays where it was.
  HRESULT hr = find(b.rs.get(), u"Nickname='Smithy'");
  EXPECT_EQ(hr, errc::item_not_found.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("\"Nickname\""));
  EXPECT_EQ(current_id(b.rs.get()), 1);
  // "[]" names the field whose name is empty, which these records lack.
  hr = find(b.rs.get(), u"[]='Smith'");
  EXPECT_EQ(hr, errc::item_not_found.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("names the field \"\", which the records do not have"));
  EXPECT_EQ(current_id(b.rs.get()), 1);
}

TEST_P(RecordsetSuite, BookmarksReturnToARecord) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(find(rs, u"Name='Jones'"), S_OK);
  Variant mark;
  ASSERT_EQ(rs->get_Bookmark(mark.put()), S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  ASSERT_EQ(rs->put_Bookmark(mark.get()), S_OK);
  EXPECT_EQ(current_id(rs), 5);
  // Find from a bookmark as its start.
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  Bstr c(u"Name='smith'");
  // From the current record the search would stop at record 1, which matches. Started from the
  // bookmark on record 5, it passes over 1 and 4 and finds 7.
  ASSERT_EQ(rs->Find(c.get(), 0, 1, mark.get()), S_OK);
  EXPECT_EQ(current_id(rs), 7);
}

// ---- edits ----

TEST_P(RecordsetSuite, AddNewAndUpdateInsertARecordThatTheStoreKeeps) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->AddNew(Variant::missing().get(), Variant::missing().get()), S_OK);
  EXPECT_EQ(edit_mode(rs), 2);
  // The pending record counts as current, so EOF is false and its fields can be read back before
  // it is saved.
  EXPECT_FALSE(eof(rs));
  ASSERT_EQ(set(rs, u"ID", Variant(std::int32_t{8})), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant(u"Nakamura")), S_OK);
  EXPECT_EQ(text_of(value(rs, u"Name")), "Nakamura");
  // A field that was never set in a new record reads as Null.
  EXPECT_EQ(value(rs, u"City").vt(), VT_NULL);
  HRESULT hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  ASSERT_EQ(hr, S_OK) << description_of(hr);
  EXPECT_EQ(edit_mode(rs), 0);
  EXPECT_EQ(current_id(rs), 8);
  EXPECT_EQ(record_count(rs), 8);

  // A second recordset over the reopened source shows what was stored, where the first could be
  // answering from records it still holds.
  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  ASSERT_EQ(find(again.get(), u"Name='NAKAMURA'"), S_OK);
  ASSERT_FALSE(eof(again.get()));
  EXPECT_EQ(current_id(again.get()), 8);
}

TEST_P(RecordsetSuite, ChangingAValueEditsTheRecordAndUpdateWritesItBack) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(find(rs, u"Name='Jones'"), S_OK);
  ASSERT_EQ(set(rs, u"City", Variant(u"Cork")), S_OK);
  // No call starts the edit; setting a field does. Reads then return the pending value.
  EXPECT_EQ(edit_mode(rs), 1);
  EXPECT_EQ(text_of(value(rs, u"City")), "Cork");
  HRESULT hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  ASSERT_EQ(hr, S_OK) << description_of(hr);
  EXPECT_EQ(edit_mode(rs), 0);
  EXPECT_EQ(current_id(rs), 5);
  EXPECT_EQ(text_of(value(rs, u"City")), "Cork");

  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  ASSERT_EQ(find(again.get(), u"City='cork'"), S_OK);
  ASSERT_FALSE(eof(again.get()));
  EXPECT_EQ(current_id(again.get()), 5);
  // The count is still 7, so the change was written over the old record and not added as another
  // one.
  EXPECT_EQ(record_count(again.get()), 7);
}

TEST_P(RecordsetSuite, CancelUpdateAbandonsAnEditOrANewRecord) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant(u"Changed")), S_OK);
  ASSERT_EQ(rs->CancelUpdate(), S_OK);
  EXPECT_EQ(edit_mode(rs), 0);
  EXPECT_EQ(text_of(value(rs, u"Name")), "Smith");

  ASSERT_EQ(rs->AddNew(Variant::missing().get(), Variant::missing().get()), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant(u"Abandoned")), S_OK);
  ASSERT_EQ(rs->CancelUpdate(), S_OK);
  EXPECT_EQ(edit_mode(rs), 0);
  // Giving up a new record goes back to the one that was current before AddNew.
  EXPECT_EQ(current_id(rs), 1);
  EXPECT_EQ(record_count(rs), 7);

  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  EXPECT_EQ(record_count(again.get()), 7);
  EXPECT_THAT(names(again.get()), ::testing::Contains("Smith"));
}

TEST_P(RecordsetSuite, AMoveOrFindSavesAPendingEditFirst) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  ASSERT_EQ(set(rs, u"City", Variant(u"Nice")), S_OK);
  // The move first writes the pending city to record 1 and then steps on to record 2. Code that
  // moves to discard a change must call CancelUpdate first.
  ASSERT_EQ(rs->MoveNext(), S_OK);
  EXPECT_EQ(edit_mode(rs), 0);
  EXPECT_EQ(current_id(rs), 2);

  ASSERT_EQ(rs->AddNew(Variant::missing().get(), Variant::missing().get()), S_OK);
  ASSERT_EQ(set(rs, u"ID", Variant(std::int32_t{8})), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant(u"Zed")), S_OK);
  // The search starts at the record just saved, the new last one.
  ASSERT_EQ(find(rs, u"City='nice'", 0, -1), S_OK);
  EXPECT_EQ(edit_mode(rs), 0);
  // Record 8 has no city and 7 to 2 have other ones, so the backward search ends at record 1. It
  // matches the "Nice" saved by the earlier move.
  EXPECT_EQ(current_id(rs), 1);
  EXPECT_EQ(record_count(rs), 8);

  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  ASSERT_EQ(again->MoveFirst(), S_OK);
  EXPECT_EQ(text_of(value(again.get(), u"City")), "Nice");
  ASSERT_EQ(find(again.get(), u"Name='zed'"), S_OK);
  EXPECT_EQ(current_id(again.get()), 8);
}

TEST_P(RecordsetSuite, ARefusedWriteChangesNeitherStoreNorRecords) {
  auto b = bind_people(GetParam());
  _Recordset* rs = b.rs.get();
  // Walking the names leaves the recordset at EOF, and AddNew is then called from there.
  const auto before = names(rs);

  // A new record without its required name.
  ASSERT_EQ(rs->AddNew(Variant::missing().get(), Variant::missing().get()), S_OK);
  ASSERT_EQ(set(rs, u"ID", Variant(std::int32_t{9})), S_OK);
  ASSERT_EQ(set(rs, u"City", Variant(u"Nowhere")), S_OK);
  HRESULT hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  EXPECT_EQ(hr, errc::write_refused.hr);
  // The wording differs between the sources, so the message may either name the column or speak of
  // a null.
  EXPECT_THAT(description_of(hr), ::testing::AnyOf(HasSubstr("Name"), HasSubstr("null")));
  EXPECT_EQ(edit_mode(rs), 2) << "the refused record stays pending";
  // The refused record has to be cancelled before going on, because the next move would try to
  // save it again.
  ASSERT_EQ(rs->CancelUpdate(), S_OK);
  EXPECT_EQ(record_count(rs), 7);

  // An existing record whose required name is taken away.
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  ASSERT_EQ(find(rs, u"Name='Jones'"), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant::null()), S_OK);
  // A valid change goes in the same Update as the bad one. Neither may remain, so the city must be
  // Null again afterwards, both here and in the store.
  ASSERT_EQ(set(rs, u"City", Variant(u"Galway")), S_OK);
  hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  EXPECT_EQ(hr, errc::write_refused.hr);
  ASSERT_EQ(rs->CancelUpdate(), S_OK);
  EXPECT_EQ(text_of(value(rs, u"Name")), "Jones");
  EXPECT_EQ(value(rs, u"City").vt(), VT_NULL);

  EXPECT_EQ(names(rs), before);
  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  EXPECT_EQ(names(again.get()), before);
  ASSERT_EQ(again->MoveFirst(), S_OK);
  ASSERT_EQ(find(again.get(), u"Name='Jones'"), S_OK);
  EXPECT_EQ(value(again.get(), u"City").vt(), VT_NULL);
}

TEST_P(RecordsetSuite, AQueryRecordSourceRefusesWrites) {
  auto b = bind_people(GetParam());
  auto query = b.backend->open_query("\"Name\", \"City\"");
  if (!query) GTEST_SKIP() << b.backend->name() << " sources have no SQL record sources";
  auto rs = create_recordset();
  ASSERT_EQ(rs->putref_DataSource(query.get()), S_OK);
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  // Setting the field is accepted even though the source cannot be written. The refusal comes at
  // Update, when the change is sent.
  ASSERT_EQ(set(rs.get(), u"City", Variant(u"Lyon")), S_OK);
  HRESULT hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  EXPECT_EQ(hr, errc::write_refused.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("query"));
  ASSERT_EQ(rs->CancelUpdate(), S_OK);
  EXPECT_EQ(text_of(value(rs.get(), u"City")), "Paris");
}

// ---- sharing ----

class CountingSink final : public ComObject<CountingSink, IRowPositionSink> {
 public:
  // Keeps every reported position in order. Positions count from 0, one less than the ID of the
  // record.
  HRESULT PositionChanged(LONG position) override {
    seen.push_back(position);
    return S_OK;
  }
  std::vector<LONG> seen;

 private:
  // The base class needs access to the private destructor. Since other code cannot reach it, the
  // object can only go away through its reference count, not by leaving a scope or by a plain
  // delete.
  friend class ComObject<CountingSink, IRowPositionSink>;
  ~CountingSink() override = default;
};

TEST_P(RecordsetSuite, RecordsetsOfOneSourceShareTheCurrentRecord) {
  auto b = bind_people(GetParam());
  auto other = create_recordset();
  ASSERT_EQ(other->putref_DataSource(b.source.get()), S_OK);
  auto sink = CountingSink::create();
  DWORD cookie = 0;
  ASSERT_EQ(b.source->Advise(sink.get(), &cookie), S_OK);

  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  ASSERT_EQ(find(b.rs.get(), u"Name='Jones'"), S_OK);
  EXPECT_EQ(current_id(other.get()), 5);
  ASSERT_EQ(other->MoveNext(), S_OK);
  EXPECT_EQ(current_id(b.rs.get()), 6);
  // The first entry is for Jones: the MoveFirst before it told the sink nothing, because the
  // source was already on its first record. Both recordsets' moves arrive at the one sink, as
  // positions 4 and 5.
  EXPECT_EQ(sink->seen, (std::vector<LONG>{4, 5}));

  ASSERT_EQ(b.source->Unadvise(cookie), S_OK);
  // This does change the position, from 5 to 0, but the sink was removed and hears nothing more.
  ASSERT_EQ(b.rs->MoveFirst(), S_OK);
  EXPECT_EQ(sink->seen.size(), 2u);
}

// Releases what it is given the first time it is told of a move.
class ReleasingSink final : public ComObject<ReleasingSink, IRowPositionSink> {
 public:
  HRESULT PositionChanged(LONG) override {
    // This may destroy the objects whose call is still running further up the stack, which is what
    // the two tests below are about.
    held.clear();
    return S_OK;
  }
  std::vector<ComPtr<IUnknown>> held;

 private:
  friend class ComObject<ReleasingSink, IRowPositionSink>;
  ~ReleasingSink() override = default;
};

TEST_P(RecordsetSuite, ASinkMayReleaseTheRecordsetAndSourceWhileTold) {
  auto b = bind_people(GetParam());
  auto sink = ReleasingSink::create();
  DWORD cookie = 0;
  ASSERT_EQ(b.source->Advise(sink.get(), &cookie), S_OK);
  _Recordset* rs = b.rs.get();
  // The sink must take its references before the two resets. From then on rs is a plain pointer
  // that owns nothing, and it must not be used again after the MoveNext below. MoveNext itself has
  // to keep the recordset and source alive until it returns.
  sink->held = {ComPtr<IUnknown>(b.rs.get()), ComPtr<IUnknown>(b.source.get())};
  b.rs.reset();
  b.source.reset();
  // The sink now holds the last references and drops them while told.
  EXPECT_EQ(rs->MoveNext(), S_OK);
  EXPECT_TRUE(sink->held.empty());
}

TEST_P(RecordsetSuite, ASinkMayReleaseTheRecordsetWhileAPendingRecordIsSavedByAMove) {
  auto b = bind_people(GetParam());
  auto sink = ReleasingSink::create();
  DWORD cookie = 0;
  ASSERT_EQ(b.source->Advise(sink.get(), &cookie), S_OK);
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->AddNew(Variant::missing().get(), Variant::missing().get()), S_OK);
  ASSERT_EQ(set(rs, u"ID", Variant(std::int32_t{8})), S_OK);
  ASSERT_EQ(set(rs, u"Name", Variant(u"Zed")), S_OK);
  // Only the recordset is handed over this time. The test keeps the source, which it needs to
  // remove the sink and to count the records once the recordset is gone.
  sink->held = {ComPtr<IUnknown>(b.rs.get())};
  b.rs.reset();
  // Saving moves to the new record, the sink lets the recordset go, and the
  // move that follows still runs on a live recordset.
  EXPECT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_TRUE(sink->held.empty());
  ASSERT_EQ(b.source->Unadvise(cookie), S_OK);
  LONG n = 0;
  // Eight records show that the pending one was saved, although the recordset was released in the
  // middle of the call.
  ASSERT_EQ(b.source->GetRecordCount(&n), S_OK);
  EXPECT_EQ(n, 8);
}

// ---- direct text access ----

TEST_P(RecordsetSuite, TextAccessViewsStoredTextsAndMarksNullsAndOtherValues) {
  auto b = bind_people(GetParam());
  ComPtr<IRowTextAccess> access;
  ASSERT_EQ(b.source->QueryInterface(iid_of<IRowTextAccess>(), access.put_void()), S_OK);
  // A length of 0 or more is a text of that many characters, -1 is Null and -2 is a value that is
  // not text.
  const OLECHAR* texts[7] = {};
  LONG lengths[7] = {};
  ASSERT_EQ(access->GetTexts(2, 0, 7, texts, lengths), S_OK);  // City
  // The fifth entry only fills the place of the Null city, which the loop checks separately. The
  // sixth is a real empty text.
  const std::u16string_view cities[] = {u"Paris", u"Dublin", u"Berlin", u"Paris", u"", u"", u"Rome"};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    if (i == 4) {
      EXPECT_EQ(lengths[i], -1);  // Null
      EXPECT_EQ(texts[i], nullptr);
      continue;
    }
    ASSERT_GE(lengths[i], 0);
    // The view is built from pointer and length, so the check does not depend on a terminating
    // zero.
    EXPECT_EQ(std::u16string_view(texts[i], static_cast<std::size_t>(lengths[i])), cities[i]);
  }
  ASSERT_EQ(access->GetTexts(0, 5, 2, texts, lengths), S_OK);  // ID: numbers, read with GetValue
  EXPECT_EQ(lengths[0], -2);
  EXPECT_EQ(lengths[1], -2);
  // A count of 0 is valid, and then the arrays may be null.
  EXPECT_EQ(access->GetTexts(1, 0, 0, nullptr, nullptr), S_OK);

  // Out of range: fails, nothing written.
  texts[0] = u"kept";
  lengths[0] = 99;
  // In turn: a field past the last, a negative field, rows 6 and 7 where 6 is the last, a negative
  // first row and a negative count.
  for (auto [field, first, count] : {std::tuple{4, 0, 1}, std::tuple{-1, 0, 1}, std::tuple{1, 6, 2},
                                     std::tuple{1, -1, 1}, std::tuple{1, 0, -1}}) {
    SCOPED_TRACE(std::to_string(field) + " " + std::to_string(first) + " " + std::to_string(count));
    EXPECT_TRUE(FAILED(access->GetTexts(field, first, count, texts, lengths)));
    EXPECT_EQ(lengths[0], 99);
  }
}

// ---- binary values ----

std::vector<std::uint8_t> bytes_in(const Variant& v) {
  // The span only refers to bytes held by the variant. They are copied out because callers pass a
  // temporary that is gone after the statement.
  std::span<const std::uint8_t> bytes;
  EXPECT_TRUE(bytes_of(v.get(), bytes)) << "not a byte array: " << vartype_name(v.vt());
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// A BLOB (bytea) is read as its bytes, never as Null; no bytes at all are not
// Null either; bytes are written back as bytes; no criterion finds them.
TEST_P(RecordsetSuite, BinaryValuesAreBytes) {
  using B = std::vector<std::uint8_t>;
  Table t;
  t.columns = {{u"ID", "INTEGER", FieldType::integer, false, true}, {u"Photo", "BLOB", FieldType::binary}};
  // The zero byte in the middle would cut the value short if it were handled as a C string.
  t.rows = {{std::int64_t{1}, Bytes{{0x89, 0x50, 0x00, 0xFF, 'A'}}},
            {std::int64_t{2}, Bytes{{}}},
            {std::int64_t{3}, Null{}}};
  auto b = bind_people(GetParam(), t);
  _Recordset* rs = b.rs.get();
  ASSERT_EQ(rs->MoveFirst(), S_OK);
  EXPECT_EQ(bytes_in(value(rs, u"Photo")), (B{0x89, 0x50, 0x00, 0xFF, 'A'}));
  LONG type = 0;
  ASSERT_EQ(field(rs, Variant(u"Photo"))->get_Type(&type), S_OK);
  EXPECT_EQ(type, 205);
  ASSERT_EQ(rs->MoveNext(), S_OK);
  EXPECT_EQ(bytes_in(value(rs, u"Photo")), B{});
  ASSERT_EQ(rs->MoveNext(), S_OK);
  EXPECT_EQ(value(rs, u"Photo").vt(), VT_NULL);

  ASSERT_EQ(rs->MoveFirst(), S_OK);
  // Even LIKE '*' and <> find nothing, so each search over the three records ends at EOF without
  // an error.
  for (const char16_t* criterion : {u"Photo='8950'", u"Photo LIKE '*'", u"Photo<>'x'"}) {
    ASSERT_EQ(find(rs, criterion), S_OK);
    EXPECT_TRUE(eof(rs)) << to_utf8(criterion);
    ASSERT_EQ(rs->MoveFirst(), S_OK);
  }

  ASSERT_EQ(rs->MoveNext(), S_OK);
  // Record 2 held no bytes, so the three read back later can only come from this write.
  ASSERT_EQ(set(rs, u"Photo", bytes_variant(B{1, 2, 3})), S_OK);
  HRESULT hr = rs->Update(Variant::missing().get(), Variant::missing().get());
  ASSERT_EQ(hr, S_OK) << description_of(hr);
  auto again = create_recordset();
  ASSERT_EQ(again->putref_DataSource(b.backend->reopen().get()), S_OK);
  ASSERT_EQ(find(again.get(), u"ID=2"), S_OK);
  EXPECT_EQ(bytes_in(value(again.get(), u"Photo")), (B{1, 2, 3}));
}

// ---- binding ----

class NotASource final : public ComObject<NotASource, IRowPositionSink> {
 public:
  // A valid COM object that offers a sink interface and is no row source, so binding has to ask
  // for the interface it needs and cannot accept any object given.
  HRESULT PositionChanged(LONG) override { return S_OK; }

 private:
  friend class ComObject<NotASource, IRowPositionSink>;
  ~NotASource() override = default;
};

TEST_P(RecordsetSuite, BindingNeedsAnObjectThatIsADataSource) {
  auto b = bind_people(GetParam());
  auto rs = create_recordset();
  LONG state = -1;
  // The state is 0 while nothing is bound and 1 once a source is. Moves on an unbound recordset
  // fail with the closed error.
  ASSERT_EQ(rs->get_State(&state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(rs->MoveFirst(), errc::closed.hr);

  HRESULT hr = rs->putref_DataSource(nullptr);
  EXPECT_EQ(hr, errc::invalid_argument.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("missing"));
  auto stranger = NotASource::create();
  hr = rs->putref_DataSource(stranger.get());
  EXPECT_EQ(hr, errc::invalid_argument.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("no data source"));
  // Neither refused object may leave the recordset half bound.
  ASSERT_EQ(rs->get_State(&state), S_OK);
  EXPECT_EQ(state, 0);

  ASSERT_EQ(rs->putref_DataSource(b.source.get()), S_OK);
  ComPtr<IUnknown> back;
  ASSERT_EQ(rs->get_DataSource(back.put()), S_OK);
  // The same object must come back, not a wrapper around it, so the pointers themselves are
  // compared.
  EXPECT_EQ(back.get(), static_cast<IUnknown*>(b.source.get()));
  ASSERT_EQ(rs->get_State(&state), S_OK);
  EXPECT_EQ(state, 1);
}

TEST_P(RecordsetSuite, CloseEndsTheBindingAndFailsWhenNotOpen) {
  auto b = bind_people(GetParam());
  ASSERT_EQ(b.rs->Close(), S_OK);
  EXPECT_EQ(b.rs->MoveFirst(), errc::closed.hr);
  // Closing twice is an error with its own message, not a call that quietly does nothing.
  HRESULT hr = b.rs->Close();
  EXPECT_EQ(hr, errc::closed.hr);
  EXPECT_THAT(description_of(hr), HasSubstr("not open"));
}

}  // namespace
}  // namespace tsv::data::testing
