// Names for the cases of parameterised suites, so that a failure and `ctest -R` name the row of
// the table rather than its index. Header-only; used at static initialisation by whichever test
// program instantiates a suite.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::support {

// `text` as a test name: letters and digits kept, every other run of characters one '_'.
std::string case_name(std::string_view text);

// The name generator for a table whose rows carry a `name` member:
//   INSTANTIATE_TEST_SUITE_P(Sizes, FrameWriterBufferTest, ValuesIn(kCases), NameField());
struct NameField {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return case_name(info.param.name);
  }
};

}  // namespace qv::support
