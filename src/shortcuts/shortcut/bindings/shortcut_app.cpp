// The shortcut code's view of the application (see shortcut_app.h).
#include "shortcuts/shortcut/bindings/shortcut_app.h"

#include "shortcuts/shortcut/bindings/vireth_keys.h"

namespace vireth::shortcut {

ShortcutApp::~ShortcutApp() {
  {
    std::unique_lock lock(work_mutex_);
    work_done_.wait(lock, [this] { return work_ == 0; });
  }
  plugin_.unregister_all();  // the shortcut handlers reach this object: none runs from here on
  std::shared_ptr<VirethKeysState> state;
  std::jthread watcher;
  {
    std::lock_guard lock(mutex_);
    state = std::move(vireth_keys_);
    watcher = std::move(watcher_);
  }
  watcher = {};  // stop and join
  state.reset();  // stops the manager thread before the services it uses go
}

ShortcutApp::WorkHold ShortcutApp::hold_for_work() {
  {
    std::lock_guard lock(work_mutex_);
    ++work_;
  }
  return WorkHold(this, [](ShortcutApp* app) {
    // Notified under the lock: the destructor cannot go on (and take the condition with it)
    // before this has returned.
    std::lock_guard lock(app->work_mutex_);
    if (--app->work_ == 0) app->work_done_.notify_all();
  });
}

void ShortcutApp::start_watcher(std::function<void(std::stop_token)> body) {
  std::lock_guard lock(mutex_);
  if (!watcher_.joinable()) watcher_ = std::jthread(std::move(body));
}

std::shared_ptr<const coordinator::TranscriptionCoordinator> ShortcutApp::coordinator() const {
  std::lock_guard lock(mutex_);
  return coordinator_;
}
void ShortcutApp::set_coordinator(std::shared_ptr<const coordinator::TranscriptionCoordinator> coordinator) {
  std::lock_guard lock(mutex_);
  coordinator_ = std::move(coordinator);
}
std::optional<ShortcutAction> ShortcutApp::action(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto it = actions_.find(id);
  if (it == actions_.end()) return std::nullopt;
  return it->second;
}
void ShortcutApp::set_action(std::string id, ShortcutAction action) {
  std::lock_guard lock(mutex_);
  actions_[std::move(id)] = std::move(action);
}
std::function<void(std::string_view)> ShortcutApp::answer_card_key() const {
  std::lock_guard lock(mutex_);
  return answer_card_key_;
}
void ShortcutApp::set_answer_card_key(std::function<void(std::string_view)> action) {
  std::lock_guard lock(mutex_);
  answer_card_key_ = std::move(action);
}
std::shared_ptr<VirethKeysState> ShortcutApp::vireth_keys() const {
  std::lock_guard lock(mutex_);
  return vireth_keys_;
}
bool ShortcutApp::manage_vireth_keys(std::shared_ptr<VirethKeysState> state) {
  std::lock_guard lock(mutex_);
  if (vireth_keys_) return false;
  vireth_keys_ = std::move(state);
  return true;
}

}  // namespace vireth::shortcut
