// Screen reading: a spoken request that acts on the front window (summarise this page, reply to
// this, where do I click, copy the phone numbers). `read_screen` checks the settings and the
// focused app, reads the front window on a worker (`read_front_window`: accessibility first, text
// recognition of the window's picture when that gives too little), decides whether the result can
// be used, logs one line, and hands it to the handling of its kind, whose outcome Talk shows.
// `read_screen` blocks its caller; run it on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/command/ai_edit.h"
#include "assistant/ask/pipeline.h"
#include "dictation/spoken_command/result.h"
#include "assistant/command/services.h"
#include "assistant/screen/scroll.h"
#include "core/app/app_handle.h"
#include "platform/platform.h"
#include "assistant_text/extract/screen_items.h"
#include "text/screen_intent/screen_request.h"
#include "textops/focus.h"

namespace vireth::screen {

enum class ScreenRequestKind : std::uint8_t {
  reply, reply_options, summarise, explain, solve, copy, translate, where_to_click, scam_check, feedback, notes, ask,
};
std::string_view screen_request_kind_name(ScreenRequestKind kind);

struct ScreenRequest {
  std::string text;
  bool whole_page = false;
  ScreenRequestKind kind = ScreenRequestKind::ask;
  text::extract::ScreenItemKind copy = text::extract::ScreenItemKind::phone;  // with `copy`
};
// The request Talk's parse found.
ScreenRequest screen_request_of(const text::screen_intent::ScreenRequest& parsed);

// The focused app as Talk saw it with the request.
struct FocusRecord {
  std::string identity;  // application id or name
  std::int32_t pid = 0;
  bool is_private = false;  // the focused field must not be read
  bool is_this_app = false;
  std::optional<std::string> window_title;  // tells a browser's mail site from its other pages
};
FocusRecord focus_record_of(platform::Desktop& desktop, const textops::FocusTarget& focus);

enum class ScreenSource : std::uint8_t { accessibility, ocr, none };
std::string_view screen_source_name(ScreenSource source);

inline constexpr std::size_t kScreenTextLimit = 48000;
inline constexpr std::size_t kControlLimit = 200;
inline constexpr std::uint32_t kPictureSide = 1024;

struct ScreenText {
  ScreenSource source = ScreenSource::none;
  std::string text;
  std::vector<std::string> controls;
  std::optional<std::string> image;  // PNG bytes
  std::uint64_t elapsed_ms = 0;
  bool is_private = false;
  bool needs_permission = false;
  ScrollReport scroll;
};

// What the screen read reaches; every reference must outlive the reads that use it.
// Filled by `command::DesktopCommands::DesktopCommands` in src/assistant/desktop_commands/desktop_commands.cpp
// from its parts: `save_screen_answer` only with a History; `spawn_blocking` is left empty.
struct ScreenServices {
  const app::AppHandle& app;
  platform::Platform& platform;
  // The overlay's working message for a key (with a view number and limit while scrolling).
  std::function<void(const command::CommandStep&)> command_working = [](const command::CommandStep&) {};
  // Whether the clipboard took the text.
  std::function<bool(std::string_view)> write_clipboard;
  // The Ask pipeline, for the questions about the window; none ends `failed`.
  const command::ask::AskServices* ask = nullptr;
  // The Write step for a specific reply request.
  std::function<command::CommandResult(const command::WriteRequest&)> run_write;
  // The AI editor: reply suggestions and translations.
  std::function<command::AiEditServices()> ai_edit;
  // The History row of a copied item (the request and the clipboard's text).
  std::function<void(const std::string& request, const std::string& text)> save_screen_answer;
  // The runtime's blocking pool; empty runs the read on the shared runtime's (core/runtime).
  std::function<void(std::function<void()>)> spawn_blocking;
  std::function<std::string()> user_first_name = [] { return std::string(); };
};

// The control line of one control: "{kind} “{label}” — {where}".
std::string control_line(std::string_view kind, std::string_view label, const platform::ElementFrame& control,
                         const platform::ElementFrame& window);
// The position word of a control's centre relative to the window.
std::string_view position_word(const platform::ElementFrame& control, const platform::ElementFrame& window);
// A password manager's identity (exact, ASCII case-insensitive, or a listed part of it lowercased).
bool is_private_identity(std::string_view identity);
// The request names something to look at ("chart", "layout", "click", …).
bool has_visual_word(std::string_view request);

// The front window's text for one request; none when no window could be read.
std::optional<ScreenText> read_front_window(const ScreenServices& services, const ScreenRequest& request,
                                            std::optional<std::int32_t> pid, bool auto_scroll, bool show_note);

// The whole step: settings, focus, the read on a worker, the decision and the kind's handling.
command::CommandResult read_screen(const ScreenServices& services, const ScreenRequest& request,
                                   const std::optional<FocusRecord>& focus);
// The handling by request kind of a usable read.
command::CommandResult handle_screen_request(const ScreenServices& services, const ScreenRequest& request,
                                             const std::optional<FocusRecord>& focus, const ScreenText& screen);

// The translation target a request names ("translate this into French please" → "French");
// "English" when it names none.
std::string translation_target(std::string_view request);
// A reply request made only of the generic reply words asks for options.
bool is_generic_reply(std::string_view request);
// A reply suggestion framed as an e-mail: "Hi {sender}," (or "Hi,"), the suggestion without its
// own greeting, and "Best regards," with the first word of the user's name below it.
std::string email_reply(std::string_view suggestion, std::string_view sender, std::string_view user_first_name);
// The "{n}. {option}" lines, joined by blank lines.
std::string numbered_options_text(const std::vector<std::string>& options);

// Outcomes a scrolling read of two or more views turns into `screen_read` / `screen_read_moved`.
bool is_screen_success(command::OutcomeCode code);

}  // namespace vireth::screen
