// What marks the engine's question whether a page still answers (a Runtime.evaluate of "0",
// PageTarget::kAnswerQuestion), so that the fake browser and the tests that count a page's
// scripts can tell it from a script the embedder ran.
#pragma once

namespace qv::chromium_test {

inline constexpr const char* kAnswerQuestion = "\"expression\":\"0\",\"silent\":true";

}  // namespace qv::chromium_test
