// The AI edit request with its register lines and the polish of some translations, and the case
// memory behind "uncaps" (see ai_edit.h).
#include "assistant/command/ai_edit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>

#include <nlohmann/json.hpp>

#include "assistant/command/prompts.h"
#include "assistant/command/user_name.h"
#include "assistant/command/write_checks.h"
#include "core/logging/log.h"
#include "text/ascii_chars.h"
#include "text/email_frame.h"
#include "text/fold.h"
#include "text/identity/self_description.h"
#include "text/locked_spans.h"
#include "text/output_check.h"
#include "text/output_preamble.h"
#include "text/register_helpers.h"
#include "text/transform_prompt.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

struct RegisterLines {
  std::array<std::string_view, 2> targets;
  std::string_view casual, professional;
};
constexpr std::array<RegisterLines, 4> kRegisterLines = {{
    {{"french", "francais"},
     "REGISTER: this is a casual message to a friend or family member. Write it as a French friend would text it: "
     "tu (never vous) with tu verb forms, relaxed everyday French (on rather than nous, \u00e7a, j'ai h\u00e2te, "
     "trop bien, t'inqui\u00e8te), and for every English idiom the expression a French friend would actually use, "
     "never a word-for-word one.",
     "REGISTER: this is a professional message. Use vous throughout and polished, natural business French."},
    {{"german", "deutsch"},
     "REGISTER: this is a casual message to a friend or family member. Write it as a German friend would text it: "
     "du (never Sie) with du verb forms, relaxed everyday German (hab, gibt's, echt, Lust auf), and for every "
     "English idiom the expression a German friend would actually use, never a word-for-word one.",
     "REGISTER: this is a professional message. Use Sie throughout and polished, natural business German."},
    {{"spanish", "espanol"},
     "REGISTER: this is a casual message to a friend or family member. Write it as a Spanish-speaking friend would "
     "text it: t\u00fa (never usted) with t\u00fa verb forms (tienes, puedes, pagaste, av\u00edsame), relaxed "
     "everyday Spanish, and for every English idiom the expression a friend would actually use, never a "
     "word-for-word one.",
     "REGISTER: this is a professional message. Use usted throughout (usted verb forms) and polished, natural "
     "business Spanish."},
    {{"portuguese", "portugues"},
     "REGISTER: this is a casual message to a friend or family member. Write it as a Brazilian friend would text "
     "it: voc\u00ea (never o senhor or a senhora), relaxed everyday Brazilian Portuguese (a gente, t\u00e1, pra, "
     "valeu, beleza), and for every English idiom the expression a Brazilian friend would actually use, never a "
     "word-for-word one.",
     "REGISTER: this is a professional message. Use polished, natural business Brazilian Portuguese (voc\u00ea or "
     "o senhor / a senhora as a Brazilian professional would, never tu)."},
}};

constexpr std::array<std::string_view, 11> kGenderMarkers = {"(e)", "(a)", "(es)", "(as)", "(s)", "/a",
                                                            "/e",  "/as", "/es", "(o)",  "/o"};
constexpr std::array<std::string_view, 6> kAlwaysPolished = {"french", "francais", "german",
                                                             "deutsch", "portuguese", "portugues"};

bool is_letter(char32_t c) { return text::is_alphabetic(c) || (c < 128 && std::isalpha(static_cast<int>(c))); }

