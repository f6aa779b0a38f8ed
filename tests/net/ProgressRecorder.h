#pragma once
// What a transfer reported through its progress events, for the HTTP tests of both systems.
#include <gtest/gtest.h>

#include <cstdint>

#include "net/Http.h"

namespace nuv::net {

struct Progress {
  int begins = 0, ends = 0;
  int64_t expected = -1, last = 0;
  bool increasing = true;
  void Attach(HttpOptions& o) {
    o.onWorkBegin = [this](const void*, TWorkMode m, int64_t max) {
      EXPECT_EQ(m, TWorkMode::wmRead);
      ++begins;
      expected = max;
    };
    o.onWork = [this](const void*, TWorkMode, int64_t n) {
      increasing = increasing && n > last;
      last = n;
    };
    o.onWorkEnd = [this](const void*, TWorkMode) { ++ends; };
  }
};

}  // namespace nuv::net
