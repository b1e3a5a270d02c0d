// Error information: error objects, the per-thread current error and its
// hand-over, and the standard texts.
#include <gtest/gtest.h>

#include <thread>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/automation/error.h"

namespace {

using tsv::ComPtr;

// Follows error details from the place they are set to the place they are read. They enter through
// ICreateErrorInfo or tsv::set_error and come back through IErrorInfo, GetErrorInfo or take_error.
// The state between the two ends is the current error of the calling thread, which outlives a
// single test, so a test that needs it empty clears it or takes the error first. The last tests
// look at the texts and hex forms derived from a code alone.
TEST(ErrorObject, OneObjectWithBothInterfaces) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  ASSERT_TRUE(create);
  create->SetDescription(const_cast<LPOLESTR>(u"Disk full"));
  create->SetSource(const_cast<LPOLESTR>(u"Tessivar.Test"));
  create->SetHelpFile(const_cast<LPOLESTR>(u"DEMO.HLP"));
  create->SetHelpContext(1000);
  create->SetGUID(IID_IDispatch);

  ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
  ASSERT_TRUE(info);
  // COM identity rule: asking any interface of one object for IUnknown must give the same pointer.
  // Comparing the two interface pointers directly would prove nothing, since they may differ
  // within one object.
  EXPECT_EQ(info.as<IUnknown>().get(), create.as<IUnknown>().get()) << "one identity";
  EXPECT_EQ(info.as<ICreateErrorInfo>().get(), create.get());
  EXPECT_FALSE(info.as<IDispatch>());

  // One Bstr receives the three strings in turn, so each comparison has to stand before the next
  // getter overwrites it.
  tsv::Bstr text;
  ASSERT_EQ(info->GetDescription(text.put()), S_OK);
  EXPECT_EQ(text, u"Disk full");
  ASSERT_EQ(info->GetSource(text.put()), S_OK);
  EXPECT_EQ(text, u"Tessivar.Test");
  ASSERT_EQ(info->GetHelpFile(text.put()), S_OK);
  EXPECT_EQ(text, u"DEMO.HLP");
  DWORD context = 0;
  ASSERT_EQ(info->GetHelpContext(&context), S_OK);
  EXPECT_EQ(context, 1000u);
  GUID guid{};
  ASSERT_EQ(info->GetGUID(&guid), S_OK);
  EXPECT_EQ(guid, IID_IDispatch);
}

// Reading the current error also removes it: the first call gives the object to the caller, the
// second finds nothing.
TEST(ThreadError, GetHandsOverAndClears) {
  tsv::set_error(E_FAIL, u"first");
  ComPtr<IErrorInfo> info;
  ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
  ASSERT_TRUE(info);
  tsv::Bstr text;
  info->GetDescription(text.put());
  EXPECT_EQ(text, u"first");

  ComPtr<IErrorInfo> again;
  // S_FALSE is a success code, so SUCCEEDED would not tell an empty result from a real one; the
  // exact code and the pointer are checked instead.
  EXPECT_EQ(GetErrorInfo(0, again.put()), S_FALSE);
  EXPECT_FALSE(again);
}

// The thread holds one error, not a queue: the second set_error displaces "old".
TEST(ThreadError, SetReplacesAndNullClears) {
  tsv::set_error(E_FAIL, u"old");
  tsv::set_error(E_FAIL, u"new");
  EXPECT_EQ(tsv::error_description(E_FAIL), u"new");
  // A fresh error is set before clearing, so the standard text below can only come from the null
  // call and not from the earlier read having emptied the thread.
  tsv::set_error(E_FAIL, u"dropped");
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(tsv::error_description(E_FAIL), u"Unspecified error");
}

TEST(ThreadError, HoldsItsOwnReference) {
  ComPtr<ICreateErrorInfo> create;
  ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
  ComPtr<IErrorInfo> info = create.as<IErrorInfo>();
  // The object has two references here, one in each pointer. Dropping this one leaves info as the
  // sole owner until SetErrorInfo adds the thread's.
  create.reset();
  SetErrorInfo(0, info.get());
  info.reset();  // the thread's reference keeps the object alive
  ComPtr<IErrorInfo> back;
  ASSERT_EQ(GetErrorInfo(0, back.put()), S_OK);
  tsv::Bstr text;
  // No description was ever set, so only the success of the call is checked, not the text.
  EXPECT_EQ(back->GetDescription(text.put()), S_OK);
}

TEST(ThreadError, ThreadsDoNotSeeEachOthersErrors) {
  // Set before the other thread starts, so a store shared by the process would already be visible
  // there.
  tsv::set_error(E_FAIL, u"main thread");
  std::u16string seen_by_other;
  HRESULT other_get = S_OK;
  std::thread other([&] {
    ComPtr<IErrorInfo> info;
    // Has to run before this thread sets an error of its own; only then does S_FALSE show that the
    // main thread's error is not seen.
    other_get = GetErrorInfo(0, info.put());
    tsv::set_error(E_FAIL, u"other thread");
    seen_by_other = tsv::error_description(E_FAIL);
    // Nobody takes this error, so the thread ends while still holding a reference.
    tsv::set_error(E_FAIL, u"left behind at thread end");
  });
  // The join also orders the writes to the two captured variables before the reads below, so they
  // need no lock.
  other.join();
  EXPECT_EQ(other_get, S_FALSE);
  EXPECT_EQ(seen_by_other, u"other thread");
  EXPECT_EQ(tsv::error_description(E_FAIL), u"main thread");
}