// The polished translation, or none when the first one stays.
std::optional<std::string> polish_translation(const EditorTarget& editor, std::chrono::milliseconds limit,
                                              std::string_view target, std::string_view source,
                                              std::string_view first,
                                              const std::optional<std::string_view>& register_line) {
  const auto start = std::chrono::steady_clock::now();
  const text::LockedText locked = text::collect_locked_spans(first, text::PlaceholderStyle::DoubleBrackets);
  std::string system = text::translation_polish_prompt(target);
  if (register_line) system += " " + std::string(*register_line);
  const std::string user =
      "English text:\n" + std::string(source) + "\n\nTranslation to polish:\n" + locked.text;
  llm_client::HttpLimits limits{std::chrono::milliseconds(10'000), std::min(limit, std::chrono::milliseconds(kEditReplyLimit))};
  const auto reply = llm_client::send_chat_completion(
      editor.request.provider, editor.request.api_key, editor.request.model, system, user, command_edit_schema(),
      editor.request.reasoning.reasoning_effort, editor.request.reasoning.reasoning, editor.request.sampling,
      edit_reply_tokens(text::char_count(first)), limits);
  if (!reply || reply->finish_reason == "length" || !reply->content) return std::nullopt;
  const auto edited = actions::parse_structured_edit_reply(*reply->content);
  if (!edited) return std::nullopt;
  const std::string stripped = text::strip_output_preamble(actions::strip_invisible_chars(*edited));
  const auto restored = text::numbers_survive(
      locked.locks, first, stripped, {.compare_counts = true, .skip_numbers = false, .allow_longer = false});
  if (!restored) return std::nullopt;
  if (!text::address_form_kept(target, first, *restored)) {
    VIRETH_INFO(kAiLogTarget, "Command: the polish changed the form of address; first translation kept");
    return std::nullopt;
  }
  VIRETH_INFO(kAiLogTarget, "Command: translation polished in {} ms",
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  return *restored;
}

std::mutex case_lock;
std::optional<CaseChange> case_memory;

}  // namespace

OutcomeCode readiness_outcome(std::uint8_t error) {
  constexpr std::array<OutcomeCode, 8> table = {outcome::kEditorNotSetUp, outcome::kEditorNotSetUp,
                                                outcome::kEditorTooSlow,  outcome::kEditorTooSlow,
                                                outcome::kEditorNotSetUp, outcome::kFailed,
                                                outcome::kFailed,         outcome::kEditorTooSlow};
  return error < table.size() ? table[error] : outcome::kFailed;
}

bool wants_american(const settings::AppSettings& settings, bool system_american) {
  switch (settings.english_style) {
    case settings::EnglishStyle::American: return true;
    case settings::EnglishStyle::British: return false;
    case settings::EnglishStyle::Auto: break;
  }
  return system_american;
}

std::optional<std::string_view> translation_register_line(std::string_view folded_target, std::uint8_t register_) {
  if (register_ > 1) return std::nullopt;
  for (const RegisterLines& lines : kRegisterLines)
    if (lines.targets[0] == folded_target || lines.targets[1] == folded_target)
      return register_ == 0 ? lines.professional : lines.casual;
  return std::nullopt;
}

std::string remove_gender_forms(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  auto last_copied_is_letter = [&] {
    return !out.empty() && is_letter(text::decode_char(out, text::previous_char_start(out, out.size())).ch);
  };
  while (i < s.size()) {
    if (last_copied_is_letter()) {
      bool skipped = false;
      for (std::string_view marker : kGenderMarkers) {
        if (!s.substr(i).starts_with(marker)) continue;
        const std::size_t after = i + marker.size();
        if (after < s.size() && text::is_alphanumeric(text::decode_char(s, after).ch)) continue;
        i = after;
        skipped = true;
        break;
      }
      if (skipped) continue;
    }
    if (s[i] == '/' && last_copied_is_letter()) {
      std::size_t end = i + 1;
      std::size_t a_chars = 0;
      while (end < s.size()) {
        const text::DecodedChar d = text::decode_char(s, end);
        if (!is_letter(d.ch)) break;
        end += d.len;
        ++a_chars;
      }
      std::size_t b_start = out.size();
      std::size_t b_chars = 0;
      while (b_start > 0) {
        const std::size_t prev = text::previous_char_start(out, b_start);
        if (!is_letter(text::decode_char(out, prev).ch)) break;
        b_start = prev;
        ++b_chars;
      }
      if (a_chars >= 3 && b_chars >= 3 &&
          text::folded_prefix3(s.substr(i + 1, end - i - 1)) == text::folded_prefix3(std::string_view(out).substr(b_start))) {
        i = end;
        continue;
      }
    }
    const text::DecodedChar d = text::decode_char(s, i);
    out.append(s.substr(i, d.len));
    i += d.len;
  }
  return out;
}

std::string add_spanish_marks(std::string_view s) {
  std::string out, piece;
  for (char c : s) {
    piece.push_back(c);
    if (c == '\n' || c == '.' || c == '!' || c == '?') text::add_spanish_opening_mark(piece, out);
  }
  if (!piece.empty()) text::add_spanish_opening_mark(piece, out);
  return out;
}

void warm_context_length(const std::function<std::optional<std::uint8_t>()>& sidecar_state,
                         const std::function<std::optional<std::uint16_t>()>& sidecar_port,
                         ContextLengthCache& cache) {
  if (sidecar_state() != std::optional<std::uint8_t>(0)) return;
  if (const auto port = sidecar_port()) query_context_length(*port, cache);
}

void remember_case_change(std::string_view after, std::string_view before) {
  std::lock_guard lock(case_lock);
  case_memory = CaseChange{std::string(text::trim_white_space(after)), std::string(text::trim_white_space(before))};
}

std::optional<CaseChange> last_case_change() {
  std::lock_guard lock(case_lock);
  return case_memory;
}

std::expected<std::string, OutcomeCode> request_ai_edit(AiEditServices& services, std::string_view instruction,
                                                        std::string_view text, std::uint8_t prompt_kind) {
  if (auto language = not_ready_translation_target(instruction)) {
    hand_translation_to_ask(services.open_ask_page, *language, text);
    return std::unexpected(outcome::kTranslationNotReady);
  }
  const auto editor = check_editor_available(services.prepare_editor);
  if (!editor) return std::unexpected(editor.error());
  const settings::AppSettings settings = services.settings();
  const bool american = wants_american(settings, services.system_american);

  std::optional<std::string> first_name;
  bool mail_app = false;
  if (instruction == kEmailInstruction) {
    first_name = user_first_name(settings);
    if (const auto front = services.frontmost_app ? services.frontmost_app() : std::nullopt)
      mail_app = classify_app_kind(front->bundle_id, front->window_title) == AppKind::Email;
  }
  CommandPrompt prompt = build_command_prompt(prompt_kind, instruction, american, first_name, mail_app);
  if (prompt.named_mode) {
    const auto& prompts = settings.post_process_prompts;
    const auto mode = std::find_if(prompts.begin(), prompts.end(),
                                   [&](const settings::LLMPrompt& p) { return p.id == *prompt.named_mode; });
    if (mode == prompts.end() || text::is_blank(mode->prompt)) return std::unexpected(outcome::kEditorNotSetUp);
    prompt.system_prompt = mode->prompt;
  }

  const std::optional<std::string> target = translation_target(instruction);
  const std::string folded_target = target ? text::fold_accents_and_quotes(*target) : std::string();
  const std::uint8_t register_ = target ? text::detect_register(text) : 2;
  std::optional<std::string_view> register_line;
  if (target) register_line = translation_register_line(folded_target, register_);
  if (register_line) prompt.system_prompt += " " + std::string(*register_line);

  RewriteJob job;
  if (prompt.named_mode) job.mode_template = std::string(*prompt.named_mode);
  job.system_prompt = prompt.system_prompt;
  job.instruction = std::string(instruction);
  job.instruction_line = prompt.instruction_line;
  job.text = std::string(text);
  job.context_length = query_context_length(editor->port, *services.context_cache);
  job.editor = editor->request;
  job.prompt_kind = std::min<std::uint8_t>(prompt_kind, 4);
  job.limits.total = services.request_limit;
  auto rewritten = run_rewrite(job);
  if (!rewritten) return std::unexpected(rewritten.error());
  std::string result = std::move(rewritten->text);

  if (target) {
    const bool polish = std::find(kAlwaysPolished.begin(), kAlwaysPolished.end(), folded_target) != kAlwaysPolished.end() ||
                        ((folded_target == "spanish" || folded_target == "espanol") && register_ == 0);
    if (polish)
      if (auto polished = polish_translation(*editor, services.request_limit, *target, text, result, register_line))
        result = std::move(*polished);
    result = remove_gender_forms(result);
    if (folded_target == "spanish" || folded_target == "espanol") result = add_spanish_marks(result);
  }
  if (prompt.email) {
    std::string body(text::trim_white_space(result));
    if (prompt.email->mail_app && text::ascii_lower(body).starts_with("subject:")) {
      std::string rest;
      std::size_t pos = body.find('\n');
      for (bool first_line = true; pos != std::string::npos; first_line = false) {
        const std::size_t next = body.find('\n', pos + 1);
        std::string_view line = std::string_view(body).substr(pos + 1, next == std::string::npos ? next : next - pos - 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!first_line) rest += '\n';
        rest += line;
        pos = next;
      }
      body = std::move(rest);
    }
    result = text::email_frame(body, text, prompt.email->first_name);
  }
  if (prompt.output_is_english) result = apply_english_variety(result, american);
  const std::string_view context[] = {instruction, text};
  return text::identity::strip_unasked_self_description(result, instruction, context);
}

}  // namespace vireth::command
