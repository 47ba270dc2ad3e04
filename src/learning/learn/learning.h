// Learning from edits as the application runs it: the word fixes' store, the dictations' history
// entries, the outcomes of the decisions, the field watcher, and a session thread per pasted
// dictation.
//
// Thread rules: made once at start-up and kept for the whole process (the session threads and
// the timer thread refer to it); every member may be used from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "learning/docs_reader/docs_reader.h"
#include "learning/learn/field_watch.h"
#include "learning/learn/learn_session.h"
#include "platform/platform.h"

namespace vireth::runtime {
class MainThread;
}  // namespace vireth::runtime

namespace vireth::learn {

struct LearningSetup {
  platform::Platform& platform;
  settings::SettingsStore& settings;
  dictionary::DictionaryManager& dictionary;
  events::EventBus& events;
  std::filesystem::path history_db;
  ProofSurface proof;
};

class Learning {
 public:
  explicit Learning(LearningSetup setup);

  // After a paste into another application: follows the dictation on a thread of its own.
  void start_session(std::string typed, Instant pasted_at, std::int64_t entry_id);
  // What each session runs on (made on the session's thread).
  LearnSessionServices session_services();

  // The editor switch's key presses go through the application's key simulator, sent by a task on
  // the main thread. Set once at start-up, before the first session; both must outlive this.
  void connect_keys(textops::KeySimulatorSlot& keys, runtime::MainThread& main);

  FixStore& store() { return store_; }
  docs_reader::DocsReader& docs() { return docs_; }
  LearnOutcomes& outcomes() { return *outcomes_; }
  FieldWatcher& watcher() { return watcher_; }
  DictationSaves& saves() { return saves_; }
  const std::filesystem::path& history_db() const { return history_db_; }

 private:
  settings::SettingsStore& settings_;
  platform::Platform& platform_;
  std::filesystem::path history_db_;
  DictationSaves saves_;
  FixStore store_;
  std::shared_ptr<LearnOutcomes> outcomes_;
  FieldWatcher watcher_;
  docs_reader::DocsReader docs_;
};

}  // namespace vireth::learn
