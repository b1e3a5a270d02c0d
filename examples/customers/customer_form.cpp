// The demo customer form.
#include "customer_form.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

#include "tessivar/automation/bstr.h"
#include "tessivar/automation/dispatch.h"
#include "tessivar/automation/error.h"
#include "tessivar/data/data.h"

namespace customers {

// Told by the data source when its current record moves; hands the new
// position to the form. The form detaches it before it goes, so a late
// notification reaches nothing.
class PositionSink final : public IRowPositionSink {
 public:
  explicit PositionSink(std::function<void(LONG)> on_change) : on_change_(std::move(on_change)) {}

  // Answers for IUnknown and IRowPositionSink only. A successful answer adds a reference that the
  // caller must release, and a refusal nulls *ppv so the caller never holds a stale pointer.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == tsv::iid_of<IRowPositionSink>()) {
      *ppv = static_cast<IRowPositionSink*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count is copied to a local first because `delete this` destroys refs_ with the object, so
  // the member can't be read for the return value.
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT PositionChanged(LONG position) override {
    if (on_change_) on_change_(position);
    return S_OK;
  }
  // Empties the callback, which also drops the form pointer it captured. The sink itself may live
  // on for as long as someone holds a reference, and PositionChanged then does nothing and still
  // returns S_OK.
  void detach() { on_change_ = nullptr; }

 private:
  // Private, so the sink can't be put on the stack or deleted directly; it goes only through
  // Release.
  ~PositionSink() = default;
  // Starts at 1, the creator's own reference. The form therefore takes the new sink with adopt,
  // which must not add another.
  std::atomic<ULONG> refs_{1};
  std::function<void(LONG)> on_change_;
};

namespace {

QString qstring(std::u16string_view text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string u16(const QString& text) { return text.toStdU16String(); }

// Gives the description followed by the code in hex, so E_POINTER ends in "(0x80004003)". The cast
// is there because HRESULT is signed and %X takes an unsigned int; the ten characters and the
// terminator fit in the 16 bytes.
QString describe(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  return qstring(tsv::error_description(hr)) + QStringLiteral(" (") + QLatin1String(code) + QStringLiteral(")");
}

QPushButton* button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QLatin1String(name));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

CustomerForm::CustomerForm(tsv::ComPtr<IRowSource> source, std::unique_ptr<tsv::forms::Container> controls)
    : source_(std::move(source)), controls_(std::move(controls)) {
  setObjectName(QStringLiteral("CustomerForm"));
  setWindowTitle(QStringLiteral("Customers"));

  auto* fields = new QGroupBox(QStringLiteral("Customer"), this);
  auto* grid = new QGridLayout(fields);
  fields->setLayout(grid);

  LONG count = 0;
  if (HRESULT hr = source_->GetFieldCount(&count); FAILED(hr)) report(QStringLiteral("Reading the fields"), hr);
  for (LONG i = 0; i < count; ++i) {
    tsv::Bstr name;
    LONG type = 0;
    if (HRESULT hr = source_->GetFieldInfo(i, name.put(), &type); FAILED(hr)) {
      report(QStringLiteral("Reading the fields"), hr);
      // Stops at the first unreadable field instead of skipping it: a gap would shift the later
      // boxes away from their field numbers.
      break;
    }
    // The colon is part of the label's text, and shown_record cuts exactly one character off to
    // get the name back.
    auto* label = new QLabel(qstring(name.view()) + QStringLiteral(":"), fields);
    auto* box = new QLineEdit(fields);
    box->setObjectName(QStringLiteral("txt") + qstring(name.view()));
    box->setReadOnly(true);
    box->setMinimumWidth(320);
    label->setBuddy(box);
    grid->addWidget(label, static_cast<int>(i), 0);
    grid->addWidget(box, static_cast<int>(i), 1);
    // Both vectors grow together, one entry per field, so index i is field i of the source.
    // show_position passes that index to GetValue, and shown_record pairs labels with boxes by it.
    labels_.push_back(label);
    boxes_.push_back(box);
  }

  // Navigation.
  auto* first = button(QStringLiteral("|< First"), "cmdFirst", this);
  auto* previous = button(QStringLiteral("< Previous"), "cmdPrevious", this);
  auto* next = button(QStringLiteral("Next >"), "cmdNext", this);
  auto* last = button(QStringLiteral("Last >|"), "cmdLast", this);
  position_ = new QLabel(this);
  position_->setObjectName(QStringLiteral("lblPosition"));
  auto* navigation = new QHBoxLayout;
  for (QPushButton* b : {first, previous, next, last}) navigation->addWidget(b);
  navigation->addStretch();
  navigation->addWidget(position_);
  connect(first, &QPushButton::clicked, this, [this] { move_first(); });
  connect(previous, &QPushButton::clicked, this, [this] { move_previous(); });
  connect(next, &QPushButton::clicked, this, [this] { move_next(); });
  connect(last, &QPushButton::clicked, this, [this] { move_last(); });

  // Searches: each button calls one of the controls placed on the form.
  auto* searches = new QGroupBox(QStringLiteral("Search"), this);
  auto* panel = new QVBoxLayout(searches);
  auto* by_name = button(QStringLiteral("Search by name..."), "cmdSearchName", searches);
  auto* by_city = button(QStringLiteral("Search by city..."), "cmdSearchCity", searches);
  panel->addWidget(by_name);
  panel->addWidget(by_city);
  panel->addSpacing(8);
  panel->addWidget(new QLabel(QStringLiteral("Keyword in the company name:"), searches));
  keyword_ = new QLineEdit(searches);
  keyword_->setObjectName(QStringLiteral("txtKeyword"));
  panel->addWidget(keyword_);
  auto* by_keyword = button(QStringLiteral("Search by keyword..."), "cmdSearchKeyword", searches);
  panel->addWidget(by_keyword);
  panel->addSpacing(8);
  panel->addWidget(new QLabel(QStringLiteral("Last name to find:"), searches));
  find_value_ = new QLineEdit(searches);
  find_value_->setObjectName(QStringLiteral("txtFind"));
  panel->addWidget(find_value_);
  auto* find = button(QStringLiteral("Find"), "cmdFind", searches);
  panel->addWidget(find);
  found_ = new QLabel(searches);
  found_->setObjectName(QStringLiteral("lblFound"));
  panel->addWidget(found_);
  panel->addStretch();
  connect(by_name, &QPushButton::clicked, this, [this] { search_by_name(); });
  connect(by_city, &QPushButton::clicked, this, [this] { search_by_city(); });
  connect(by_keyword, &QPushButton::clicked, this, [this] { search_by_keyword(); });
  connect(find, &QPushButton::clicked, this, [this] { find_name(); });
  connect(find_value_, &QLineEdit::returnPressed, this, [this] { find_name(); });

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("lblStatus"));
  status_->setWordWrap(true);

