#include "control/command_channel.h"

#include <deque>
#include <mutex>

namespace qv::control {

namespace detail {
struct ChannelState {
  std::mutex mutex;
  std::deque<std::string> lines;
  bool sender_alive = true;
  bool receiver_alive = true;
};
}  // namespace detail

CommandSender::CommandSender(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {}

CommandSender& CommandSender::operator=(CommandSender&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandSender::~CommandSender() {
  close();
}

void CommandSender::close() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
  }
  state_.reset();  // only after unlocking: this may be the last owner of the mutex
}

bool CommandSender::send(std::string line) {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->lines.push_back(std::move(line));
  return true;
}

CommandReceiver::CommandReceiver(std::shared_ptr<detail::ChannelState> state)
    : state_(std::move(state)) {}

CommandReceiver& CommandReceiver::operator=(CommandReceiver&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

CommandReceiver::~CommandReceiver() {
  close();
}

void CommandReceiver::close() {
  if (!state_) return;
  std::deque<std::string> discarded;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    discarded.swap(state_->lines);
  }
  // The discarded lines are freed outside the lock so that a large backlog never stalls a
  // concurrent send; the state goes only after unlocking, as this may be its last owner.
  state_.reset();
}

ReceiveResult CommandReceiver::try_receive() {
  if (!state_) return {ReceiveStatus::disconnected, {}};
  std::lock_guard lock(state_->mutex);
  if (!state_->lines.empty()) {
    ReceiveResult result{ReceiveStatus::line, std::move(state_->lines.front())};
    state_->lines.pop_front();
    return result;
  }
  return {state_->sender_alive ? ReceiveStatus::empty : ReceiveStatus::disconnected, {}};
}

std::pair<CommandSender, CommandReceiver> make_command_channel() {
  auto state = std::make_shared<detail::ChannelState>();
  return {CommandSender(state), CommandReceiver(state)};
}

}  // namespace qv::control
