// The list walk over tables large enough to be read in blocks on several
// threads: the same rows as the value-by-value walk through a source that
// only offers IRowSource, and a fill the user cancels.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "tessivar/automation/object.h"
#include "tessivar/forms/backend.h"
#include "tessivar/forms/form.h"
#include "tessivar/forms/runtime.h"
#include "tessivar/forms/text.h"

namespace tsv::engine::testing {
namespace {

using data::Null;
using data::Value;

// A data source that is not one of the data library's: it forwards
// IRowSource to a real source and offers nothing else, so a walk over it
// reads every value through the cursor.
class ForeignSource final : public ComObject<ForeignSource, IRowSource> {
 public:
  explicit ForeignSource(ComPtr<IRowSource> inner) : inner_(std::move(inner)) {}
  HRESULT GetFieldCount(LONG* count) override { return inner_->GetFieldCount(count); }
  HRESULT GetFieldInfo(LONG index, BSTR* name, LONG* type) override { return inner_->GetFieldInfo(index, name, type); }
  HRESULT FindField(BSTR name, LONG* index) override { return inner_->FindField(name, index); }
  HRESULT GetRecordCount(LONG* count) override { return inner_->GetRecordCount(count); }
  HRESULT GetValue(LONG row, LONG field, VARIANT* value) override { return inner_->GetValue(row, field, value); }
  HRESULT GetPosition(LONG* position) override { return inner_->GetPosition(position); }
  HRESULT SetPosition(LONG position) override { return inner_->SetPosition(position); }
  HRESULT FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) override {
    return inner_->FindRecord(criterion, start, direction, row);
  }
  HRESULT InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) override {
    return inner_->InsertRecord(count, fields, values, row);
  }
  HRESULT UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) override {
    return inner_->UpdateRecord(row, count, fields, values);
  }
  HRESULT Advise(IRowPositionSink* sink, DWORD* cookie) override { return inner_->Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return inner_->Unadvise(cookie); }

 private:
  friend class ComObject<ForeignSource, IRowSource>;
  ~ForeignSource() override = default;
  ComPtr<IRowSource> inner_;
};

ComPtr<IRowSource> foreign(ComPtr<IRowSource> inner) {
  return ForeignSource::create(std::move(inner));
}

// 20,000 records: names with accents, letters whose capitals are longer
// ("ß"), mixed case, Nulls, empty texts and texts past 40 characters; an
// integer ID; cities with Nulls.
Table big_table() {
  static const char16_t* const names[] = {u"émile", u"Straße", u"o'neil", u"ANDERSEN", u"Nguyễn",
                                          u"zoë", u"ǆemal", u"Ægir",   u"smith",    u"Ölund"};
  static const char16_t* const cities[] = {u"Paris", u"Århus", u"köln", u"Hà Nội", u"Quito", u"Lima", u"Ōsaka"};
  Table t;
  t.columns = {u"ID", u"Name", u"City", u"TextField"};
  for (int i = 0; i < 20000; ++i) {
    Value name;
    if (i % 17 == 0)
      name = Null{};
    else if (i % 23 == 0)
      name = std::u16string();
    else if (i % 29 == 0)
      name = std::u16string(41 + i % 7, u'q') + names[i % 10];
    else
      name = std::u16string(names[i % 10]) + tsv::from_utf8(std::to_string(i % 977));
    Value city = i % 5 == 0 ? Value(Null{}) : Value(std::u16string(cities[i % 7]));
    t.rows.push_back({Value(std::int64_t{i}), name, city, Value(u"r" + tsv::from_utf8(std::to_string(i)))});
  }
  return t;
}

struct Case {
  Method method;
  SHORT field;
  const char16_t* keyword;
  SHORT field2 = 2;
};

class BlockWalk : public ::testing::TestWithParam<SourceKind> {
 protected:
  void SetUp() override { reset_user(); }
};