  auto* columns = new QHBoxLayout;
  columns->addWidget(fields, 1);
  columns->addWidget(searches);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(columns);
  layout->addLayout(navigation);
  layout->addWidget(status_);

  // The form's own cursor, on the same data source: it stands where any
  // recordset bound to the source stands, the engine's included.
  cursor_ = tsv::data::create_recordset();
  if (HRESULT hr = cursor_->putref_DataSource(source_.get()); FAILED(hr)) report(QStringLiteral("Binding"), hr);

  // The callback holds a bare pointer to the form, which is why the destructor has to detach the
  // sink. Watching starts only now because show_position uses the boxes and position_ without
  // testing that they exist.
  sink_ = tsv::ComPtr<PositionSink>::adopt(new PositionSink([this](LONG position) { show_position(position); }));
  if (HRESULT hr = source_->Advise(sink_.get(), &cookie_); FAILED(hr)) {
    report(QStringLiteral("Watching the current record"), hr);
  } else {
    // Kept apart from cookie_ so that the destructor calls Unadvise only for a registration that
    // succeeded, without reading a meaning into the cookie's value.
    advised_ = true;
  }
  // The sink hears only of later moves, so the record that is current already is read and shown
  // once here.
  LONG position = -1;
  if (SUCCEEDED(source_->GetPosition(&position))) show_position(position);
}

CustomerForm::~CustomerForm() {
  // Detaching comes before Unadvise, so a notification sent during or after the unregistering
  // can't call into a form that is being destroyed.
  if (sink_) sink_->detach();
  if (advised_) source_->Unadvise(cookie_);
}

// Fills the boxes from the record at a zero-based position: 0 reads "Record 1 of ...". Negative
// values mean no current record, -1 being before the first and any other past the last; the boxes
// are then emptied.
void CustomerForm::show_position(LONG position) {
  LONG count = 0;
  source_->GetRecordCount(&count);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    QLineEdit* box = boxes_[i];
    // Cleared for each box before anything else, because shown_record takes an empty box with a
    // placeholder for Null. A "Null" left from the previous record would make an empty string read
    // as Null.
    box->setPlaceholderText(QString());
    if (position < 0) {
      box->clear();
      continue;
    }
    tsv::Variant value;
    if (FAILED(source_->GetValue(position, static_cast<LONG>(i), value.put()))) {
      box->clear();
      continue;
    }
    if (value.vt() == VT_NULL) {
      box->clear();
      box->setPlaceholderText(QStringLiteral("Null"));
      continue;
    }
    std::u16string text;
    // A value with no text form shows as "?" and the remaining fields are still filled.
    if (FAILED(tsv::variant_to_text(value.get(), text))) text = u"?";
    box->setText(qstring(text));
    // setText leaves the cursor at the end, which would scroll a long value so that its beginning
    // is hidden.
    box->setCursorPosition(0);
  }
  if (position >= 0) {
    position_->setText(QStringLiteral("Record %1 of %2").arg(position + 1).arg(count));
  } else {
    position_->setText(position == -1 ? QStringLiteral("Before the first record")
                                      : QStringLiteral("No current record (past the last)"));
  }
}

