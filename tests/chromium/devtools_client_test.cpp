// The DevTools connection against a scripted peer on real pipes: framing in both directions,
// replies matched to commands, events with their sessions, waiting with a deadline, and a peer
// that goes away (which must not raise SIGPIPE in a process that did not ignore it).
#include "core/devtools_client.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace qv::chromium {
namespace {

using namespace std::chrono_literals;

// The browser's side of the pipe, played by the test.
class Peer {
 public:
  // Makes one pipe for each direction. The client owns the write end of `commands` and the read
  // end of `replies`, and the test keeps the other two. The client's ends are non-blocking because
  // one thread plays both sides: a client that waited on an empty pipe would never let the test
  // write to it.
  Peer() {
    int commands[2], replies[2];
    EXPECT_EQ(pipe2(commands, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(replies, O_CLOEXEC), 0);
    fcntl(commands[1], F_SETFL, O_NONBLOCK);
    fcntl(replies[0], F_SETFL, O_NONBLOCK);
    read_commands_.reset(commands[0]);
    write_replies_.reset(replies[1]);
    client_ = std::make_unique<DevToolsClient>(DevToolsPipe(
        base::UniqueFd(commands[1]), base::UniqueFd(replies[0]), simdjson::SIMDJSON_PADDING));
  }
  DevToolsClient& client() { return *client_; }

  // This end of the pipe still blocks. A write that does not fit in the free space would hang the
  // test, since nothing reads until the client is pumped, so large data has to be sent in pieces.
  void write_raw(const std::string& bytes) {
    ASSERT_EQ(write(write_replies_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  // A zero byte ends each message. It is added as a counted string, because a "\0" literal would
  // be taken as empty.
  void send(const std::string& json) { write_raw(json + std::string(1, '\0')); }

  // Every complete command the client has written so far.
  std::vector<std::string> commands() {
    char buffer[65536];
    // Without this the loop below would wait for more input after the last command; now read()
    // returns -1 once the pipe is empty.
    fcntl(read_commands_.get(), F_SETFL, O_NONBLOCK);
    ssize_t n;
    while ((n = read(read_commands_.get(), buffer, sizeof buffer)) > 0)
      pending_.append(buffer, static_cast<size_t>(n));
    std::vector<std::string> out;
    size_t nul;
    // Only text up to a zero byte counts as a command. An unfinished rest stays in `pending_` and
    // is completed by a later call.
    while ((nul = pending_.find('\0')) != std::string::npos) {
      out.push_back(pending_.substr(0, nul));
      pending_.erase(0, nul + 1);
    }
    return out;
  }
  // Closing both ends shows the client both signs of a lost peer: its writes fail with a broken
  // pipe and its reads reach the end of the stream.
  void hang_up() {
    read_commands_.reset();
    write_replies_.reset();
  }

 private:
  base::UniqueFd read_commands_;
  base::UniqueFd write_replies_;
  std::string pending_;
  std::unique_ptr<DevToolsClient> client_;
};

struct Seen {
  std::vector<std::string> events;  // "method session params"
};

// The handler holds a reference to `seen`, which must be alive whenever the client is pumped.
// Everything is copied into strings, because the arguments are only views of the message being
// handled. An event without a session leaves two spaces between method and params.
void record_events(DevToolsClient& client, Seen& seen) {
  client.set_event_handler([&seen](std::string_view method, std::string_view session,
                                   const simdjson::dom::element& params) {
    seen.events.push_back(std::string(method) + " " + std::string(session) + " " +
                          simdjson::to_string(params));
  });
}

TEST(DevToolsClient, CommandsAreNulTerminatedJsonWithRisingIds) {
  Peer peer;
  EXPECT_EQ(peer.client().send("Browser.getVersion", "{}"), 1);
  EXPECT_EQ(peer.client().send("Page.navigate", R"({"url":"about:blank"})", "S1"), 2);
  // Empty params are sent as {}, and an empty session leaves out the sessionId field altogether.
  EXPECT_EQ(peer.client().send("Runtime.enable", ""), 3);
  const std::vector<std::string> want = {
      R"({"id":1,"method":"Browser.getVersion","params":{}})",
      R"({"id":2,"method":"Page.navigate","params":{"url":"about:blank"},"sessionId":"S1"})",
      R"({"id":3,"method":"Runtime.enable","params":{}})",
  };
  EXPECT_EQ(peer.commands(), want);
}

TEST(DevToolsClient, RepliesReachTheirOwnCommandsHandler) {
  Peer peer;
  std::vector<std::string> got;
  auto keep = [&](const char* name) {
    return [&got, name](const DevToolsReply& reply) {
      got.push_back(std::string(name) + "=" +
                    (reply.result ? simdjson::to_string(*reply.result)
                                  : "error:" + std::string(reply.error)));
    };
  };
  // These three commands get the ids 1, 2 and 3 in this order, which is how the replies written
  // below can name them.
  peer.client().send("A", "{}", {}, keep("a"));
  peer.client().send("B", "{}", {}, keep("b"));
  peer.client().send("C", "{}", {}, keep("c"));
  // Out of order, one failing, one for nobody, one twice.
  peer.send(R"({"id":2,"result":{"x":1}})");
  peer.send(R"({"id":99,"result":{}})");
  peer.send(R"({"id":3,"error":{"code":-32000,"message":"No target"}})");
  peer.send(R"({"id":1,"result":{}})");
  peer.send(R"({"id":1,"result":{"again":true}})");
  peer.client().pump();
  // The order is that of the replies, not of the commands. Id 99 matches no command and is
  // dropped. The second reply to id 1 is dropped too, because a handler is given up once it has
  // run.
  const std::vector<std::string> want = {R"(b={"x":1})", "c=error:No target", "a={}"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(peer.client().pending_replies(), 0u);
}

TEST(DevToolsClient, EventsArriveWithTheirSessionAndParams) {
  Peer peer;
  Seen seen;
  record_events(peer.client(), seen);
  peer.send(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1"}})");
  peer.send(R"({"method":"Page.frameStoppedLoading","params":{"frameId":"F"},"sessionId":"S1"})");
  peer.send(R"({"method":"Runtime.executionContextsCleared","sessionId":"S2"})");
  peer.client().pump();
  const std::vector<std::string> want = {
      R"(Target.detachedFromTarget  {"sessionId":"S1"})",
      R"(Page.frameStoppedLoading S1 {"frameId":"F"})",
      "Runtime.executionContextsCleared S2 {}",
  };
  EXPECT_EQ(seen.events, want);
}

TEST(DevToolsClient, MessagesSplitAnywhereOrPackedTogetherAreFramedAlike) {
  Peer peer;
  Seen seen;
  record_events(peer.client(), seen);
  // The zero byte is appended separately, since one inside the literal would end the string there.
  const std::string one = std::string(R"({"method":"E","params":{"n":1}})") + '\0';
  const std::string two = std::string(R"({"method":"E","params":{"n":2}})") + '\0';
  // Byte by byte, pumping in between.
  for (char c : one) {
    peer.write_raw(std::string(1, c));
    peer.client().pump();
  }
  // Two and a half messages at once, then the rest.
  peer.write_raw(two + one + two.substr(0, 10));
  // Delivers the two complete messages and has to hold on to the ten bytes of the third until the
  // next pump.
  peer.client().pump();
  peer.write_raw(two.substr(10));
  peer.client().pump();
  const std::vector<std::string> want = {R"(E  {"n":1})", R"(E  {"n":2})", R"(E  {"n":1})",
                                         R"(E  {"n":2})"};
  EXPECT_EQ(seen.events, want);
}

TEST(DevToolsClient, LargeMessageSpanningManyReadsArrivesWhole) {
  Peer peer;
  std::string data(3 << 20, 'A');  // larger than the pipe and the read chunk
  std::string got;
  peer.client().set_event_handler(
      [&](std::string_view, std::string_view, const simdjson::dom::element& params) {
        std::string_view text;
        // The view is copied because it points into the parsed message, which does not outlast the
        // handler.
        if (params["data"].get(text) == simdjson::SUCCESS) got = std::string(text);
      });
  const std::string message =
      R"({"method":"Page.screencastFrame","params":{"data":")" + data + "\"}}" + '\0';
  size_t written = 0;
  while (written < message.size()) {
    // Pieces of 60000 bytes fit into a pipe of the usual Linux size, 65536 bytes, and the pump
    // after each one empties it again. The 3 MiB message takes 53 such writes, and a single
    // blocking write of it would never finish.
    const size_t n = std::min<size_t>(60000, message.size() - written);
    peer.write_raw(message.substr(written, n));
    written += n;
    peer.client().pump();
  }
  EXPECT_EQ(got.size(), data.size());
  EXPECT_EQ(got, data);
}

TEST(DevToolsClient, MalformedMessageIsSkipped) {
  Peer peer;
  Seen seen;
  record_events(peer.client(), seen);
  peer.send(R"({"method":"E","params":{)");
  // The zero byte after each broken message still marks where the next one begins, so the client
  // can carry on with "After".
  peer.send("not json at all");
  peer.send(R"({"method":"After","params":{}})");
  peer.client().pump();
  EXPECT_EQ(seen.events, std::vector<std::string>{"After  {}"});
}

TEST(DevToolsClient, CallWaitsForItsReplyAndDispatchesEventsMeanwhile) {
  Peer peer;
  Seen seen;
  record_events(peer.client(), seen);
  // The reply is already waiting behind an event when the call starts.
  peer.send(R"({"method":"Before","params":{}})");
  // Id 1 can be written in advance because ids start at 1 and the call below is the client's first
  // command.
  peer.send(R"({"id":1,"result":{"targetId":"T"}})");
  std::string target;
  const base::Status ok =
      peer.client().call("Target.createTarget", "{}", {}, 2s, [&](const DevToolsReply& r) {
        std::string_view id;
        if (r.result && (*r.result)["targetId"].get(id) == simdjson::SUCCESS)
          target = std::string(id);
      });
  EXPECT_TRUE(ok) << ok.reason();
  EXPECT_EQ(target, "T");
  EXPECT_EQ(seen.events, std::vector<std::string>{"Before  {}"});
}

// The handler may refer to locals of the caller, as it does here with `runs`, so it must be
// dropped when call() gives up. A late reply then finds nothing to run, and no pending entry is
// left behind.
TEST(DevToolsClient, CallThatTimesOutNeverRunsItsHandler) {
  Peer peer;
  int runs = 0;
  const base::Status late =
      peer.client().call("Slow", "{}", {}, 50ms, [&](const DevToolsReply&) { ++runs; });
  EXPECT_FALSE(late);
  EXPECT_EQ(late.reason(), "Slow: no reply in time");
  peer.send(R"({"id":1,"result":{}})");  // too late
  peer.client().pump();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(peer.client().pending_replies(), 0u);
}

TEST(DevToolsClient, PeerThatHangsUpEndsTheConnectionWithoutSigpipe) {
  Peer peer;
  ASSERT_TRUE(peer.client().connected());
  peer.hang_up();
  // Writing into a pipe nobody reads: the test process does not ignore SIGPIPE, so a raised
  // signal would end it here.
  peer.client().send("Browser.close", "{}");
  peer.client().pump();
  EXPECT_FALSE(peer.client().connected());
  // Fails because the connection has ended, not because 5 seconds have passed, and the reason
  // tells the two apart. A null handler is accepted here.
  const base::Status gone = peer.client().call("Browser.getVersion", "{}", {}, 5s, nullptr);
  EXPECT_FALSE(gone);
  EXPECT_EQ(gone.reason(), "Browser.getVersion: the browser has gone");
}

}  // namespace
}  // namespace qv::chromium