TEST_P(BlockWalk, ListsTheRowsAValueByValueWalkLists) {
  const Table table = big_table();
  ComPtr<IRowSource> own = open_source(GetParam(), table);
  ComPtr<IRowSource> other = foreign(own);
  ComPtr<_Tessivar> engine = create_engine();
  const Case cases[] = {
      {Method::SearchOne, 1, u""},          {Method::SearchTwo, 1, u""},
      {Method::SearchKeywordOne, 1, u"ss"}, {Method::SearchKeywordTwo, 1, u"ÅR"},
      {Method::SearchKeywordTwo, 1, u" "},  {Method::SearchProgressiveOne, 2, u""},
      {Method::SearchOne, 0, u""},          {Method::SearchKeywordOne, 0, u"77"},
      {Method::SearchKeywordProgressiveTwo, 2, u"q"},
      {Method::SearchTwo, 1, u"", 0},  // column 2 holds numbers
      {Method::SearchKeywordTwo, 2, u"99", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(method_name(c.method) + " field " + std::to_string(c.field) + " keyword " + utf8(c.keyword));
    SearchArgs args;
    args.number = c.field;
    args.number2 = c.field2;
    SearchArgs::set(args.keyword, c.keyword);
    std::vector<std::vector<std::string>> shown;
    for (IRowSource* source : {own.get(), other.get()}) {
      reset_user();
      user("close");
      run(engine.get(), c.method, args, source);
      shown.push_back(shown_rows());
      EXPECT_EQ(current(engine.get()), "EOF");
      EXPECT_TRUE(records("msgbox").empty());
    }
    EXPECT_FALSE(shown[0].empty());
    EXPECT_EQ(shown[0], shown[1]);
  }
}

TEST_P(BlockWalk, APickFindsItsRecord) {
  const Table table = big_table();
  ComPtr<IRowSource> own = open_source(GetParam(), table);
  ComPtr<_Tessivar> engine = create_engine();
  SearchArgs args;
  SearchArgs::set(args.keyword, u"straße12");
  user("select 0;enter");
  run(engine.get(), Method::SearchKeywordOne, args, own.get());
  // Every record whose upper-cased name holds "STRASSE12", and the first
  // record of the first of them in list order ("STRASSE12" itself).
  std::size_t listed = 0;
  std::string first;
  for (const auto& row : table.rows) {
    const auto* name = std::get_if<std::u16string>(&row[1]);
    if (!name || forms::upper_case(std::u16string_view(*name)).find(u"STRASSE12") == std::u16string::npos) continue;
    ++listed;
    if (first.empty() && *name == u"Straße12") first = utf8(std::get<std::u16string>(row[3]));
  }
  const std::vector<std::string> rows = shown_rows();
  EXPECT_EQ(rows.size(), listed);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0], "STRASSE12");
  EXPECT_EQ(current(engine.get()), first);
}

INSTANTIATE_TEST_SUITE_P(Sources, BlockWalk, ::testing::Values(SourceKind::memory, SourceKind::sqlite),
                         [](const auto& info) { return source_name(info.param); });

// A source whose column reader runs ahead of the list: it hands over every
// slice after the first before the first itself, and says each slice is done
// only after all were handed over, as readers on several threads may when
// the first slice is the slowest. It counts the records it got to hand over.
class RunningAheadSource final : public ComObject<RunningAheadSource, IRowSource, IRowColumnReader> {
 public:
  static constexpr LONG kSlices = 16, kSliceRecords = 1000, kBlock = 250;

  explicit RunningAheadSource(ComPtr<IRowSource> inner) : inner_(std::move(inner)) {}
  HRESULT GetFieldCount(LONG* count) override { return inner_->GetFieldCount(count); }
  HRESULT GetFieldInfo(LONG index, BSTR* name, LONG* type) override { return inner_->GetFieldInfo(index, name, type); }
  HRESULT FindField(BSTR name, LONG* index) override { return inner_->FindField(name, index); }
  HRESULT GetRecordCount(LONG* count) override { return inner_->GetRecordCount(count); }
  HRESULT GetValue(LONG row, LONG field, VARIANT* value) override { return inner_->GetValue(row, field, value); }
  HRESULT GetPosition(LONG* position) override { return inner_->GetPosition(position); }
  HRESULT SetPosition(LONG position) override { return inner_->SetPosition(position); }
  HRESULT FindRecord(BSTR criterion, LONG start, LONG direction, LONG* row) override {
    return inner_->FindRecord(criterion, start, direction, row);
  }
  HRESULT InsertRecord(LONG count, const LONG* fields, const VARIANT* values, LONG* row) override {
    return inner_->InsertRecord(count, fields, values, row);
  }
  HRESULT UpdateRecord(LONG row, LONG count, const LONG* fields, const VARIANT* values) override {
    return inner_->UpdateRecord(row, count, fields, values);
  }
  HRESULT Advise(IRowPositionSink* sink, DWORD* cookie) override { return inner_->Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return inner_->Unadvise(cookie); }

  HRESULT ReadColumns(LONG, LONG, IRowBlockSink* sink, LONG* records) override {
    *records = 0;
    static const std::u16string text = u"NAME";
    std::vector<const OLECHAR*> texts(kBlock, text.c_str());
    std::vector<LONG> lengths(kBlock, static_cast<LONG>(text.size()));
    std::vector<VARIANT> values(kBlock, VARIANT{});
    for (LONG k = 0; k < kSlices; ++k) {
      const LONG slice = (k + 1) % kSlices;  // slice 0 comes last
      for (LONG b = 0; b < kSliceRecords; b += kBlock) {
        if (HRESULT hr = sink->Block(slice, kBlock, texts.data(), lengths.data(), values.data(), nullptr, nullptr,
                                     nullptr);
            FAILED(hr))
          return hr;
        handed += kBlock;
      }
    }
    for (LONG slice = 0; slice < kSlices; ++slice) {
      const HRESULT hr = sink->SliceDone(slice);
      if (FAILED(hr)) return hr;
      *records += kSliceRecords;
      if (hr == S_FALSE) return S_FALSE;
    }
    return S_OK;
  }

