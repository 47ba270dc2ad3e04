// The Talk dispatcher (see talk.h).
#include "assistant/command/talk.h"

#include <array>
#include <atomic>
#include <mutex>

#include "assistant/command/entry.h"
#include "assistant/command/user_name.h"
#include "learning/docs_reader/page_reading.h"
#include "core/logging/log.h"
#include "text/inline_commands.h"
#include "text/screen_intent/selection.h"
#include "text/talk/talk_parse.h"
#include "text/screen_intent/screen_request.h"
#include "text/utf8_chars.h"
#include "text/about/help_topics.h"
#include "text/identity/identity_side.h"
#include "audio/voice/reading_aloud.h"

namespace vireth::command {
namespace {

constexpr std::string_view kTalkLog = "vireth_app_lib::command::talk";
constexpr std::size_t kHeardLimit = 60;
constexpr std::size_t kHeardCut = 57;
constexpr std::uint8_t kCardAnswerKind = 2;

constexpr std::array<std::string_view, 8> kLastDictationPhrases = {
    "what i just wrote", "what i wrote", "what i just typed", "what i typed", "what i just said",
    "what you just typed", "what you typed", "the last thing i wrote"};

struct TalkSlots {
  std::mutex utterance_mutex;
  std::optional<TalkUtterance> utterance;
  std::mutex route_mutex;
  std::optional<CachedRoute> route;
  std::atomic<std::uint64_t> thanks{0};
};

TalkSlots& slots() {
  static TalkSlots s;
  return s;
}

CommandResult bare(OutcomeCode code) {
  CommandResult r;
  r.outcome = code;
  return r;
}

// The name with "{name}" filled in, or the text without a name.
std::string with_name(std::string_view with, std::string_view without, const std::optional<std::string>& name) {
  if (!name) return std::string(without);
  std::string out(with);
  if (const auto at = out.find("{name}"); at != std::string::npos) out.replace(at, 6, *name);
  return out;
}

// A known first name that is not blank.
std::optional<std::string> usable_name(const std::optional<std::string>& name) {
  if (!name || text::is_blank(*name)) return std::nullopt;
  return std::string(text::trim_white_space(*name));
}

std::optional<CachedRoute> take_route_cache() {
  auto& s = slots();
  std::lock_guard lock(s.route_mutex);
  return std::exchange(s.route, std::nullopt);
}

std::string_view logged_route_name(RouteKind kind) {
  if (kind == kRouteEdit || kind == kRouteWrite || kind == kRouteAsk) return route_kind_name(kind);
  return "other";
}

// Step 3: a command said inline with the Talk key, rewritten by the AI command run and pasted,
// or shown on the answer card when no field took it.
std::optional<CommandResult> run_inline_command(const CommandServices& services, CommandCapture& capture,
                                                std::string_view utterance) {
  auto found = text::apply_inline_commands(utterance);
  if (!found || !found->command || text::is_blank(*found->command)) return std::nullopt;
  if (found->edits.empty() && !found->instruction) return std::nullopt;
  restore_pasteboard_items(services.pasteboard, capture);
  answer_card::close_answer_card(services.app);
  CommandEditRequest request;
  request.text = found->text;
  request.edit_commands = found->edits;
  request.trailing_text = found->after_command;
  request.instruction = found->instruction;
  request.heard = found->command;
  auto ai = services.run_ai(request);
  bool sent = false;
  try {
    sent = services.paste_with_readback(ai.text);
  } catch (...) {
    sent = false;  // a failed paste counts as not sent
  }
  if (sent) return std::move(ai.result);
  const auto exchange = answer_card::show_answer_card(services.app, request.heard.value_or(""));
  answer_card::finish_answer(services.app, exchange, ai.text, kCardAnswerKind);
  return bare(outcome::kWriteNoField);
}

// Dictation or unclear while a command session is active: the card shows "not_heard".
CommandResult tell_card_not_heard(const CommandServices& services, CommandCapture& capture) {
  restore_pasteboard_items(services.pasteboard, capture);
  bool was_minimised = false;
  {
    auto& slot = answer_card::card_slot();
    std::lock_guard lock(slot.mutex);
    if (answer_card::card_is_live(slot.card)) {
      auto& r = *slot.card;
      r.inline_notice = "not_heard";
      r.state_since = services.clock.now();
      was_minimised = r.state == answer_card::CardState::minimised;
      if (was_minimised) r.state = answer_card::CardState::open;
      answer_card::update_answer_card(services.app, r);
    }
  }
  if (was_minimised)
    (void)services.app.emit_to("main", "answer-card-state", answer_card::card_state_payload("open", std::nullopt, std::nullopt));
  return bare(outcome::kAnswered);
}

CommandResult not_heard(std::string_view utterance, std::optional<std::string> guess) {
  auto r = bare(outcome::kNotHeard);
  r.heard = heard_text(utterance);
  if (guess && !guess->empty()) r.guess = std::move(guess);
  return r;
}

CommandResult small_talk(const CommandServices& services, std::uint8_t sub_kind, std::string_view heard) {
  const auto name = usable_name(user_first_name(services.settings()));
  std::string reply;
  if (sub_kind == 0) {
    reply = thanks_reply(name, slots().thanks.fetch_add(1));
  } else if (sub_kind <= 2) {
    reply = small_talk_reply(sub_kind, name);
  } else {
    const auto code = services.run_ask(AskRequest{std::string(heard), std::nullopt, 0}).outcome;
    if (code != outcome::kEditorNotSetUp && code != outcome::kEditorTooSlow) return bare(code);
    reply = small_talk_reply(3, name);
  }
  auto r = bare(outcome::kSmallTalk);
  r.name = name;
  r.reply = std::move(reply);
  return r;
}

CommandResult ask(const CommandServices& services, CommandCapture& capture, const std::optional<std::string>& selected,
                  const std::string& question) {
  const auto source = highlight_source(capture.start_selection);
  restore_pasteboard_items(services.pasteboard, capture);
  std::optional<answer_card::AskHighlight> highlight;
  if (auto picked = pick_highlight(selected, question))
    highlight = answer_card::AskHighlight{std::move(*picked), answer_card::HighlightSource::Selection};
  if (selected)
    VIRETH_INFO(kTalkLog, "Ask: a highlight was read ({}); {}", source.value_or(""),
                highlight ? "the question is about it" : "the question is not about it: left out");
  if (!highlight && refers_to_last_dictation(question)) {
    if (auto last = services.records.current_last_insertion())
      highlight = answer_card::AskHighlight{last->text, answer_card::HighlightSource::LastDictation};
  }
  AskRequest request{question, std::nullopt, 0};
  if (highlight) {
    request.about_text = std::move(highlight->text);
    request.source = highlight->source == answer_card::HighlightSource::LastDictation ? 1 : 0;
  }
  return services.run_ask(request);
}

}  // namespace

std::string heard_text(std::string_view text) {
  const std::string_view trimmed = text::trim_white_space(text);
  std::size_t chars = 0, cut = 0;
  for (std::size_t i = 0; i < trimmed.size(); i += text::decode_char(trimmed, i).len) {
    if (chars == kHeardCut) cut = i;
    ++chars;
  }
  if (chars <= kHeardLimit) return std::string(trimmed);
  return std::string(trimmed.substr(0, cut)) + "\u2026";
}

std::string small_talk_reply(std::uint8_t sub_kind, const std::optional<std::string>& name) {
  switch (sub_kind) {
    case 0: return with_name("Anytime, {name}.", "Anytime.", name);
    case 1: return "Doing well, thanks for asking. Ready when you are.";
    case 2: return with_name("Hello, {name}. What shall we write?", "Hello! What shall we write?", name);
    default: return "Glad it helped.";
  }
}

std::string thanks_reply(const std::optional<std::string>& name, std::uint64_t counter) {
  switch (counter % 3) {
    case 0: return small_talk_reply(0, name);
    case 1: return "Happy to help.";
    default: return "Glad it helped.";
  }
}

bool refers_to_last_dictation(std::string_view text) {
  const std::string lowered = text::lowercase_full(text);
  for (const auto phrase : kLastDictationPhrases)
    if (lowered.find(phrase) != std::string::npos) return true;
  return false;
}

std::optional<std::string> read_aloud_text(const CommandServices& services, const std::optional<std::string>& selected) {
  if (selected) return selected;
  if (auto last = services.records.current_last_insertion()) return last->text;
  return std::nullopt;
}

void stop_speaking() {
  voice::stop_reading_aloud();
}

std::optional<std::string> highlight_source(const std::optional<textops::SelectionRead>& selection) {
  using Kind = textops::SelectionRead::Kind;
  if (!selection || (selection->kind != Kind::Text && selection->kind != Kind::Refused)) return std::nullopt;
  if (selection->kind == Kind::Refused) return "none";
  return selection->via_copy ? "Clipboard" : "Accessibility";
}

std::optional<std::string> pick_highlight(const std::optional<std::string>& selected, std::string_view question) {
  if (selected && text::screen_intent::refers_to_selection(question)) return selected;
  return std::nullopt;
}

textops::FocusTarget write_focus(const std::optional<textops::FocusTarget>& start, const std::optional<textops::FocusTarget>& now) {
  if (start) return *start;
  return now.value_or(textops::FocusTarget{});
}

void put_route_cache(CachedRoute cached) {
  auto& s = slots();
  std::lock_guard lock(s.route_mutex);
  s.route = std::move(cached);
}

std::optional<TalkUtterance> last_talk_utterance() {
  auto& s = slots();
  std::lock_guard lock(s.utterance_mutex);
  return s.utterance;
}

CommandResult run_talk(const CommandServices& services, CommandCapture capture, std::string_view utterance,
                       std::uint8_t kind) {
  const std::string trimmed(text::trim_white_space(utterance));
  if (trimmed.empty()) {
    restore_pasteboard_items(services.pasteboard, capture);
    return bare(outcome::kEmpty);
  }
  {
    auto& s = slots();
    std::lock_guard lock(s.utterance_mutex);
    s.utterance = TalkUtterance{trimmed, services.clock.now()};
  }
  if (kind == kTalkTalkKey) {
    if (auto done = run_inline_command(services, capture, trimmed)) return std::move(*done);
  }

  std::optional<std::string> selected;
  if (const auto& sel = capture.start_selection; sel && sel->kind == textops::SelectionRead::Kind::Text && !text::is_blank(sel->text))
    selected = sel->text;
  std::optional<textops::FocusTarget> focus_now;
  if (!capture.start_focus && services.desktop) focus_now = textops::get_focused_element_role(*services.desktop);
  const auto& focus = capture.start_focus ? capture.start_focus : focus_now;
  const std::uint32_t flags = command_context_flags(services, selected.has_value(), focus);
  const bool plain_field = (flags >> 24) & 1;

  std::optional<RoutedUtterance> routed;
  if (auto cached = take_route_cache()) {
    const auto now = services.clock.now();
    const bool fresh = now <= cached->at || now - cached->at < kRouteCacheLifetime;
    if (cached->utterance == trimmed && cached->text_selected == selected.has_value() &&
        cached->plain_field == plain_field && fresh)
      routed = std::move(cached->routed);
  }
  if (!routed) {
    auto found = route_utterance(services, trimmed, flags);
    found.route = text::talk::match_known_edit_phrase(std::move(found.route), found.heard);
    routed = std::move(found);
  }
  const Route& route = routed->route;
  const std::string& heard = routed->heard;
  VIRETH_INFO(kTalkLog, "Talk: {} (field {}, card {})", logged_route_name(route.kind), (flags >> 24) & 1,
              (flags >> 16) & 1);

  if (route.kind != kRouteWrite && !text::about::is_spoken_edit_command(trimmed) && text::identity::mentions_product_or_maker(trimmed)) {
    restore_pasteboard_items(services.pasteboard, capture);
    VIRETH_INFO(kTalkLog, "Talk: a question about Vireth itself; answered from its facts");
    return services.run_ask(AskRequest{trimmed, std::nullopt, 0});
  }
  if (auto screen = text::screen_intent::parse_screen_request(heard, selected.has_value(), static_cast<std::uint8_t>(route.kind),
                                                               command_mode_active())) {
    restore_pasteboard_items(services.pasteboard, capture);
    if (!services.read_screen) return bare(outcome::kScreenNothing);
    return services.read_screen(*screen, focus);
  }

  switch (route.kind) {
    case kRouteEdit:
      answer_card::close_answer_card(services.app);
      return services.run_plan(CommandRunRequest{std::move(capture), route.edit, heard, kind});
    case kRouteWrite: {
      const auto start = restore_pasteboard_items(services.pasteboard, capture);
      return services.run_write(WriteRequest{write_focus(start, focus_now), selected, route.text});
    }
    case kRouteAsk: return ask(services, capture, selected, route.text);
    case kRouteSmallTalk:
      restore_pasteboard_items(services.pasteboard, capture);
      return small_talk(services, static_cast<std::uint8_t>(route.small_talk), heard);
    case kRouteDictation:
    case kRouteUnclear: {
      if (command_mode_active()) return tell_card_not_heard(services, capture);
      restore_pasteboard_items(services.pasteboard, capture);
      return not_heard(trimmed, route.kind == kRouteDictation ? text::talk::nearest_known_edit_phrase(heard) : route.phrasing);
    }
    case kRouteReadAloud: {
      const auto aloud = read_aloud_text(services, selected);
      restore_pasteboard_items(services.pasteboard, capture);
      if (!aloud) return bare(outcome::kHighlightFirst);
      return bare(services.start_read_aloud(*aloud) ? outcome::kReadingAloud : outcome::kVoiceUnavailable);
    }
    case kRouteBringBack:
      restore_pasteboard_items(services.pasteboard, capture);
      return bare(answer_card::answer_card_open_task(services.app) ? outcome::kAnswerBack : outcome::kNoAnswer);
    default:
      restore_pasteboard_items(services.pasteboard, capture);
      stop_speaking();
      if (auto& page = docs_reader::page_reading_state(); page.active.load(std::memory_order_acquire))
        page.stop_requested.store(true, std::memory_order_release);
      return bare(outcome::kVoiceStopped);
  }
}

void reset_talk_state() {
  auto& s = slots();
  {
    std::lock_guard lock(s.utterance_mutex);
    s.utterance.reset();
  }
  {
    std::lock_guard lock(s.route_mutex);
    s.route.reset();
  }
  s.thanks.store(0);
}

}  // namespace vireth::command
