// A stand-in for the headless shell that speaks just enough DevTools over descriptors 3 and 4
// for the engine's launch, page and shutdown paths, and logs what it was given (arguments,
// descriptors, commands) to the file named by FAKE_BROWSER_LOG. FAKE_BROWSER_STUBBORN makes it
// ignore Browser.close and the end of its pipe, so that only a kill ends it; FAKE_BROWSER_CHILD
// makes it start a child of its own that never ends by itself; FAKE_BROWSER_REFUSE_SCREENCAST=N
// makes it answer the first N Page.startScreencast with the error a navigating page gives.
// Each created target is T<n> with session S<n>. A begun frame that asks for a screenshot gets
// one (a 2x1 opaque red PNG, the same each time), one that does not is told the page did not
// change; a screencast sends that picture once when it starts. FAKE_BROWSER_EVENTS makes a page
// send a console line "ran <expression>" for each script it evaluates.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "answer_question.h"

namespace {

FILE* g_log = nullptr;

void log_line(const std::string& line) {
  if (g_log == nullptr) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

std::string fd_target(int fd) {
  char buffer[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
  return n < 0 ? "closed" : std::string(buffer, static_cast<size_t>(n));
}

std::string field(const std::string& message, const std::string& key) {
  const std::string needle = "\"" + key + "\":";
  const size_t at = message.find(needle);
  if (at == std::string::npos) return {};
  size_t start = at + needle.size();
  if (message[start] == '"') {
    const size_t end = message.find('"', start + 1);
    return message.substr(start + 1, end - start - 1);
  }
  size_t end = start;
  while (end < message.size() && message[end] != ',' && message[end] != '}') ++end;
  return message.substr(start, end - start);
}

void reply(const std::string& text) {
  const std::string framed = text + '\0';
  size_t sent = 0;
  while (sent < framed.size()) {
    const ssize_t n = write(4, framed.data() + sent, framed.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// A 2x1 PNG of opaque red pixels, in base64.
constexpr const char* kRedPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAADklEQVR4nGP4z8DwH4QBEfcD/"
    "ePF9e8AAAAASUVORK5CYII=";

void send_event(const std::string& method, const std::string& params, const std::string& session) {
  reply("{\"method\":\"" + method + "\",\"params\":" + params + ",\"sessionId\":\"" + session +
        "\"}");
}

[[noreturn]] void linger() {
  while (true) pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = std::getenv("FAKE_BROWSER_LOG")) g_log = std::fopen(path, "a");
  const bool stubborn = std::getenv("FAKE_BROWSER_STUBBORN") != nullptr;
  const char* refusals_text = std::getenv("FAKE_BROWSER_REFUSE_SCREENCAST");
  int screencast_refusals = refusals_text != nullptr ? std::atoi(refusals_text) : 0;
  const bool events = std::getenv("FAKE_BROWSER_EVENTS") != nullptr;
  int targets = 0;
  log_line("pid " + std::to_string(getpid()));
  log_line("pgid " + std::to_string(getpgid(0)));
  for (int i = 1; i < argc; ++i) log_line(std::string("arg ") + argv[i]);
  for (int fd = 0; fd < 64; ++fd) {
    if (fd == fileno(g_log)) continue;
    const std::string target = fd_target(fd);
    if (target != "closed") log_line("fd " + std::to_string(fd) + " " + target);
  }
  if (std::getenv("FAKE_BROWSER_CHILD") != nullptr) {
    const pid_t child = fork();
    if (child == 0) {
      close(3);
      close(4);
      linger();
    }
    log_line("child " + std::to_string(child));
  }
  // Both streams lead to /dev/null; were they the embedder's, this would corrupt its output.
  std::printf("fake browser output\n");
  std::fprintf(stderr, "fake browser diagnostics\n");
  std::fflush(stdout);
  log_line("ready");

  std::string pending;
  char chunk[65536];
  while (true) {
    const ssize_t n = read(3, chunk, sizeof chunk);
    if (n <= 0) {
      log_line("eof");
      if (stubborn) linger();
      return 0;
    }
    pending.append(chunk, static_cast<size_t>(n));
    size_t nul;
    while ((nul = pending.find('\0')) != std::string::npos) {
      const std::string message = pending.substr(0, nul);
      pending.erase(0, nul + 1);
      const std::string id = field(message, "id");
      const std::string method = field(message, "method");
      const std::string session = field(message, "sessionId");
      log_line("call " + message);
      if (method == "Browser.close") {
        if (stubborn) continue;
        return 0;
      }
      if (method == "Page.startScreencast" && screencast_refusals > 0) {
        --screencast_refusals;
        reply(
            "{\"id\":" + id +
            R"(,"error":{"code":-32000,"message":"Not attached to an active page"},"sessionId":")" +
            session + "\"}");
        continue;
      }
      std::string result = "{}";
      if (method == "Browser.getVersion") result = R"({"product":"FakeBrowser/1"})";
      if (method == "Target.createTarget") {
        result = "{\"targetId\":\"T" + std::to_string(++targets) + "\"}";
      }
      if (method == "HeadlessExperimental.beginFrame") {
        result = message.find("\"screenshot\":") != std::string::npos
                     ? std::string(R"({"hasDamage":true,"screenshotData":")") + kRedPng + "\"}"
                     : R"({"hasDamage":false})";
      }
      if (method == "Target.attachToTarget") {
        const std::string target = field(message, "targetId");
        result = "{\"sessionId\":\"S" + (target.empty() ? "" : target.substr(1)) + "\"}";
      }
      std::string text = "{\"id\":" + id + ",\"result\":" + result;
      if (!session.empty()) text += ",\"sessionId\":\"" + session + "\"";
      reply(text + "}");
      if (method == "Page.startScreencast") {
        send_event("Page.screencastFrame",
                   std::string("{\"data\":\"") + kRedPng + "\",\"metadata\":{},\"sessionId\":1}",
                   session);
      }
      if (events && method == "Runtime.evaluate" && field(message, "expression") == "batch") {
        // What the page's console batching program sends, with a malformed entry among them,
        // and the same from a binding that is not the engine's.
        const std::string payload =
            R"([[\"warning\",\"w1\",\"u.js\",3],[\"bogus\"],[\"debug\",\"d2\",\"\",0]])";
        send_event("Runtime.bindingCalled",
                   R"({"name":"__qvConsoleBatch","payload":")" + payload + "\"}", session);
        send_event("Runtime.bindingCalled", R"({"name":"other","payload":")" + payload + "\"}",
                   session);
        continue;
      }
      if (events && method == "Runtime.evaluate" &&
          message.find(qv::chromium_test::kAnswerQuestion) == std::string::npos) {
        send_event("Runtime.consoleAPICalled",
                   R"({"type":"log","args":[{"type":"string","value":"ran )" +
                       field(message, "expression") + R"("}],"timestamp":0})",
                   session);
      }
    }
  }
}