  LONG handed = 0;

 private:
  friend class ComObject<RunningAheadSource, IRowSource, IRowColumnReader>;
  ~RunningAheadSource() override = default;
  ComPtr<IRowSource> inner_;
};

// Rows made past the host's read limit stop the readers where they are,
// before the list has taken any, and the search ends in the error box
// saying so.
TEST(ColumnWalk, ReadersRunningAheadStopAtTheReadLimit) {
  reset_user();
  ComPtr<RunningAheadSource> ahead = RunningAheadSource::create(open_source(SourceKind::memory, big_table()));
  ComPtr<_Tessivar> engine = create_engine();
  SearchArgs args;
  args.number = 1;
  setenv("TESSIVAR_READ_LIMIT", "2000 rows", 1);
  user("select 0;enter");
  run(engine.get(), Method::SearchOne, args, static_cast<IRowSource*>(ahead.get()));
  unsetenv("TESSIVAR_READ_LIMIT");
  EXPECT_LE(ahead->handed, 2000 + RunningAheadSource::kBlock) << "the readers ran on past the limit";
  auto boxes = records("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(utf8(boxes[0].msgbox.details), "the read stopped at 2000 rows, the limit that TESSIVAR_READ_LIMIT sets");
  EXPECT_TRUE(records("show").empty());
}

// A backend whose user cancels every fill as soon as its progress shows.
struct CancellingBackend final : tsv_forms_backend {
  std::uint32_t interface_version() const noexcept override { return TSV_FORMS_BACKEND_INTERFACE_VERSION; }
  const char* name() const noexcept override { return "cancelling"; }
  forms::Status run_modal(forms::Form& form) override {
    ++shows;
    form.input().close_box();
    return tsv::Status();
  }
  void form_changed(forms::Form&, forms::Change, forms::Control*) override {}
  void fill_progress(forms::Form& form, std::int32_t rows) override {
    filled = &form;
    rows_at_cancel = rows;
    form.input().request_fill_cancel();
  }
  void fill_finished(forms::Form&) override {}
  forms::MessageBoxAnswer message_box(const forms::MessageBoxRequest&) override {
    ++boxes;
    return forms::MessageBoxAnswer::ok;
  }
  void form_destroyed(forms::Form& form) noexcept override {
    if (&form == filled) filled_destroyed = true;
  }
  int shows = 0, boxes = 0;
  forms::Form* filled = nullptr;
  std::int32_t rows_at_cancel = -1;
  bool filled_destroyed = false;
};

class CancelledFill : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    forms::set_fill_timing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    forms::set_backend_override(&backend_);
  }
  void TearDown() override {
    forms::set_backend_override(nullptr);
    forms::set_fill_timing(std::chrono::milliseconds(500), std::chrono::milliseconds(100));
  }
  CancellingBackend backend_;
};

TEST_P(CancelledFill, EndsTheSearchAsACloseWithoutAPick) {
  ComPtr<IRowSource> source = open_source(SourceKind::memory, big_table());
  if (GetParam()) source = foreign(source);
  ComPtr<_Tessivar> engine = create_engine();
  for (Method m : {Method::SearchOne, Method::SearchKeywordTwo, Method::SearchProgressiveOne}) {
    SCOPED_TRACE(method_name(m));
    backend_ = CancellingBackend();
    SearchArgs args;
    run(engine.get(), m, args, source.get());
    EXPECT_EQ(backend_.shows, 0);  // the dialog never opened
    EXPECT_EQ(backend_.boxes, 0);  // and no error box
    ASSERT_NE(backend_.filled, nullptr);
    EXPECT_GT(backend_.rows_at_cancel, 0);
    EXPECT_TRUE(backend_.filled_destroyed);  // the window and its rows are gone
    EXPECT_EQ(current(engine.get()), "EOF");
    // The next search fills and shows again.
    forms::set_fill_timing(std::chrono::milliseconds(60'000), std::chrono::milliseconds(100));
    run(engine.get(), m, args, source.get());
    EXPECT_EQ(backend_.shows, 1);
    forms::set_fill_timing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, CancelledFill, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "foreign" : "own"); });

}  // namespace
}  // namespace tsv::engine::testing
