// The Write command: a spoken request to write something for the user (a reply, an e-mail, a
// message, a note, code). It settles the request, refuses harmful requests with a kind reply in
// the answer card, checks the AI editor, reads the focus, has the writer produce the text,
// pastes it into the focused field, keeps a History row of it, and ends with an outcome code.
// A text that cannot be inserted is shown in the answer card and kept in History.
//
// run_write_command blocks while the writer and the paste run; call it on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "assistant/answer_card/write_card.h"
#include "core/app/app_handle.h"
#include "assistant/command/ai_edit.h"
#include "assistant/command/insertion.h"
#include "dictation/spoken_command/result.h"
#include "assistant/write/undo.h"
#include "assistant/write/writer.h"
#include "assistant/write/write_request.h"
#include "history/history_manager/history_manager.h"
#include "platform/platform.h"
#include "core/runtime/clock.h"
#include "textops/focus.h"
#include "text/reply_context.h"
#include "textops/sent_input.h"

namespace vireth::actions {
struct EditorApp;
}
namespace vireth::runtime {
class Runtime;
}

namespace vireth::command::write {

// What the e-mail self-test reads of the Write results of a self-test run.
struct WriteSelfTestRecord {
  std::uint64_t count = 0;  // Write results recorded so far
  std::string subject;
  std::string text;
  std::string subject_status;  // of an inserted e-mail; else "none" (pasted) or "card" (not inserted)
  std::string to_status;       // of an inserted e-mail; else "unknown"
  std::string outcome;         // the outcome's name
  bool inserted = false;
  bool subject_in_body = false;
};

// The process's one record, under its own lock; any thread.
class WriteSelfTestSlot {
 public:
  // Stores the record with the running count.
  void record(WriteSelfTestRecord record);
  WriteSelfTestRecord copy() const;

 private:
  mutable std::mutex mutex_;
  WriteSelfTestRecord record_;
};
WriteSelfTestSlot& write_selftest_record();

struct WriteRequest {
  std::optional<textops::FocusTarget> focus;  // none: read at the start of the command
  std::optional<std::string> about_text;
  std::optional<std::string> reply_source;
  std::string request;
};

// What the command works with. Everything must outlive the call.
// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp;
// `rebuild_key_map` only with the main thread, the two answers of the knowledge files only with
// them; `card` keeps its defaults and `american_by_locale` is left none.
struct WriteServices {
  app::AppHandle& app;
  platform::Platform& platform;
  textops::KeySimulatorSlot& keys;
  InsertionRecords& records;
  runtime::Clock& clock;
  LastWriteInsertion& last_write = last_write_insertion();
  const history::HistoryManager* history = nullptr;  // none: no History row
  answer_card::AnswerCardHooks card;
  answer_card::WrittenEntrySlot& written_entry = answer_card::written_entry_slot();
  // The AI editor, as the voice commands' edits reach it; none: not set up.
  PrepareEditor prepare_editor;
  // The correction pass over the spoken request; the default keeps it as it is.
  std::function<std::string(const std::string&)> settle_corrections = [](const std::string& r) { return r; };
  std::chrono::milliseconds clipboard_restore_delay{1000};  // as PasteServices::restore_delay
  std::function<void()> rebuild_key_map;                    // as PasteServices::rebuild_key_map
  std::function<std::optional<std::string>()> focused_url;  // as PasteServices::focused_url
  bool self_test = false;  // the process runs a built-in self-test: the record below is kept
  WriteSelfTestSlot& selftest = write_selftest_record();
  // The Auto spelling answer; none: worked out once from the platform's locale.
  std::optional<bool> american_by_locale;
  // The knowledge packs' verified facts for the prompt, and the one verified holder of an office
  // the request names (the identity gate's `office_holder_answer`); empty: none.
  LeaderAnswerLookup leader_answer;
  std::function<std::optional<std::string>(std::string_view request, std::string_view office)> office_holder_answer;
};

// The correction pass of the running application: both settle stages over the spoken request.
std::function<std::string(const std::string&)> corrections_pass(actions::EditorApp& editor);

// The editor check: the editor the writer asks, or the outcome that stops the command (the shared
// editor check, with its self-test rule).
std::expected<ChatTarget, OutcomeCode> check_write_editor(const PrepareEditor& prepare_editor, bool self_test);

// The editor check run to its end on the runtime's workers while the calling thread waits; for
// callers outside the runtime (the self-test runners). Never call it from a runtime thread.
std::expected<ChatTarget, OutcomeCode> block_on_write_check(runtime::Runtime& runtime, PrepareEditor prepare_editor,
                                                            bool self_test);

// The editor the writer asks, or the outcome that stops the command.
std::expected<ChatTarget, OutcomeCode> write_editor(WriteServices& services);

// `text_hash`: SipHash-1-3 with zero keys over the text's bytes and one 0xFF byte.
std::uint64_t text_hash(std::string_view text);

// Whether every word of the request is a filler word (a request without words counts as one).
bool only_filler_words(std::string_view request);

// `post_open_question_notice`: posts "also_asked" (or "also_asked_unnamed") with the first open
// question of the reply context; false when the context lists none.
bool post_open_question_notice(const text::ReplyContext& context, answer_card::AnswerCardHooks& card,
                               const std::optional<std::string>& then);

// Keeps the History row of a written text; the error names why not.
std::expected<history::HistoryEntry, std::string> keep_written_row(WriteServices& services, const std::string& text,
                                                                   const std::string& request,
                                                                   const std::optional<std::string>& subject);

CommandResult run_write_command(WriteServices& services, const WriteRequest& request);

}  // namespace vireth::command::write
