// A host built by hand with pkg-config only (`pkg-config --cflags --libs
// tessivar-data`): it opens a memory data source through the data library's
// C++ API and prints how many records it holds.
#include <cstdio>

#include "tessivar/automation/apartment.h"
#include "tessivar/data/data.h"

int main() {
  CoInitialize(nullptr);
  int status = 1;
  {
    using tsv::data::Column;
    using tsv::data::Value;
    tsv::ComPtr<IRowSource> source =
        tsv::data::memory_data_source({Column{u"Name"}}, {{Value{u"Ada"}}, {Value{u"Bo"}}});
    LONG count = 0;
    if (source && SUCCEEDED(source->GetRecordCount(&count))) {
      std::printf("pkg-config host: %d records\n", static_cast<int>(count));
      status = count == 2 ? 0 : 1;
    }
  }
  CoUninitialize();
  return status;
}
