// The answer card: the floating card that shows the answer to a question, keeps the earlier turns
// of the same conversation and offers actions on the answer. Its whole state is one process-wide
// record in one slot under one lock; every change to it is made under that lock and then pushed
// to the card's page by `update_answer_card` (events are sent while the lock is held; the event
// sinks only queue, so none of them comes back into the lock).
//
// Lock order: the card lock first; under it the locks of `last_other_app`, the pending answer
// context, the answer log and the search queries, never the other way round. The flags are
// atomics read and written without the lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/app_handle.h"
#include "core/json_wire/wire.h"
#include "core/runtime/clock.h"
#include "history/history_manager/records.h"
#include "platform/panels.h"
#include "textops/focus.h"

namespace vireth::answer_card {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::answer_card";
inline constexpr std::string_view kCardLabel = "answer_card";
inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::size_t kMaxThreadTurns = 30;

enum class CardState : std::uint8_t { closed = 0, open = 1, minimised = 2, discarded = 3 };
std::string_view card_state_name(CardState state);

struct CardTurn {
  std::string question;
  std::string answer;
  std::uint64_t id = 0;
  bool operator==(const CardTurn&) const = default;
};

struct CardNotice {
  enum class Kind : std::uint8_t { translation_not_ready, screen_permission, screen_private };
  Kind kind = Kind::screen_permission;
  std::string language;  // translation_not_ready only
  std::string text;      // translation_not_ready only; never sent to the page
  bool operator==(const CardNotice&) const = default;
};
std::string_view notice_kind_name(CardNotice::Kind kind);

enum class CardNote : std::uint8_t { check_facts = 0, no_internet = 1 };

// Knowledge passages found for a question, with their date (year-month-day).
struct Passage {
  std::string title;
  std::string text;
  double score = 0;
  bool operator==(const Passage&) const = default;
};
struct PassageSet {
  std::vector<Passage> passages;
  std::string date;
  bool operator==(const PassageSet&) const = default;
};

// What the Ask pipeline learned about the current question before its answer arrives.
struct AnswerContext {
  std::optional<std::string> lead;
  std::optional<std::string> previous_answer;
  std::optional<PassageSet> passages;
  std::optional<std::string> question;
  std::optional<std::string> hint;
  bool dated = false;
  bool web_search = false;
  bool operator==(const AnswerContext&) const = default;
};

// Where the text a question is about came from (the Ask pipeline's input, kept with the card).
enum class HighlightSource : std::uint8_t { Selection, LastDictation };
struct AskHighlight {
  std::string text;
  HighlightSource source = HighlightSource::Selection;
  bool operator==(const AskHighlight&) const = default;
};

using Instant = runtime::Clock::time_point;

struct AnswerCard {
  std::optional<std::int64_t> history_id;
  std::vector<CardTurn> thread;
  std::string question;
  std::string answer;
  std::uint64_t answer_id = 0;
  std::vector<std::string> options;
  std::string title;
  std::vector<std::string> chips;
  std::vector<std::string> translate_to;
  std::optional<std::string> hint;
  std::optional<std::string> lookup;
  std::optional<std::string> inline_notice;
  std::optional<std::string> subject;
  std::optional<std::string> replace;
  std::optional<textops::FrontApp> target_app;
  AnswerContext context;
  std::optional<std::string> kind;
  std::optional<CardNotice> notice;
  Instant state_since{};
  std::optional<Instant> discarded_at;
  std::uint64_t id = 0;
  std::optional<std::string> source;
  bool done = false;
  bool searchable = false;
  bool searchable_decided = false;
  // The answer was marked as coming from the screen (its History row says so).
  bool screen_marked = false;
  bool from_screen = false;
  std::optional<CardNote> note;
  CardState state = CardState::open;
  std::optional<AskHighlight> highlight;
};

// The one slot: no card when empty.
struct CardSlot {
  std::mutex mutex;
  std::optional<AnswerCard> card;  // guarded by mutex
};
CardSlot& card_slot();

// A value under its own lock.
template <class T>
struct Guarded {
  mutable std::mutex mutex;
  std::optional<T> value;
  std::optional<T> get() const {
    std::lock_guard lock(mutex);
    return value;
  }
  void set(std::optional<T> v) {
    std::lock_guard lock(mutex);
    value = std::move(v);
  }
  std::optional<T> take() {
    std::lock_guard lock(mutex);
    auto v = std::move(value);
    value.reset();
    return v;
  }
};

// The card's process-wide values besides the record.
struct CardShared {
  std::atomic<std::uint64_t> next_request_id{1};
  std::atomic<bool> card_keys_taken{false};
  std::atomic<bool> pointer_in_card{false};
  std::atomic<bool> card_typing{false};
  std::atomic<bool> card_in_ask_page{false};
  // The Ask page's microphone was pressed: the next utterance goes to the page's field.
  std::atomic<bool> ask_page_mic{false};
  // A chip's answer is being produced (the chip command alone reads and writes it).
  std::atomic<bool> chip_in_flight{false};
  std::atomic<bool> card_watcher_running{false};
  std::atomic<bool> voice_warmed{false};
  std::atomic<bool> identity_asked{false};
  std::atomic<bool> context_names_maker{false};
  Guarded<textops::FrontApp> last_other_app;
  Guarded<AnswerContext> pending_answer_context;
  Guarded<std::pair<std::string, Instant>> last_heard_question;
  Guarded<textops::FrontApp> typing_return_app;
  Guarded<Instant> last_keys_back_at;
  Guarded<Instant> last_pointer_at;
  Guarded<platform::Point> saved_pill_position;
};
CardShared& card_shared();

// What the card reaches of the rest of the application; set once at start-up (tests set their
// own). Every hook may be called from any thread. Filled by `start_answer_card`,
// `add_voice_command_services` and `start_voice` in src/shell/program/command_surface.cpp, the
// History hooks by `use_history` (history_link.cpp) from there.
struct CardHost {
  // The application, for callers that have none at hand (the Write command's card hooks).
  const app::AppHandle* app = nullptr;
  // The process runs a built-in self-test: the card's chips may be answered by the canned
  // responder (card_chips.h). Set at start-up.
  bool self_test = false;
  platform::Panels* panels = nullptr;
  runtime::Clock* clock = &runtime::steady_clock();
  std::function<std::optional<textops::FrontApp>()> frontmost_app = [] { return std::nullopt; };
  std::function<bool(const textops::FrontApp&)> is_this_app = [](const textops::FrontApp&) { return false; };
  std::function<void(std::int32_t pid)> activate_app_by_pid = [](std::int32_t) {};
  // Runs a step on the main thread and waits at most `wait` for it; false when it did not run in time.
  std::function<bool(std::function<void()> step, std::chrono::milliseconds wait)> run_on_main =
      [](std::function<void()> step, std::chrono::milliseconds) {
        step();
        return true;
      };
  std::function<bool()> on_main_thread = [] { return true; };
  // Gives the card panel the keyboard, or takes it away (main thread).
  std::function<void(bool key)> set_card_key_window = [](bool) {};
  // Switches the capture of the card's Return and copy keys; empty until start-up sets it.
  std::function<void(bool on)> card_keys_hook;
  std::function<void()> release_cancel_shortcut = [] {};
  // Fires the transcription coordinator's pending finish signal: the dictation that asked ends
  // once its card is up.
  std::function<void()> fire_pending_signal = [] {};
  std::function<bool()> ai_request_in_flight = [] { return false; };
  // Stops the read-aloud utterance that belongs to a request, when one is being read.
  std::function<void(std::uint64_t request)> stop_reading_for = [](std::uint64_t) {};
  // Loads the read-aloud voice's lexicon ahead on a thread of its own; the first card while no
  // recording runs calls it, once per process.
  std::function<void()> warm_voice = [] {};
  // Reads a text aloud with no card answer as its owner (History's Listen); true when the reading
  // started, false when no voice could start.
  std::function<bool(const app::AppHandle& app, const std::string& text)> read_aloud =
      [](const app::AppHandle&, const std::string&) { return false; };
  // Keeps the card's conversation in its one History row; the row's id, or none when it was not
  // kept (the History side logs why).
  std::function<std::optional<std::int64_t>(const AnswerCard& card)> keep_in_history =
      [](const AnswerCard&) { return std::nullopt; };
  // The newest answer row of History; none without one or without History.
  std::function<std::optional<history::HistoryEntry>()> newest_answer_row = [] { return std::nullopt; };
  // One History row by its id; none when there is no such row or no History.
  std::function<std::optional<history::HistoryEntry>(std::int64_t id)> history_row =
      [](std::int64_t) { return std::nullopt; };
  // Hands an address to the desktop's default handler; true when it took it.
  std::function<bool(const std::string& url)> open_url = [](const std::string&) { return false; };
  // The focused element of the front application; none when there is none.
  std::function<std::optional<textops::FocusTarget>()> focused_element = [] { return std::nullopt; };
  // The text as a dictation's paste would join it to what stands before the caret of the focused
  // field (a space before it after a word, none after a space or at the start); unchanged until
  // start-up sets it.
  std::function<std::string(const std::string& text)> join_at_caret = [](const std::string& text) { return text; };
  // The voice commands' paste with read-back into the application in front; true when it went in.
  std::function<bool(const std::string& text)> paste_with_readback = [](const std::string&) { return false; };
  // The mail compose path: the body and subject into the compose window in front; the outcome
  // index (0 "added" ... 8 "paste_failed") when it succeeded, none when it failed.
  std::function<std::optional<std::uint8_t>(const std::string& body, const std::string& subject)> compose_into_mail =
      [](const std::string&, const std::string&) { return std::nullopt; };
  // Plain text, and an HTML flavour when given, onto the pasteboard (not transient); true when written.
  std::function<bool(const std::string& text, const std::optional<std::string>& html)> copy_to_pasteboard =
      [](const std::string&, const std::optional<std::string>&) { return false; };
  // Hides this application's windows, so the application the user was in comes to the front.
  std::function<bool()> hide_this_app = [] { return false; };
  // Starts a detached thread for the card's timers and page re-sends. Start-up sets it; until
  // then (and in tests that do not set it) no thread is started, so none can outlive the
  // application handle it was given.
  std::function<void(std::function<void()> body)> spawn = [](std::function<void()>) {};
  // Ask: the question asked in the card's conversation (no other request fields), awaited; the
  // outcome's name. Empty until start-up sets it: "failed".
  std::function<std::string(const std::string& question)> ask = [](const std::string&) { return std::string("failed"); };
  // The text run as a spoken instruction to the assistant (the Talk dispatcher, the card's
  // conversation), awaited; the outcome's name.
  std::function<std::string(const std::string& text)> run_spoken = [](const std::string&) {
    return std::string("failed");
  };
  // Presses the Talk binding for `source` ("ask_page", "answer_card"); without a transcription
  // coordinator it only warns.
  std::function<void(std::string_view source)> press_talk = [](std::string_view) {};
  // Starts the standalone query task for a follow-up's web search (the AI editor rewrites the
  // question with the conversation's last turns and remembers the query); it must not block.
  // Empty: the question's local query is remembered at once.
  std::function<void(std::uint64_t request, std::string question, std::vector<CardTurn> thread)> start_search_query;
  // The Write command's hash of a reply text, through which the card's History row takes over
  // a reply Write kept a moment ago; none: no take-over.
  std::uint64_t (*reply_hash)(std::string_view) = nullptr;
};
CardHost& card_host();

// The JSON forms the card's page receives (keys in the page's order).
wire::OrderedJson card_state_payload(std::string_view state, const std::optional<std::string>& title,
                                     const std::optional<std::string_view>& hint);
wire::OrderedJson build_card_update(const AnswerCard& card);
// Every request id that belongs to the card, ascending without duplicates.
std::vector<std::uint64_t> card_request_ids(const AnswerCard& card);

// The caller holds the card lock and the slot holds a card.
void update_answer_card(const app::AppHandle& app, const AnswerCard& card);
void emit_to_card_windows(const app::AppHandle& app, std::string_view state, const std::optional<std::string>& title,
                          std::optional<std::string_view> hint);

// Titles.
std::string card_title_for(std::string_view question);

// Opening, minimising and closing.
std::uint64_t show_answer_card(const app::AppHandle& app, std::string_view question);
void show_notice_card(const app::AppHandle& app, CardNotice notice);
bool minimise_answer_card(const app::AppHandle& app);
void close_answer_card(const app::AppHandle& app);
// Esc and the general cancel: closes a card that is open or minimised, ending the AI request in
// flight with it; else ends the AI request in flight. True when it stopped something.
bool cancel_assistant_output(const app::AppHandle& app);
// The card's state is open or minimised.
bool card_is_live(const std::optional<AnswerCard>& card);
// Under the card lock, when a card exists, its `state_since` becomes now.
void touch_card();

// The window.
enum class CardForm { open, pill };
inline constexpr double kCardWidth = 420, kCardHeight = 500, kPillWidth = 240, kPillHeight = 52;
std::optional<platform::Screen> monitor_under_cursor(const platform::Panels& panels);
std::optional<platform::Point> card_window_position(const platform::Panels& panels, settings::OverlayPosition at);
std::optional<platform::Point> pill_position(const platform::Panels& panels, settings::OverlayPosition at, double w,
                                             double h);
void create_answer_card_panel(const app::AppHandle& app);
void prevent_panel_activation(std::string_view label);
void show_card_window(const app::AppHandle& app, CardForm form);
// Runs `body` off the calling thread through the host's `spawn`; nothing runs while it is unset.
void spawn_card_thread(std::function<void()> body);

// The keyboard and the watcher.
void end_card_typing(const app::AppHandle& app);
// Clears `card_keys_taken`; when it was set, the keys hook and answer-card-keys false follow once.
void give_keys_back(const app::AppHandle& app);
void ensure_card_watcher(const app::AppHandle& app);
// One pass of the watcher after its sleep; false when the watcher ends.
bool card_watch_step(const app::AppHandle& app);

// Finishing an answer.
inline constexpr std::uint8_t kNoNote = 2;
void finish_answer(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> answer,
                   std::uint8_t note);
void set_card_answer(AnswerCard& card, std::string text);  // card lock held
// While capturing is on, every answer text the card sets is also appended to a list of its own
// (under its own lock), so a self-test can see each text the card showed on the way to an answer.
// On starts an empty list; off drops it.
void capture_card_answers(bool on);
// The texts captured so far, oldest first, leaving an empty list in their place; empty when off.
std::vector<std::string> take_captured_answers();
// The answers of the card's conversation, oldest first, ending with the current answer once it is
// final; empty when the card is neither open nor minimised or holds no question.
std::vector<std::string> answer_card_context();
// The answer unchanged, unless one of the questions is about the assistant itself: then the
// fixed answers for what they ask.
std::string identity_answer(std::string text, std::span<const std::string> questions);
std::string identity_gate(std::string_view question, std::string_view text);
std::string history_text_for_reuse(const history::HistoryEntry& entry);
void remember_search_query(std::uint64_t request, std::string_view text);
std::optional<std::string> search_query_for(std::uint64_t request);
void set_card_hint(const app::AppHandle& app, std::uint64_t request, std::string_view text);
// Settles the source label and the search offer of the answer the card shows for `request` (open
// or minimised; otherwise nothing, not even an event): the label (none clears it); unless
// `keep_flags`, no web search and the choice made. A "screen" label marks the answer as the
// screen's once, and a finished answer's History row is written again after the lock is let go.
void update_card_state(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> source,
                       bool keep_flags);

// Declines and corrections.
std::string handle_decline_or_correction(const AnswerContext& context, std::string_view answer);
std::string lines_without_double_check(std::string_view text);

// Inserting the answer. Outcome codes: 0 "no_target", 1 "not_back", 2 "no_field", 3
// "keys_blocked", 4 "paste_failed", 5 "gone"; 6 the target is in front.
inline constexpr std::uint8_t kTargetInFront = 6;
std::string_view insert_code_name(std::uint8_t code);
std::optional<std::string> card_answer_for(std::uint64_t request);
std::optional<std::string> card_subject_for(std::uint64_t request);
std::optional<std::int32_t> front_app_pid();
std::uint8_t bring_target_back();
bool give_keys_to_target(std::int32_t pid);
std::uint8_t insert_failure_code(const app::AppHandle& app);
bool insert_answer(const app::AppHandle& app, std::uint64_t request, std::optional<std::string> text);
void emit_key_result(const app::AppHandle& app, std::string_view action, bool ok);
// A press of the card's copy ("copy") or insert ("insert") key while the card holds the keys and
// the pointer, on the key handler's own thread (the insert waits 80 ms first); tells the card
// page how it went.
void card_key_action(const app::AppHandle& app, std::string_view word);
// The History page's "Insert at cursor": hides this application and pastes the row's text into
// the application that comes to the front.
bool insert_history_text(const app::AppHandle& app, const std::string& text, const std::optional<std::string>& subject);

// The pointer over the card (the page reports enter, leave and clicks).
void answer_card_pointer(const app::AppHandle& app, bool inside, bool clicked);

// Reopening.
bool bring_back_card(const app::AppHandle& app);
bool open_card_from_history(const app::AppHandle& app, const history::HistoryEntry& entry);
void show_last_answer(const app::AppHandle& app);

}  // namespace vireth::answer_card
