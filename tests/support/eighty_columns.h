#pragma once

#include <string>
#include <string_view>

#include "gtest/gtest.h"

namespace veldrim::testing {

// Text read on a terminal of 80 columns: some lines, each ending in a line feed, none longer than
// 80 characters, so that none wraps.
inline ::testing::AssertionResult FitsEightyColumns(std::string_view text) {
  if (!text.ends_with('\n')) {
    return ::testing::AssertionFailure() << "the last line has no line end: " << text;
  }
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    if (end - start > 80) {
      return ::testing::AssertionFailure()
             << end - start << " columns: " << text.substr(start, end - start);
    }
    start = end + 1;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace veldrim::testing
