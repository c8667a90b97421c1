// The cap on connection threads, alone: exactly `capacity` slots, the longest-silent connection
// dropped for room while one whose request bytes wait unread is left alone, and the longest
// answer cut once it has run its bound. Connections are socket pairs: the test holds the
// client end and the slots the server end.
#include "ograf/connection_slots.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace qv::ograf {
namespace {

using namespace std::chrono_literals;

struct Connection {
  base::UniqueFd client;
  base::UniqueFd server;
  SlotLease lease;
};

Connection connect_to(ConnectionSlots& slots) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Connection c{base::UniqueFd(ends[0]), base::UniqueFd(ends[1]), {}};
  c.lease = slots.take(c.server);
  return c;
}

// Whether reading `fd` finds its end (the slots shut it down) within the time.
bool ends_within(int fd, std::chrono::milliseconds timeout) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0 || (p.revents & POLLRDHUP) != 0;
}

// wait_for_free_slot() on a thread of its own; done() says whether it has returned.
class Waiter {
 public:
  explicit Waiter(ConnectionSlots& slots)
      : thread_([this, &slots] {
          slots.wait_for_free_slot();
          done_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  bool done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST(ConnectionSlots, ExactlyTheCapacityIsTakenBeforeANewcomerWaits) {
  auto slots = std::make_shared<ConnectionSlots>(3, 60s);
  std::vector<Connection> taken;
  for (int i = 0; i < 3; ++i) {
    slots->wait_for_free_slot();  // returns at once while a slot is free
    taken.push_back(connect_to(*slots));
    EXPECT_TRUE(taken.back().lease.request_head_read(true));  // being answered: never dropped
  }
  {
    Waiter waiter(*slots);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(waiter.done()) << "a fourth connection got a slot of three";
    taken.pop_back();  // one answer ends
  }                    // and the waiter returns
  for (const Connection& c : taken) EXPECT_FALSE(ends_within(c.client.get(), 0ms));
}

TEST(ConnectionSlots, TheLongestSilentConnectionMakesRoomButNotOneWithARequestWaiting) {
  auto slots = std::make_shared<ConnectionSlots>(2, 60s);
  Connection oldest = connect_to(*slots);
  std::this_thread::sleep_for(20ms);
  Connection younger = connect_to(*slots);
  std::this_thread::sleep_for(20ms);  // both past the age at which a request may be on its way
  // The oldest has sent its request; its thread has not read it yet.
  ASSERT_EQ(::send(oldest.client.get(), "GET / HTTP/1.1\r\n", 16, 0), 16);
  Waiter waiter(*slots);
  EXPECT_TRUE(ends_within(younger.server.get(), 10s)) << "the silent connection was not dropped";
  EXPECT_FALSE(ends_within(oldest.server.get(), 0ms));
  younger.lease = SlotLease();  // its thread sees the end and gives the slot back
}

TEST(ConnectionSlots, TheLongestAnswerIsCutOnlyOnceItHasRunItsBound) {
  auto slots = std::make_shared<ConnectionSlots>(2, 300ms);
  Connection first = connect_to(*slots);
  ASSERT_TRUE(first.lease.request_head_read(true));
  std::this_thread::sleep_for(50ms);
  Connection second = connect_to(*slots);
  ASSERT_TRUE(second.lease.request_head_read(true));
  const auto asked = std::chrono::steady_clock::now();
  Waiter waiter(*slots);
  // The first answer, the longer, is cut when its bound is up; the second is left alone.
  ASSERT_TRUE(ends_within(first.client.get(), 10s)) << "no answer was cut";
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 200ms) << "cut before its bound";
  EXPECT_FALSE(ends_within(second.client.get(), 0ms));
  first.lease = SlotLease();
}

// The answer bound counts from the moment the head was read, not from the accept: a connection
// that took its time to ask is not cut the moment it is answered.
TEST(ConnectionSlots, AnAnswersBoundCountsFromItsHeadNotFromItsAccept) {
  auto slots = std::make_shared<ConnectionSlots>(1, 300ms);
  Connection slow = connect_to(*slots);
  std::this_thread::sleep_for(600ms);  // twice the bound spent before its head came
  ASSERT_TRUE(slow.lease.request_head_read(true));
  const auto answered = std::chrono::steady_clock::now();
  Waiter waiter(*slots);
  ASSERT_TRUE(ends_within(slow.client.get(), 10s)) << "the answer was never cut";
  EXPECT_GE(std::chrono::steady_clock::now() - answered, 250ms) << "cut before its bound";
  slow.lease = SlotLease();
}

// A connection accepted a moment ago may have its request on its way: however full the slots,
// it is not dropped before it has had the time to send it, and once it has, it is answered.
TEST(ConnectionSlots, AConnectionJustAcceptedIsGivenTheTimeToAsk) {
  auto slots = std::make_shared<ConnectionSlots>(1, 60s, 1s);
  Connection young = connect_to(*slots);
  Waiter waiter(*slots);
  EXPECT_FALSE(ends_within(young.server.get(), 300ms)) << "dropped before it could ask";
  EXPECT_EQ(::send(young.client.get(), "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  EXPECT_FALSE(ends_within(young.server.get(), 1500ms)) << "dropped with its request waiting";
  EXPECT_TRUE(young.lease.request_head_read(true));
  young.lease = SlotLease();
}

TEST(ConnectionSlots, ADroppedConnectionsHeadIsNotAnswered) {
  auto slots = std::make_shared<ConnectionSlots>(1, 60s);
  Connection silent = connect_to(*slots);
  std::this_thread::sleep_for(20ms);
  Waiter waiter(*slots);
  ASSERT_TRUE(ends_within(silent.server.get(), 10s));
  // Its thread, woken by the drop, has read nothing at all: it gives up.
  EXPECT_FALSE(silent.lease.request_head_read(false));
  silent.lease = SlotLease();
}

// A connection dropped while half its head had come is answered with what it sent, and from then
// on it is an answer like any other: cut once it has run its bound, so that it cannot keep its
// slot for good.
TEST(ConnectionSlots, AHalfHeadDroppedForRoomIsAnsweredAndThenCutLikeAnyAnswer) {
  auto slots = std::make_shared<ConnectionSlots>(1, 300ms);
  Connection half = connect_to(*slots);
  ASSERT_EQ(::send(half.client.get(), "GET / HTTP/1.1\r\n", 16, 0), 16);
  char line[16];
  ASSERT_EQ(::recv(half.server.get(), line, sizeof line, 0), 16);  // its thread took the line
  std::this_thread::sleep_for(20ms);
  Waiter waiter(*slots);
  ASSERT_TRUE(ends_within(half.server.get(), 10s)) << "the half head was not dropped";
  EXPECT_TRUE(half.lease.request_head_read(true)) << "what it sent is answered";
  ASSERT_TRUE(ends_within(half.client.get(), 10s)) << "the answer was never cut";
  EXPECT_FALSE(waiter.done()) << "its slot is still held until its thread ends";
  half.lease = SlotLease();
}

}  // namespace
}  // namespace qv::ograf
