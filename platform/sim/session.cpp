// The simulated permission states and activity assertions.
#include "platform/sim_session.h"

namespace vireth::platform {

void SimSession::set_microphone(MicrophoneAuthorization value) {
  std::lock_guard lock(mutex_);
  microphone_ = value;
}
void SimSession::set_prompt_on_look(std::optional<int> look) {
  std::lock_guard lock(mutex_);
  prompt_on_look_ = look;
}
void SimSession::set_open_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(error);
}
void SimSession::set_secure_input(bool on) {
  std::lock_guard lock(mutex_);
  secure_input_ = on;
}
std::vector<SimSession::Activity> SimSession::activities() const {
  std::lock_guard lock(mutex_);
  return activities_;
}
std::vector<std::string> SimSession::opened_links() const {
  std::lock_guard lock(mutex_);
  return opened_;
}
int SimSession::prompting_checks() const {
  std::lock_guard lock(mutex_);
  return prompting_checks_;
}
int SimSession::prompt_looks() const {
  std::lock_guard lock(mutex_);
  return looks_;
}
MicrophoneAuthorization SimSession::microphone() const {
  std::lock_guard lock(mutex_);
  return microphone_;
}
void SimSession::prompt() {
  std::lock_guard lock(mutex_);
  ++prompting_checks_;
  looks_ = 0;
}
bool SimSession::prompt_showing() {
  std::lock_guard lock(mutex_);
  ++looks_;
  return prompting_checks_ > 0 && prompt_on_look_ && looks_ >= *prompt_on_look_;
}
std::expected<void, std::string> SimSession::open(std::string_view link) {
  std::lock_guard lock(mutex_);
  if (open_error_) return std::unexpected(*open_error_);
  opened_.emplace_back(link);
  return {};
}
bool SimSession::secure_input() const {
  std::lock_guard lock(mutex_);
  return secure_input_;
}
std::uint64_t SimSession::begin(std::uint64_t options, std::string_view reason) {
  std::lock_guard lock(mutex_);
  const auto token = activities_.size() + 1;
  activities_.push_back({token, options, std::string(reason), false});
  return token;
}
void SimSession::end(std::uint64_t token) {
  std::lock_guard lock(mutex_);
  if (token >= 1 && token <= activities_.size()) activities_[token - 1].ended = true;
}

namespace {

class SimActivity final : public ProcessActivity {
 public:
  explicit SimActivity(std::shared_ptr<SimSession> s) : s_(std::move(s)) {}
  std::uint64_t begin_activity(std::uint64_t options, std::string_view reason) override {
    return s_->begin(options, reason);
  }
  void end_activity(std::uint64_t token) override { s_->end(token); }

 private:
  std::shared_ptr<SimSession> s_;
};

class SimPermissions final : public Permissions {
 public:
  SimPermissions(std::shared_ptr<SimSession> s, std::shared_ptr<SimKeys> keys) : s_(std::move(s)), keys_(std::move(keys)) {}
  MicrophoneAuthorization microphone_authorization() override { return s_->microphone(); }
  bool accessibility_trusted() override { return keys_->trusted(); }
  void prompt_accessibility_listing() override { s_->prompt(); }
  bool accessibility_prompt_showing() override { return s_->prompt_showing(); }
  std::expected<void, std::string> open_settings_link(std::string_view link) override { return s_->open(link); }
  bool secure_input_enabled() override { return s_->secure_input(); }

 private:
  std::shared_ptr<SimSession> s_;
  std::shared_ptr<SimKeys> keys_;
};

}  // namespace

std::unique_ptr<ProcessActivity> sim_activity_service(std::shared_ptr<SimSession> session) {
  return std::make_unique<SimActivity>(std::move(session));
}
std::unique_ptr<Permissions> sim_permissions_service(std::shared_ptr<SimSession> session,
                                                     std::shared_ptr<SimKeys> keys) {
  return std::make_unique<SimPermissions>(std::move(session), std::move(keys));
}

}  // namespace vireth::platform