// Takes the values from the boxes, not from the source, so the result is what the user sees; the
// source is asked only whether a record is current.
QString CustomerForm::shown_record() const {
  LONG position = -1;
  source_->GetPosition(&position);
  if (position < 0) return QStringLiteral("(no current record)\n");
  QString out;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    QString name = labels_[i]->text();
    name.chop(1);  // the colon
    const QLineEdit* box = boxes_[i];
    // Tells Null from an empty string by the placeholder that show_position sets: a Null City
    // gives "City: NULL", an empty one "City: ".
    const bool null = box->text().isEmpty() && !box->placeholderText().isEmpty();
    out += name + QStringLiteral(": ") + (null ? QStringLiteral("NULL") : box->text()) + QLatin1Char('\n');
  }
  return out;
}

void CustomerForm::report(const QString& what, HRESULT hr) {
  error_ = what + QStringLiteral(": ") + describe(hr);
  // The constructor can report before it has created status_; the message is then kept in error_
  // alone.
  if (status_) status_->setText(error_);
}

// Runs one cursor move and corrects a step off either end. It doesn't touch the boxes: they are
// refilled by the sink when the source's position changes. forward_guard is for moves that can
// pass the last record, back_guard for those that can pass the first.
void CustomerForm::navigate(HRESULT (_Recordset::*move)(), bool forward_guard, bool back_guard) {
  error_.clear();
  status_->clear();
  VARIANT_BOOL at_end = VARIANT_FALSE;
  // Next from past the last record has nowhere to go.
  if (forward_guard && SUCCEEDED(cursor_->get_EOF(&at_end)) && at_end == VARIANT_TRUE) return;
  if (HRESULT hr = (cursor_.get()->*move)(); FAILED(hr)) {
    report(QStringLiteral("Moving"), hr);
    return;
  }
  // As a data control does: stepping off either end stays on the end record.
  VARIANT_BOOL off = VARIANT_FALSE;
  // MoveNext from record 1000 of 1000 succeeds and sets EOF, so MoveLast brings the cursor back to
  // 1000. MovePrevious from record 1 is undone by MoveFirst in the same way.
  if (forward_guard && SUCCEEDED(cursor_->get_EOF(&off)) && off == VARIANT_TRUE) cursor_->MoveLast();
  if (back_guard && SUCCEEDED(cursor_->get_BOF(&off)) && off == VARIANT_TRUE) cursor_->MoveFirst();
}

