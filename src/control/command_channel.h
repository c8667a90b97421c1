// CommandChannel: the unbounded queue of text lines from the command reader thread to the
// main loop. One CommandSender (reader thread) and one CommandReceiver (main thread), each
// usable from its own thread at the same time. send never waits and try_receive never waits;
// every line sent before the sender went away is received before `disconnected` is reported.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace qv::control {

namespace detail {
struct ChannelState;
}  // namespace detail

class CommandSender;
class CommandReceiver;
// Creates a new channel and returns its two ends.
std::pair<CommandSender, CommandReceiver> make_command_channel();

enum class ReceiveStatus {
  line,          // `line` holds the oldest line not yet taken
  empty,         // nothing queued, the sender still exists
  disconnected,  // nothing queued and the sender is gone: no line will ever come
};

struct ReceiveResult {
  ReceiveStatus status = ReceiveStatus::empty;
  std::string line;  // set only for ReceiveStatus::line
};

// The sending end. Destroying it (or moving it away and destroying the target) ends the
// sending side; a moved-from sender sends nothing.
class CommandSender {
 public:
  CommandSender(CommandSender&& other) noexcept = default;
  CommandSender& operator=(CommandSender&& other) noexcept;
  CommandSender(const CommandSender&) = delete;
  CommandSender& operator=(const CommandSender&) = delete;
  ~CommandSender();

  // Appends `line` at the back. False when the receiver is gone (the line is dropped).
  bool send(std::string line);

 private:
  friend std::pair<CommandSender, CommandReceiver> make_command_channel();
  explicit CommandSender(std::shared_ptr<detail::ChannelState> state);
  void close();

  std::shared_ptr<detail::ChannelState> state_;
};

// The receiving end. Destroying it discards the lines not yet taken and makes later sends fail.
class CommandReceiver {
 public:
  CommandReceiver(CommandReceiver&& other) noexcept = default;
  CommandReceiver& operator=(CommandReceiver&& other) noexcept;
  CommandReceiver(const CommandReceiver&) = delete;
  CommandReceiver& operator=(const CommandReceiver&) = delete;
  ~CommandReceiver();

  // Takes the front line, or reports empty / disconnected. Never waits. A moved-from
  // receiver reports disconnected.
  ReceiveResult try_receive();

 private:
  friend std::pair<CommandSender, CommandReceiver> make_command_channel();
  explicit CommandReceiver(std::shared_ptr<detail::ChannelState> state);
  void close();

  std::shared_ptr<detail::ChannelState> state_;
};

}  // namespace qv::control
