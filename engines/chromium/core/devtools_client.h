// DevToolsClient: DevTools protocol commands, replies and events over a DevToolsPipe.
// Used on the pumping thread, but for send_reserved(), which another thread may call to send a
// command at a moment of its own. pump() never blocks; call() blocks up to its timeout and
// dispatches every message that arrives meanwhile (events included) exactly as pump() does.
// Handlers run inside pump()/call(); they may send further commands but must not call pump().
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/status.h"
#include "core/devtools_pipe.h"

namespace simdjson::dom {
class element;
class parser;
}  // namespace simdjson::dom

namespace qv::chromium {

struct DevToolsReply {
  const simdjson::dom::element* result;  // null when the command failed
  std::string_view error;                // the protocol's error message, if it failed
};

using ReplyHandler = std::function<void(const DevToolsReply&)>;
using EventHandler = std::function<void(std::string_view method, std::string_view session_id,
                                        const simdjson::dom::element& params)>;

class DevToolsClient {
 public:
  explicit DevToolsClient(DevToolsPipe pipe);
  ~DevToolsClient();
  DevToolsClient(const DevToolsClient&) = delete;
  DevToolsClient& operator=(const DevToolsClient&) = delete;

  void set_event_handler(EventHandler handler) { on_event_ = std::move(handler); }

  // Sends a command; params_json is a JSON object text ("{}" when empty), session_id empty for
  // the browser target. Returns the command's id.
  int64_t send(std::string_view method, std::string_view params_json,
               std::string_view session_id = {}, ReplyHandler on_reply = {});

  // A command sent later, from any thread: reserve() takes its id and registers its reply
  // handler here, send_reserved() sends it (once) with that id, and forget() drops the handler
  // of one that will never be sent.
  int64_t reserve(ReplyHandler on_reply);
  void send_reserved(int64_t id, std::string_view method, std::string_view params_json,
                     std::string_view session_id);
  void forget(int64_t id) { pending_.erase(id); }

  // Reads what the pipe holds and dispatches every complete message.
  void pump();

  // Sends a command and waits for its reply. A failure says whether the reply did not come in
  // time or the browser has gone; on_reply then never runs. (An error reply is a reply.)
  base::Status call(std::string_view method, std::string_view params_json,
                    std::string_view session_id, std::chrono::milliseconds timeout,
                    const ReplyHandler& on_reply);

  // Waits (dispatching meanwhile) until done() holds or the time is up; returns done().
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  bool connected() const { return !pipe_.closed(); }
  size_t pending_replies() const { return pending_.size(); }

 private:
  void dispatch(std::string_view message);

  DevToolsPipe pipe_;
  std::unique_ptr<simdjson::dom::parser> parser_;
  int64_t next_id_ = 1;
  std::unordered_map<int64_t, ReplyHandler> pending_;
  EventHandler on_event_;
};

}  // namespace qv::chromium
