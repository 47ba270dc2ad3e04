// The learn session of one pasted dictation: after a moment for the target application to show
// the text, the text is looked for in the focused field and the field handed to the watcher;
// a web document editor whose reading was just switched on is given 12 s, and a document whose
// text shows late up to 45 s, polled once a second while the user stays on the page.
//
// Thread rules: a session blocks its own thread (never the main thread or a task worker); it
// meets other sessions only in the watcher.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "learning/docs_reader/docs_reader.h"
#include "learning/learn/field_watch.h"
#include "core/settings/store.h"

namespace vireth::learn {

struct LearnSessionRequest {
  std::string typed_text;
  Instant pasted_at{};
  std::int64_t entry_id = 0;
};

// Filled by `learn::Learning::session_services` in src/learning/learn/learning.cpp, on each
// session's thread.
struct LearnSessionServices {
  platform::Desktop& desktop;
  runtime::Clock& clock;
  settings::SettingsStore& settings;
  FieldWatcher& watcher;
  docs_reader::DocsReader& docs;
  std::shared_ptr<LearnHost> host;
};

void start_learn_session(LearnSessionServices& s, const LearnSessionRequest& request);

// True when the text turned up and the watch started; gives up after 45 s, when learning is
// switched off, or when the front application or the page address changes.
bool wait_for_late_text(LearnSessionServices& s, const std::string& typed, const LearnContext& context,
                        std::optional<std::uint64_t> paste_fingerprint);

// Nothing when the field is now watched or learning is off; else the watcher's reason.
std::optional<std::string> start_watch_if_enabled(LearnSessionServices& s, text_range::TypedTextRange range,
                                                  const std::string& typed, const LearnContext& context);

}  // namespace vireth::learn
