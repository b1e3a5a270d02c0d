// Test support: a sink that gathers what a read of two columns hands over,
// and checks the order it promises (slices done one after the other).
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "records.h"

namespace tsv::data {

class Gathered final : public ColumnSink {
 public:
  Result<void> block(std::size_t slice, std::size_t count, const Cell* const* columns) override {
    std::lock_guard guard(lock_);
    std::vector<Value>& values = slices_[slice];
    for (std::size_t i = 0; i < count; ++i) {
      values.push_back(columns[0][i].to_value());
      values.push_back(columns[1][i].to_value());
    }
    return {};
  }
  bool slice_done(std::size_t slice) override {
    EXPECT_EQ(slice, done_) << "slices handed over out of order";
    done_ = slice + 1;
    std::lock_guard guard(lock_);
    for (Value& v : slices_[slice]) values.push_back(std::move(v));
    slices_.erase(slice);
    return stop_after == 0 || done_ < stop_after;
  }

  std::vector<Value> values;  // two a record, in record order
  std::size_t stop_after = 0;  // stops the read after that many slices; 0: never

 private:
  std::mutex lock_;
  std::map<std::size_t, std::vector<Value>> slices_;
  std::size_t done_ = 0;
};

}  // namespace tsv::data
