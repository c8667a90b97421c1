// A joined thread: its owner letting it go waits for its task, a move hands the waiting over,
// and a thread that cannot start says why and lets go of what its task held.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "base/thread_spawn.h"

namespace qv::base {
namespace {

TEST(JoinedThread, LettingItGoWaitsForItsTaskAndAMoveHandsThatOver) {
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
  Result<JoinedThread> started = JoinedThread::start([&] {
    while (!release) {
    }
    finished = true;
  });
  ASSERT_TRUE(started.ok()) << started.status().reason();
  JoinedThread owner = std::move(*started);
  EXPECT_TRUE(owner.running());
  EXPECT_FALSE(started->running()) << "the moved-from thread would be joined twice";
  release = true;
  { JoinedThread last = std::move(owner); }
  EXPECT_TRUE(finished) << "letting the thread go did not wait for its task";
  EXPECT_FALSE(owner.running());
  owner.join();  // nothing to wait for: returns at once
}

TEST(JoinedThread, AThreadThatCannotStartSaysWhyAndItsTaskLetsGo) {
  auto held = std::make_shared<int>(7);
  // A stack smaller than any thread can have.
  Result<JoinedThread> started = JoinedThread::start([held] { (void)*held; }, 1);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.status().error_number(), EINVAL);
  EXPECT_EQ(started.status().reason().rfind("failed to spawn thread: ", 0), 0u)
      << started.status().reason();
  EXPECT_EQ(held.use_count(), 1) << "the task that never ran still holds what it owned";
}

}  // namespace
}  // namespace qv::base
