#include "control/command_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace qv::control {
namespace {

// Takes lines until the channel reports disconnected; `empty` results are retried.
std::vector<std::string> drain_until_disconnected(CommandReceiver& receiver) {
  std::vector<std::string> lines;
  for (;;) {
    ReceiveResult result = receiver.try_receive();
    if (result.status == ReceiveStatus::disconnected) return lines;
    if (result.status == ReceiveStatus::line) {
      lines.push_back(std::move(result.line));
    } else {
      std::this_thread::yield();
    }
  }
}

TEST(CommandChannel, EmptyWhileSenderLives) {
  auto [sender, receiver] = make_command_channel();
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::empty);
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::empty);
}

TEST(CommandChannel, LinesArriveInOrderThenDisconnectedAfterSenderEnds) {
  auto [sender, receiver] = make_command_channel();
  ASSERT_TRUE(sender.send("first"));
  ASSERT_TRUE(sender.send(""));
  ASSERT_TRUE(sender.send("third"));
  {
    CommandSender gone = std::move(sender);  // ends the sending side when this scope closes
  }
  const std::vector<std::string> expected{"first", "", "third"};
  for (const std::string& line : expected) {
    ReceiveResult result = receiver.try_receive();
    ASSERT_EQ(result.status, ReceiveStatus::line);
    EXPECT_EQ(result.line, line);
  }
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::disconnected);
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::disconnected);
}

TEST(CommandChannel, EmptyTurnsIntoLineThenDisconnected) {
  auto [sender, receiver] = make_command_channel();
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::empty);
  ASSERT_TRUE(sender.send("x"));
  ReceiveResult result = receiver.try_receive();
  ASSERT_EQ(result.status, ReceiveStatus::line);
  EXPECT_EQ(result.line, "x");
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::empty);
  { CommandSender gone = std::move(sender); }
  EXPECT_EQ(receiver.try_receive().status, ReceiveStatus::disconnected);
}

TEST(CommandChannel, SendFailsOnceReceiverIsGone) {
  auto [sender, receiver] = make_command_channel();
  ASSERT_TRUE(sender.send("before"));
  { CommandReceiver gone = std::move(receiver); }
  EXPECT_FALSE(sender.send("after"));
  EXPECT_FALSE(sender.send("after again"));
}

TEST(CommandChannel, MovedFromEndsAreInert) {
  auto [sender, receiver] = make_command_channel();
  CommandSender moved_sender = std::move(sender);
  CommandReceiver moved_receiver = std::move(receiver);
  // The moved-to ends keep the channel open and working.
  ASSERT_TRUE(moved_sender.send("kept"));
  ReceiveResult result = moved_receiver.try_receive();
  ASSERT_EQ(result.status, ReceiveStatus::line);
  EXPECT_EQ(result.line, "kept");
  EXPECT_EQ(moved_receiver.try_receive().status, ReceiveStatus::empty);
  // The moved-from ends neither send nor receive, and do not end the channel.
  EXPECT_FALSE(sender.send("lost"));  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(receiver.try_receive().status,
            ReceiveStatus::disconnected);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved_receiver.try_receive().status, ReceiveStatus::empty);
}

TEST(CommandChannel, MoveAssignmentEndsTheOverwrittenChannel) {
  auto [sender_a, receiver_a] = make_command_channel();
  auto [sender_b, receiver_b] = make_command_channel();
  ASSERT_TRUE(sender_a.send("a"));
  sender_a = std::move(sender_b);  // channel A loses its sender
  ReceiveResult result = receiver_a.try_receive();
  ASSERT_EQ(result.status, ReceiveStatus::line);
  EXPECT_EQ(result.line, "a");
  EXPECT_EQ(receiver_a.try_receive().status, ReceiveStatus::disconnected);
  ASSERT_TRUE(sender_a.send("b"));
  result = receiver_b.try_receive();
  ASSERT_EQ(result.status, ReceiveStatus::line);
  EXPECT_EQ(result.line, "b");

  receiver_b = std::move(receiver_a);  // channel B loses its receiver
  EXPECT_FALSE(sender_a.send("b2"));
  EXPECT_EQ(receiver_b.try_receive().status, ReceiveStatus::disconnected);
}

// A sender on its own thread racing the receiver: every line arrives, once, in order, and
// disconnected comes only after the last one.
TEST(CommandChannel, BurstFromAnotherThreadArrivesCompleteAndInOrder) {
  constexpr int kLines = 10'000;
  auto [sender, receiver] = make_command_channel();
  std::thread writer([s = std::move(sender)]() mutable {
    for (int i = 0; i < kLines; ++i) {
      if (!s.send("line " + std::to_string(i))) return;
    }
  });
  const std::vector<std::string> lines = drain_until_disconnected(receiver);
  writer.join();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(lines[static_cast<std::size_t>(i)], "line " + std::to_string(i));
  }
}

TEST(CommandChannel, ReceiverLeavingMidBurstStopsTheSender) {
  auto [sender, receiver] = make_command_channel();
  std::promise<void> stopped;
  std::future<void> sender_stopped = stopped.get_future();
  std::atomic<bool> give_up{false};
  std::thread writer([s = std::move(sender), &stopped, &give_up]() mutable {
    // Runs until a send fails. The pause keeps the queue small if sends never fail; give_up
    // only frees the thread of a test that has already failed.
    while (!give_up.load() && s.send("spam")) {
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    stopped.set_value();
  });
  int taken = 0;
  while (taken < 100) {
    if (receiver.try_receive().status == ReceiveStatus::line) ++taken;
  }
  { CommandReceiver gone = std::move(receiver); }
  const bool stopped_in_time =
      sender_stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  give_up.store(true);
  writer.join();
  EXPECT_TRUE(stopped_in_time) << "sends kept succeeding after the receiver had gone";
}

}  // namespace
}  // namespace qv::control
