/*
 * Turns commands into JSON text on the pipe, and incoming JSON into calls of reply and event
 * handlers. Each command takes the next id, and its handler waits in pending_ until dispatch()
 * meets a reply with that id; messages without an id go to the event handler. pump() drives this,
 * and wait_until() and call() are built on it. Results handed to handlers point into parser_'s
 * document, which the next parse overwrites, so a handler must copy what it keeps.
 */
#include "core/devtools_client.h"

#include <simdjson.h>

#include <algorithm>

#include "core/json_text.h"

namespace qv::chromium {

DevToolsClient::DevToolsClient(DevToolsPipe pipe)
    : pipe_(std::move(pipe)), parser_(std::make_unique<simdjson::dom::parser>()) {}

DevToolsClient::~DevToolsClient() = default;

int64_t DevToolsClient::send(std::string_view method, std::string_view params_json,
                             std::string_view session_id, ReplyHandler on_reply) {
  const int64_t id = reserve(std::move(on_reply));
  send_reserved(id, method, params_json, session_id);
  return id;
}

int64_t DevToolsClient::reserve(ReplyHandler on_reply) {
  const int64_t id = next_id_++;
  // Registered before the command is sent, so its reply cannot arrive first. A command without a
  // handler is not counted in pending_replies().
  if (on_reply) pending_.emplace(id, std::move(on_reply));
  return id;
}

// Uses no member but pipe_, whose send() has its own lock, so another thread may call it without
// touching pending_. params_json goes in as it stands and must already be valid JSON.
void DevToolsClient::send_reserved(int64_t id, std::string_view method,
                                   std::string_view params_json, std::string_view session_id) {
  std::string text = "{\"id\":" + std::to_string(id) + ",\"method\":";
  append_json_string(text, method);
  text += ",\"params\":";
  text += params_json.empty() ? std::string_view("{}") : params_json;
  if (!session_id.empty()) {
    text += ",\"sessionId\":";
    append_json_string(text, session_id);
  }
  text += '}';
  pipe_.send(text);
}

void DevToolsClient::pump() {
  pipe_.poll_io();
  while (auto message = pipe_.next_message()) dispatch(*message);
}

void DevToolsClient::dispatch(std::string_view message) {
  simdjson::dom::element doc;
  // The pipe keeps SIMDJSON_PADDING readable bytes after every message, so no copy is needed.
  if (parser_->parse(message.data(), message.size(), false).get(doc) != simdjson::SUCCESS) return;
  int64_t id = 0;
  if (doc["id"].get(id) == simdjson::SUCCESS) {
    auto it = pending_.find(id);
    // The command had no handler, or its handler was dropped by forget() or by a call() that timed
    // out.
    if (it == pending_.end()) return;
    // Taken out of the map before it runs, as the handler may send commands, and an insertion can
    // rehash the map and invalidate the iterator.
    ReplyHandler handler = std::move(it->second);
    pending_.erase(it);
    simdjson::dom::element result;
    if (doc["result"].get(result) == simdjson::SUCCESS) {
      handler(DevToolsReply{&result, {}});
    } else {
      std::string_view error;
      if (doc["error"]["message"].get(error) != simdjson::SUCCESS) error = "unknown error";
      handler(DevToolsReply{nullptr, error});
    }
    return;
  }
  std::string_view method;
  if (doc["method"].get(method) != simdjson::SUCCESS || !on_event_) return;
  std::string_view session;
  if (doc["sessionId"].get(session) != simdjson::SUCCESS) session = {};
  simdjson::dom::element params;
  if (doc["params"].get(params) != simdjson::SUCCESS) {
    // An event without parameters still deserves its handler; give it an empty object.
    simdjson::dom::parser empty_parser;
    // Parsing this with parser_ would invalidate method and session, which point into its
    // document. params in turn needs empty_parser alive until the handler returns.
    if (empty_parser.parse(std::string_view("{}")).get(params) != simdjson::SUCCESS) return;
    on_event_(method, session, params);
    return;
  }
  on_event_(method, session, params);
}

bool DevToolsClient::wait_until(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Pumping before the first check lets a reply that is already in the pipe count even with a
  // timeout of zero.
  pump();
  while (!done() && connected()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Waits in slices of at most 100 ms: with 250 ms left it waits up to 100, then pumps and asks
    // done() again even if the pipe stayed quiet.
    pipe_.wait(static_cast<int>(std::min<int64_t>(left.count(), 100)));
    pump();
  }
  return done();
}

base::Status DevToolsClient::call(std::string_view method, std::string_view params_json,
                                  std::string_view session_id, std::chrono::milliseconds timeout,
                                  const ReplyHandler& on_reply) {
  bool replied = false;
  const int64_t id = send(method, params_json, session_id, [&](const DevToolsReply& reply) {
    replied = true;
    if (on_reply) on_reply(reply);
  });
  if (!wait_until([&] { return replied; }, timeout)) {
    // The handler refers to this frame's locals; it must never run after we return.
    pending_.erase(id);
    return base::Status::failure(std::string(method) +
                                 (connected() ? ": no reply in time" : ": the browser has gone"));
  }
  return {};
}

}  // namespace qv::chromium