// Because set_error returns the code it was given, a failing method can record the details and
// return in one statement. The second half passes a filled ErrorDetails, which also carries the
// help file and context.
TEST(SetError, ReturnsTheCodeAndCarriesTheDetails) {
  const GUID iid = IID_IDispatch;
  EXPECT_EQ(tsv::set_error(DISP_E_TYPEMISMATCH, u"Bad field", u"Tessivar", iid), DISP_E_TYPEMISMATCH);
  tsv::ErrorDetails d = tsv::take_error(DISP_E_TYPEMISMATCH);
  EXPECT_EQ(d.description, u"Bad field");
  EXPECT_EQ(d.source, u"Tessivar");
  EXPECT_EQ(d.iid, iid);
  // The first take_error emptied the thread, so "Tessivar" must not appear again.
  EXPECT_EQ(tsv::take_error(E_FAIL).source, u"") << "taken once";

  tsv::ErrorDetails in;
  in.description = u"Only use Letters in Searchable Fields";
  in.help_file = u"DEMO.HLP";
  in.help_context = 1000;
  tsv::set_error(E_FAIL, in);
  tsv::ErrorDetails out = tsv::take_error(E_FAIL);
  EXPECT_EQ(out.description, in.description);
  EXPECT_EQ(out.help_file, u"DEMO.HLP");
  EXPECT_EQ(out.help_context, 1000u);
}

// Only the missing description is filled in from the code; the source given with it stays.
TEST(SetError, EmptyDescriptionFallsBackToTheCodesText) {
  tsv::set_error(E_NOINTERFACE, u"", u"Somewhere");
  tsv::ErrorDetails d = tsv::take_error(E_NOINTERFACE);
  EXPECT_EQ(d.description, u"No such interface supported");
  EXPECT_EQ(d.source, u"Somewhere");
}

TEST(RuntimeError, StandardTexts) {
  struct Row {
    int number;
    const char16_t* text;
  } rows[] = {
      {5, u"Invalid procedure call or argument"},
      {6, u"Overflow"},
      {7, u"Out of memory"},
      {9, u"Subscript out of range"},
      {11, u"Division by zero"},
      {13, u"Type mismatch"},
      {91, u"Object variable or With block variable not set"},
      {94, u"Invalid use of Null"},
      {380, u"Invalid property value"},
      {387, u"Set not permitted"},
      {424, u"Object required"},
      {438, u"Object doesn't support this property or method"},
      {440, u"Automation error"},
      {31999, u"Application-defined or object-defined error"},
  };
  // Each number goes to an HRESULT and back, so 13 must come out as 13. Taking the error inside
  // the loop keeps one row's details from reaching the next.
  for (const Row& r : rows) {
    HRESULT hr = tsv::runtime_error(r.number);
    EXPECT_EQ(hr, tsv::runtime_hresult(r.number));
    EXPECT_EQ(tsv::runtime_error_number(hr), r.number);
    tsv::ErrorDetails d = tsv::take_error(hr);
    EXPECT_EQ(d.description, r.text) << r.number;
    EXPECT_EQ(d.source, u"") << "the number alone: no source";
    EXPECT_EQ(d.help_file, u"");
    EXPECT_EQ(tsv::hresult_text(hr), r.text) << "known without error information too";
  }
}

// The last row is a code without a text of its own: the fallback writes the code itself in hex.
TEST(HresultText, CodesOfTheKit) {
  struct Row {
    HRESULT hr;
    const char16_t* text;
  } rows[] = {
      {E_NOINTERFACE, u"No such interface supported"},
      {E_POINTER, u"Invalid pointer"},
      {E_FAIL, u"Unspecified error"},
      {E_INVALIDARG, u"The parameter is incorrect"},
      {REGDB_E_CLASSNOTREG, u"Class not registered"},
      {CO_E_NOTINITIALIZED, u"CoInitialize has not been called"},
      {RPC_E_WRONG_THREAD, u"The application called an interface that was marshalled for a different thread"},
      {DISP_E_MEMBERNOTFOUND, u"Member not found"},
      {DISP_E_TYPEMISMATCH, u"Type mismatch"},
      {DISP_E_OVERFLOW, u"Out of present range"},
      {DISP_E_PARAMNOTFOUND, u"Parameter not found"},
      {DISP_E_EXCEPTION, u"Exception occurred"},
      {TSV_HR(0x80041234), u"Unknown error 0x80041234"},
  };
  for (const Row& r : rows) EXPECT_EQ(tsv::hresult_text(r.hr), r.text) << tsv::hresult_hex(r.hr);
}

TEST(HresultText, TakeErrorWithoutInformationUsesTheText) {
  // Earlier tests run on the same thread, so an error they left would otherwise supply the
  // description.
  SetErrorInfo(0, nullptr);
  tsv::ErrorDetails d = tsv::take_error(REGDB_E_CLASSNOTREG);
  EXPECT_EQ(d.description, u"Class not registered");
  EXPECT_EQ(d.source, u"");
}

// Failure codes are negative as signed numbers but print as their unsigned bits, and small codes
// are padded: 1 becomes 0x00000001.
TEST(HresultHex, EightDigits) {
  EXPECT_EQ(tsv::hresult_hex(DISP_E_EXCEPTION), "0x80020009");
  EXPECT_EQ(tsv::hresult_hex(S_FALSE), "0x00000001");
}

}  // namespace
