// The load state of a WebKit view as WebKit and the page report it, in the orders they can come
// in: the page's load event and WebKit's finished load both needed, a readyState answer standing
// in for a load event that never comes, and an answer about an earlier navigation ignored.
#include <gtest/gtest.h>

#include "core/load_state.h"

namespace qv::webkit {
namespace {

TEST(LoadState, LoadedOnlyOnceWebKitFinishedAndThePageFiredItsLoadEvent) {
  LoadState state;
  EXPECT_TRUE(state.loading());
  state.started();
  state.load_event();  // an inline module may still run after WebKit's finish: both count
  EXPECT_TRUE(state.loading());
  EXPECT_EQ(state.finished(), std::nullopt) << "nothing to ask once the load event was seen";
  EXPECT_FALSE(state.loading());

  state.started();  // a new navigation loads afresh
  EXPECT_TRUE(state.loading());
  const auto asked = state.finished();
  ASSERT_TRUE(asked.has_value());
  EXPECT_TRUE(state.loading()) << "WebKit's finish alone is not the page's load";
  state.load_event();
  EXPECT_FALSE(state.loading());
}

TEST(LoadState, AReadyStateAnswerStandsInForALoadEventThatNeverComes) {
  struct Case {
    bool complete;
    bool loading_after;
  };
  for (const Case c : {Case{true, false}, Case{false, true}}) {
    LoadState state;
    state.started();
    const auto asked = state.finished();
    ASSERT_TRUE(asked.has_value());
    state.answered(*asked, c.complete);
    EXPECT_EQ(state.loading(), c.loading_after) << c.complete;
  }
}

// A navigation that starts right after a load, while the question about that load is still on
// its way: the answer ("complete", about the old document) must not end the new load.
TEST(LoadState, AnAnswerAboutAnEarlierNavigationIsIgnored) {
  LoadState state;
  state.started();
  const auto first = state.finished();
  ASSERT_TRUE(first.has_value());
  state.started();
  state.answered(*first, true);
  EXPECT_TRUE(state.loading());
  state.progressed();
  const auto second = state.finished();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  state.answered(*first, true);  // a stale answer arriving even later
  EXPECT_TRUE(state.loading());
  state.answered(*second, true);
  EXPECT_FALSE(state.loading());
}

// An answer that comes while a load is going on again (no new start seen yet) is ignored too.
TEST(LoadState, AnAnswerWhileLoadingAgainIsIgnored) {
  LoadState state;
  state.started();
  const auto asked = state.finished();
  ASSERT_TRUE(asked.has_value());
  state.progressed();
  state.answered(*asked, true);
  EXPECT_TRUE(state.loading());
}

}  // namespace
}  // namespace qv::webkit
