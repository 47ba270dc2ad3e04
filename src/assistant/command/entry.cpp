// Spoken command entry (see entry.h).
#include "assistant/command/entry.h"

#include <system_error>

#include "assistant/answer_card/card_record.h"
#include "assistant/command/talk.h"
#include "core/logging/log.h"
#include "text/edit_command.h"
#include "text/dictation_commands.h"
#include "text/talk/edit_matcher.h"
#include "text/talk/fixed_phrasings.h"
#include "text/talk/word_helpers.h"

namespace vireth::command {
namespace {

constexpr std::string_view kEntryLog = "vireth_app_lib::command";

std::uint64_t elapsed_ms(runtime::Clock& clock, Instant start) {
  const auto now = clock.now();
  if (now < start) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

// The Ask page's microphone was pressed while it is open: the utterance is the page's.
bool handed_to_ask_page(const CommandServices& services, std::string_view utterance) {
  auto& flags = answer_card::ask_page_flags();
  const bool listening = flags.listening.exchange(false);
  if (listening && flags.open.load(std::memory_order_acquire)) {
    (void)services.app.emit_to("main", "ask-page-heard", std::string(utterance));
    return true;
  }
  if (flags.open.load(std::memory_order_acquire)) {
    const auto main = services.main_window();
    if (!main || !main->visible || !main->focused) {
      answer_card::close_answer_card(services.app);
      flags.open.store(false, std::memory_order_release);
    }
  }
  return false;
}

// Words taken as one free-form instruction for the AI editor (no edit the catalogue lists).
bool free_form_instruction(const ParsedCommand& parsed) {
  const auto* steps = std::get_if<text::RecognitionSteps>(&parsed);
  return steps && steps->steps.size() == 1 && std::holds_alternative<text::InstructionStep>(steps->steps.front()) &&
         std::holds_alternative<text::KindUnlisted>(text::edit_command_from_label(steps->steps.front()));
}

// A free-form instruction that needed the AI editor where there is none, whose words lie next to
// a command Vireth runs itself ("make it gold" for "make it bold"): what was heard is shown with
// that command, as Talk shows it, in place of a request to set up the AI editor.
// The words' own verdict gives the phrasing when it finds them unclear; words it reads as an
// instruction ("make it ball") are compared by sound with the fixed phrasings, of which only a
// formatting one counts: the other phrasings are the AI editor's too.
std::optional<std::string> nearest_command(std::string_view utterance) {
  auto verdict = text::talk::match_edit_command(utterance, false, true);
  if (verdict.kind == text::talk::TalkKind::unclear) {
    if (verdict.phrasing && !verdict.phrasing->empty()) return std::move(verdict.phrasing);
    return std::nullopt;
  }
  auto near = text::talk::nearest_fixed_phrasing(utterance);
  if (near && text::talk::formatting_request(text::talk::talk_words(*near))) return near;
  return std::nullopt;
}

void say_nearest_command(CommandResult& result, std::string_view utterance, std::uint8_t kind) {
  if (result.outcome != outcome::kEditorNotSetUp && result.outcome != outcome::kEditorTooSlow) return;
  auto phrasing = nearest_command(utterance);
  if (!phrasing) return;
  VIRETH_INFO(kEntryLog, "Command: heard as an instruction for the AI editor, which is not set up; nearest command \"{}\"",
              *phrasing);
  result.outcome = outcome::kNotHeard;
  result.heard = heard_text(utterance);
  result.guess = std::move(phrasing);
  result.inline_ = kind >= kDictationScratch;
}

}  // namespace

std::uint32_t command_context_flags(const CommandServices& services, bool text_selected,
                                    const std::optional<textops::FocusTarget>& focus) {
  const auto kind = services.desktop && focus ? textops::field_context(*services.desktop, focus) : textops::FieldKind::Unread;
  const bool current = services.records.current_last_insertion().has_value();
  const bool session = command_mode_active();
  return static_cast<std::uint32_t>(text_selected) | static_cast<std::uint32_t>(current) << 8 |
         static_cast<std::uint32_t>(session) << 16 | static_cast<std::uint32_t>(kind == textops::FieldKind::Field) << 24;
}

bool command_mode_active() {
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  return answer_card::card_is_live(slot.card);
}

CommandResult run_spoken_command(const CommandServices& services, std::optional<CommandCapture> capture,
                                 std::string_view utterance, std::uint8_t kind) {
  const auto start = services.clock.now();
  if (is_talk_kind(kind)) {
    if (handed_to_ask_page(services, utterance)) {
      CommandResult answered;
      answered.outcome = outcome::kAnswered;
      return answered;
    }
    services.register_cancel_shortcut();
    auto result = run_talk(services, capture.value_or(CommandCapture{}), utterance, kind);
    if (!command_mode_active()) services.unregister_cancel_shortcut();
    VIRETH_INFO(kEntryLog, "Command: {} -> {} in {} ms", spoken_kind_label(kind), command_outcome_name(result.outcome),
                elapsed_ms(services.clock, start));
    return result;
  }
  answer_card::close_answer_card(services.app);
  ParsedCommand parsed = text::RecognitionEmpty{};
  if (kind == kDictationScratch) {
    if (const auto code = text::detect_inline_command(utterance); code <= 6) parsed = text::RecognitionQuickCommand{code};
  } else {
    parsed = text::recognise_edit_command(utterance);
  }
  const bool free_form = free_form_instruction(parsed);
  auto result = services.run_plan(CommandRunRequest{capture.value_or(CommandCapture{}), std::move(parsed),
                                                    std::string(utterance), kind});
  if (free_form) say_nearest_command(result, utterance, kind);
  VIRETH_INFO(kEntryLog, "Command: {} -> {} ({} steps) in {} ms", spoken_kind_label(kind),
              command_outcome_name(result.outcome), result.steps.size(), elapsed_ms(services.clock, start));
  return result;
}

void discard_command_recording(const std::optional<std::filesystem::path>& recording,
                               const std::function<void()>& delete_recovery_wav) {
  if (recording) {
    std::error_code ec;
    std::filesystem::remove(*recording, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      VIRETH_WARN(kEntryLog, "Command: could not remove its recording: {}", ec.message());
  }
  if (delete_recovery_wav) delete_recovery_wav();
}

void answer_card_mic_toggle(const app::AppHandle& app, std::atomic<bool>& flag, bool on) {
  flag.store(on, std::memory_order_release);
  (void)app.emit_to("answer_card", "answer-card-mic", on);
  if (answer_card::ask_page_flags().open.load(std::memory_order_acquire)) (void)app.emit_to("main", "answer-card-mic", on);
}

bool toggle_command_mode(const CommandModeSwitch& mode) {
  if (!mode.is_recording || !mode.is_recording()) return false;
  const bool was = mode.flag.load(std::memory_order_acquire);
  VIRETH_INFO(kEntryLog, "Command: overlay toggle {}", was ? "off" : "on");
  if (mode.answer_card_mic_toggle) {
    mode.answer_card_mic_toggle(!was);
  } else {
    mode.flag.store(!was, std::memory_order_release);
  }
  return !was;
}

}  // namespace vireth::command
