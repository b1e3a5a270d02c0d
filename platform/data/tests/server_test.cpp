// The library as an in-process server: its class factory and unloading.
#include <gtest/gtest.h>

#include "tessivar/automation/com_ptr.h"
#include "tessivar/data/data.h"

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
extern "C" HRESULT DllCanUnloadNow();

namespace tsv::data {
namespace {

TEST(RecordsetServer, TheFactoryMakesNewUnopenedRecordsets) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_Recordset, IID_IClassFactory, factory.put_void()), S_OK);
  ComPtr<_Recordset> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, iid_of<_Recordset>(), a.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, iid_of<_Recordset>(), b.put_void()), S_OK);
  EXPECT_NE(a.get(), b.get());
  LONG state = -1;
  ASSERT_EQ(a->get_State(&state), S_OK);
  EXPECT_EQ(state, 0);
  ComPtr<IUnknown> outer_given;
  EXPECT_EQ(factory->CreateInstance(a.get(), IID_IUnknown, outer_given.put_void()), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
}

TEST(RecordsetServer, OnlyTheRecordsetClassIsServed) {
  ComPtr<IClassFactory> factory;
  EXPECT_EQ(DllGetClassObject(LIBID_TessivarData, IID_IClassFactory, factory.put_void()), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
}

TEST(RecordsetServer, CanUnloadOnceEveryObjectIsGone) {
  {
    auto rs = create_recordset();
    auto source = memory_data_source({Column{u"A"}}, {{Value{std::int64_t{1}}}});
    ASSERT_EQ(rs->putref_DataSource(source.get()), S_OK);
    ComPtr<::Fields> fields;
    ASSERT_EQ(rs->get_Fields(fields.put()), S_OK);
    rs.reset();
    // The fields collection keeps its recordset alive.
    LONG n = 0;
    ASSERT_EQ(fields->get_Count(&n), S_OK);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  }
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace tsv::data