void CustomerForm::move_first() { navigate(&_Recordset::MoveFirst, false, false); }
void CustomerForm::move_previous() { navigate(&_Recordset::MovePrevious, false, true); }
void CustomerForm::move_next() { navigate(&_Recordset::MoveNext, true, false); }
void CustomerForm::move_last() { navigate(&_Recordset::MoveLast, false, false); }

// Returns null when the control can't be found, having already set the message, so callers just
// return. They use the pointer without releasing it. The message is built here because report
// needs an HRESULT and there is none.
IDispatch* CustomerForm::control(const char* name, const QString& what) {
  tsv::forms::HostedControl* hosted = controls_ ? controls_->find(name) : nullptr;
  if (!hosted) {
    error_ = what + QStringLiteral(": the form file has no control named ") + QLatin1String(name);
    status_->setText(error_);
    return nullptr;
  }
  return hosted->dispatch();
}

// Passes the form's own source to the control's Search, so the search works on the same current
// record that the boxes follow. It doesn't clear an earlier message; the calling action does that
// first.
void CustomerForm::run_search(const char* control_name, const QString& what) {
  IDispatch* c = control(control_name, what);
  if (!c) return;
  const tsv::Variant source[] = {tsv::Variant::unknown(source_.get())};
  if (HRESULT hr = tsv::call_by_name(c, u"Search", DISPATCH_METHOD, source, nullptr); FAILED(hr)) report(what, hr);
}

void CustomerForm::search_by_name() {
  error_.clear();
  status_->clear();
  run_search("NameSearch", QStringLiteral("NameSearch.Search"));
}

void CustomerForm::search_by_city() {
  error_.clear();
  status_->clear();
  run_search("CitySearch", QStringLiteral("CitySearch.Search"));
}

void CustomerForm::search_by_keyword() {
  error_.clear();
  status_->clear();
  const QString what = QStringLiteral("CompanySearch.Search");
  IDispatch* c = control("CompanySearch", what);
  if (!c) return;
  const tsv::Variant keyword[] = {tsv::Variant(std::u16string_view(u16(keyword_->text())))};
  // The keyword has to be set before Search runs. If setting it fails the action ends here, since
  // the control would otherwise search without the text in the box.
  if (HRESULT hr = tsv::call_by_name(c, u"SearchString", DISPATCH_PROPERTYPUT, keyword, nullptr); FAILED(hr)) {
    report(QStringLiteral("CompanySearch.SearchString"), hr);
    return;
  }
  run_search("CompanySearch", what);
}

// Works in three calls on one control: put SearchString, call Find with the source, then get
// Found. Each needs the one before it, so the first failure is reported and ends the action.
void CustomerForm::find_name() {
  error_.clear();
  status_->clear();
  const QString what = QStringLiteral("NameSearch.Find");
  IDispatch* c = control("NameSearch", what);
  if (!c) return;
  const tsv::Variant value[] = {tsv::Variant(std::u16string_view(u16(find_value_->text())))};
  if (HRESULT hr = tsv::call_by_name(c, u"SearchString", DISPATCH_PROPERTYPUT, value, nullptr); FAILED(hr)) {
    report(QStringLiteral("NameSearch.SearchString"), hr);
    return;
  }
  const tsv::Variant source[] = {tsv::Variant::unknown(source_.get())};
  // Called directly and not through run_search, which always calls Search and doesn't tell its
  // caller whether the call failed.
  if (HRESULT hr = tsv::call_by_name(c, u"Find", DISPATCH_METHOD, source, nullptr); FAILED(hr)) {
    report(what, hr);
    return;
  }
  tsv::Variant found;
  if (HRESULT hr = tsv::call_by_name(c, u"Found", DISPATCH_PROPERTYGET, {}, &found); FAILED(hr)) {
    report(QStringLiteral("NameSearch.Found"), hr);
    return;
  }
  // No match is an ordinary outcome, shown as "Found: False" with no error. VARIANT_TRUE is -1,
  // not 1, so the value is compared with the constant; a result that isn't a VT_BOOL counts as
  // False.
  const bool yes = found.vt() == VT_BOOL && found.get().boolVal == VARIANT_TRUE;
  found_->setText(yes ? QStringLiteral("Found: True") : QStringLiteral("Found: False"));
}

}  // namespace customers
