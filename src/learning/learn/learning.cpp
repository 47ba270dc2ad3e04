// Learning from edits as the application runs it (see learning.h).
#include "learning/learn/learning.h"

#include <pthread.h>

#include <thread>

#include "core/logging/log.h"
#include "core/runtime/runtime.h"

namespace vireth::learn {
namespace {

FixSettings fix_settings(settings::SettingsStore& store) {
  const auto s = store.get_settings();
  if (!s) return {};
  FixSettings out;
  out.model = s->selected_model;
  if (s->selected_language != "auto") out.language = s->selected_language;
  return out;
}

}  // namespace

Learning::Learning(LearningSetup setup)
    : settings_(setup.settings),
      platform_(setup.platform),
      history_db_(setup.history_db),
      store_(setup.dictionary, setup.events, [&store = setup.settings] { return fix_settings(store); }),
      outcomes_(std::make_shared<LearnOutcomes>(store_, setup.history_db, saves_, nullptr, std::move(setup.proof))),
      watcher_(setup.platform.desktop(), setup.platform.key_listener(), runtime::steady_clock()),
      docs_{setup.platform.desktop(), setup.platform.key_listener(), runtime::steady_clock(), setup.settings} {}

void Learning::connect_keys(textops::KeySimulatorSlot& keys, runtime::MainThread& main) {
  docs_.keys = &keys;
  docs_.run_on_main = [&main](std::function<void()> task) {
    main.post(std::move(task));
    return true;
  };
}

LearnSessionServices Learning::session_services() {
  return LearnSessionServices{platform_.desktop(), runtime::steady_clock(), settings_, watcher_, docs_, outcomes_};
}

void Learning::start_session(std::string typed, Instant pasted_at, std::int64_t entry_id) {
  // The session names its dictation by the history entry.
  saves_.add_pair(static_cast<std::uint64_t>(entry_id), entry_id);
  try {
    std::thread([this, typed = std::move(typed), pasted_at, entry_id] {
      pthread_setname_np(pthread_self(), "vireth-learn");
      auto services = session_services();
      start_learn_session(services, LearnSessionRequest{typed, pasted_at, entry_id});
    }).detach();
  } catch (const std::system_error& e) {
    VIRETH_WARN(kLearnTarget, "Learn from my edits: no session thread ({})", e.what());
  }
}

}  // namespace vireth::learn
