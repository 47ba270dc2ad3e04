// The paste of a dictation: the main-thread job that checks the dictation still owns the session,
// joins the text to what stands before the caret, pastes it plain or rich, and does the follow-up
// work (insertion records, learning, the checklist, the notice, the tray, the completion signal).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dictation/clipboard/output_app.h"
#include "textops/caret_context.h"

namespace vireth::clipboard {

// The first run's "Try it right now" dictation: shown, not pasted. Dropped undelivered, it still
// reports a result with every text absent.
class FirstRunTry {
 public:
  FirstRunTry(OutputApp& app, std::optional<std::string> raw, std::optional<std::string> edited,
              std::optional<std::string> edited_mode, bool timed_variant, std::uint64_t duration_ms)
      : app_(&app), raw(std::move(raw)), edited(std::move(edited)), edited_mode(std::move(edited_mode)),
        timed_variant(timed_variant), duration_ms(duration_ms) {}
  FirstRunTry(FirstRunTry&& o) noexcept;
  FirstRunTry& operator=(FirstRunTry&&) = delete;
  ~FirstRunTry();

  void deliver();

 private:
  OutputApp* app_;

 public:
  std::optional<std::string> raw, edited, edited_mode;
  bool timed_variant = false;
  std::uint64_t duration_ms = 0;
  bool delivered = false;
};

// Receives the elapsed time once, or nothing when the session moved on.
using CompletionSender = std::function<void(std::optional<std::chrono::nanoseconds>)>;

struct PasteJob {
  std::optional<std::uint64_t> caret_session;
  std::optional<std::uint64_t> learn_entry;
  OutputApp* app = nullptr;
  std::optional<std::string> overlay_result;
  std::optional<FirstRunTry> first_run_try;
  std::string text;
  std::string insertion_text;
  std::optional<std::string> html;
  std::optional<std::string> target_text;
  std::chrono::steady_clock::time_point reference_instant;
  std::chrono::steady_clock::time_point log_instant;
  std::shared_ptr<std::atomic<std::uint64_t>> session_counter;
  CompletionSender completion;
  std::uint64_t session = 0;
  std::uint64_t overlay_session = 0;
  bool keep_as_is = false;
  bool no_trailing_space = false;
  bool editor_hint = false;
  bool ask_hint = false;
  std::string notice;  // empty: no notice
};

void paste_and_record(PasteJob job);

// The text as it joins what stands before the caret: with a space after a word or a sentence,
// on a line of its own when it is a list or when the caret's line is one (`after_list_line`).
std::string join_to_caret_context(std::string_view text, textops::CaretChar before, textops::CaretChar before2,
                                  bool keep_as_is, bool no_trailing_space, bool after_list_line = false);

// The caret context of a paste: the stop's reading when it read the field; when it could not
// (an application that shows no text to accessibility), the end of the text that
// `just_inserted` gives, which the caret stands right after (its last line tells whether the
// caret is on a list line); else the reading as it is.
textops::CaretContext caret_context_or_insertion(textops::CaretContext read,
                                                 const std::function<std::optional<std::string>()>& just_inserted);

// The PASTE_ERROR_KINDS entry an error text starts with, or "other".
std::string_view paste_error_kind(std::string_view message);
// Whether the error text is a typing tool's own (its kind names the tool or "Typing tool"): such a
// failure is passed on as it stands, so that its kind still names the tool.
bool is_typing_tool_failure(std::string_view message);

}  // namespace vireth::clipboard
