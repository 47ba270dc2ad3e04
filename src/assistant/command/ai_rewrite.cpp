// The AI editor's rewrite of a text on a spoken instruction and the local model server's
// context-length query (see ai_rewrite.h).
#include "assistant/command/ai_rewrite.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "assistant/command/prompts.h"
#include "models/llm_client/http_client.h"
#include "models/llm_client/local_address.h"
#include "core/logging/log.h"
#include "text/answer_checks.h"
#include "text/edit_command.h"
#include "text/fold.h"
#include "text/lock_tables.h"
#include "text/locked_spans.h"
#include "text/output_check.h"
#include "text/output_preamble.h"
#include "text/utf8_chars.h"

namespace vireth::command {
namespace {

constexpr std::array<std::string_view, 21> kCourtesyWords = {
    "te",    "du",    "ok",    "can",   "you",    "por",    "hey",    "s'il",   "vous",   "pode",  "voce",
    "okay",  "could", "would", "plait", "favor",  "bitte",  "please", "kannst", "puedes", "vireth"};
constexpr std::array<std::string_view, 69> kActionWords = {
    "send",      "email",      "mail",       "forward",     "share",     "post",       "publish",
    "tweet",     "text",       "call",       "phone",       "ring",      "open",       "launch",
    "close",     "save",       "print",      "schedule",    "book",      "remind",     "upload",
    "attach",    "submit",     "download",   "dial",        "envoie",    "envoyer",    "envoyez",
    "transfere", "transferer", "partage",    "partager",    "publie",    "appelle",    "ouvre",
    "imprime",   "enregistre", "programme",  "envia",       "envialo",   "enviala",    "manda",
    "mandalo",   "reenvia",    "comparte",   "publica",     "llama",     "abre",       "imprime",
    "guarda",    "envie",      "encaminha",  "compartilha", "compartilhe", "liga",     "ligue",
    "salva",     "salve",      "schick",     "schicke",     "sende",     "leite",      "teile",
    "veroffentliche", "ruf",   "rufe",       "offne",       "drucke",    "speichere"};
constexpr std::array<std::string_view, 7> kDeleteWords = {"borra", "apaga", "losch", "delete",
                                                          "losche", "elimina", "supprime"};
constexpr std::array<std::string_view, 14> kObjectWords = {"file",    "files",   "email",   "pasta",  "datei",
                                                           "folder",  "ordner",  "message", "fichier", "dossier",
                                                           "archivo", "carpeta", "arquivo", "document"};
constexpr std::array<std::string_view, 5> kKindNames = {"professional", "message", "clean", "note", "universal"};
constexpr std::string_view kKeepNumbers = "Keep every number, date, link and email exactly.";

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

std::uint64_t millis_since(std::chrono::steady_clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

const nlohmann::json& command_edit_schema() {
  static const nlohmann::json schema = nlohmann::ordered_json{{"type", "object"},
                                                              {"properties", {{"edited_text", {{"type", "string"}}}}},
                                                              {"required", {"edited_text"}},
                                                              {"additionalProperties", false}};
  return schema;
}

ContextLengthCache& process_context_length_cache() {
  static ContextLengthCache cache;
  return cache;
}

std::uint64_t query_context_length(std::uint16_t port, ContextLengthCache& cache, llm_client::HttpLimits limits) {
  if (const auto known = cache.tokens.load(std::memory_order_acquire); known > 0) return known;
  const auto address = llm_client::parse_local_address("http://127.0.0.1:" + std::to_string(port) + "/api/ps");
  if (!address) return kDefaultContextLength;
  auto client = llm_client::HttpClient::create({}, limits);
  if (!client) return kDefaultContextLength;
  auto exchange = client->start(*address, "GET", std::string());
  const auto status = exchange->wait_status();
  if (!status || *status < 200 || *status > 299) return kDefaultContextLength;
  const auto body = exchange->read_all(4 * 1024 * 1024);
  if (!body) return kDefaultContextLength;
  const auto json = nlohmann::json::parse(*body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return kDefaultContextLength;
  const auto models = json.find("models");
  if (models == json.end() || !models->is_array()) return kDefaultContextLength;
  std::uint64_t best = 0;
  for (const auto& model : *models) {
    if (!model.is_object()) continue;
    const auto length = model.find("context_length");
    if (length == model.end() || !length->is_number_integer()) continue;
    if (length->is_number_unsigned())
      best = std::max(best, length->get<std::uint64_t>());
    else if (const auto value = length->get<std::int64_t>(); value >= 0)
      best = std::max(best, static_cast<std::uint64_t>(value));
  }
  if (best == 0) return kDefaultContextLength;
  cache.tokens.store(best, std::memory_order_release);
  VIRETH_INFO(kAiLogTarget, "Command: the AI editor's context is {} tokens", best);
  return best;
}

std::uint64_t rewrite_char_limit(std::uint64_t context_length, std::uint64_t system_chars,
                                 std::uint64_t instruction_line_chars) {
  const std::uint64_t budget = (system_chars + instruction_line_chars + 120 + 2) / 3 + 128;
  const std::uint64_t free = context_length > budget ? context_length - budget : 0;
  return std::min<std::uint64_t>(3 * (2 * free / 5), 12000);
}

std::uint32_t edit_reply_tokens(std::uint64_t chars) {
  const std::uint64_t e = (chars + 2) / 3;
  return static_cast<std::uint32_t>(3 * e - (3 * e) / 2 + 80);
}

bool instruction_out_of_scope(std::string_view instruction) {
  const auto words = text::command_words(text::fold_accents_and_quotes(instruction));
  auto first = std::find_if(words.begin(), words.end(), [](const std::string& w) { return !listed(kCourtesyWords, w); });
  if (first == words.end()) return false;
  if (listed(kActionWords, *first)) return true;
  if (listed(kDeleteWords, *first))
    return std::any_of(first + 1, words.end(), [](const std::string& w) { return listed(kObjectWords, w); });
  return false;
}

std::expected<RewriteSuccess, OutcomeCode> run_rewrite(const RewriteJob& job) {
  const auto start = std::chrono::steady_clock::now();
  if (job.prompt_kind == 4 && instruction_out_of_scope(job.instruction)) return std::unexpected(outcome::kCannotTransform);

  const std::uint64_t chars = text::char_count(job.text);
  const std::uint64_t limit = rewrite_char_limit(job.context_length, text::char_count(job.system_prompt),
                                                 text::char_count(job.instruction_line));
  if (chars > limit) {
    VIRETH_INFO(kAiLogTarget, "Command: {} characters over the {}-character limit", chars, limit);
    return std::unexpected(outcome::kTooLong);
  }

  const text::LockedText locked = text::collect_locked_spans(job.text, text::PlaceholderStyle::DoubleBrackets);
  std::optional<std::string> keep_line;
  if (!locked.locks.empty())
    keep_line = "Keep every placeholder like " + locked.locks.front().token + " exactly as written.";
  const text::InstructionKind kind = text::classify_instruction(job.instruction);
  const text::OutputCheckOptions options{.compare_counts = kind.translate,
                                         .skip_numbers = kind.shorten,
                                         .allow_longer = kind.expand || job.instruction == kEmailInstruction};
  const std::uint32_t max_tokens = edit_reply_tokens(chars);
  const std::string_view kind_name = kKindNames[std::min<std::size_t>(job.prompt_kind, 4)];

  std::string system_message = job.mode_template ? actions::system_prompt_from_template(job.system_prompt)
                                                 : job.system_prompt;
  llm_client::HttpLimits limits = job.limits;
  limits.total = std::min<std::chrono::milliseconds>(limits.total, kEditReplyLimit);

  bool last_failure_was_check = false;
  for (std::uint8_t attempt = 1; attempt <= 2; ++attempt) {
    std::optional<std::string> extra;
    if (attempt == 1)
      extra = keep_line;
    else
      extra = keep_line ? *keep_line + " " + std::string(kKeepNumbers) : std::string(kKeepNumbers);
    std::string user = job.mode_template ? "Transcript:\n" + locked.text
                                         : "Instruction: " + job.instruction_line + "\n\nText: " + locked.text;
    if (extra) user += "\n\n" + *extra;

    const auto sent = std::chrono::steady_clock::now();
    const auto reply = llm_client::send_chat_completion(
        job.editor.provider, job.editor.api_key, job.editor.model, system_message, user, command_edit_schema(),
        job.editor.reasoning.reasoning_effort, job.editor.reasoning.reasoning, job.editor.sampling, max_tokens, limits);
    if (!reply) {
      if (std::chrono::steady_clock::now() - sent >= kEditReplyLimit) {
        VIRETH_WARN(kAiLogTarget, "Command: the AI editor took over {} s; nothing pasted", kEditReplyLimit.count());
      } else {
        VIRETH_WARN(kAiLogTarget, "Command: the AI editor request failed: {} chars of error",
                    text::char_count(reply.error()));
      }
      return std::unexpected(outcome::kFailed);
    }
    VIRETH_INFO(kAiLogTarget, "Command: AI change ({}) attempt {} in {} ms, {} characters in", kind_name, attempt,
                millis_since(sent), chars);
    if (reply->finish_reason == "length") {
      VIRETH_WARN(kAiLogTarget, "Command: the AI editor ran out of room; nothing pasted");
      return std::unexpected(outcome::kFailed);
    }
    if (!reply->content || reply->content->empty()) return std::unexpected(outcome::kFailed);
    const auto edited = actions::parse_structured_edit_reply(*reply->content);
    if (!edited) return std::unexpected(outcome::kFailed);
    const std::string visible = actions::strip_invisible_chars(*edited);
    if (text::is_cannot_transform_reply(visible)) return std::unexpected(outcome::kCannotTransform);
    const std::string stripped = text::strip_output_preamble(visible);
    if (text::is_cannot_transform_reply(stripped)) return std::unexpected(outcome::kCannotTransform);
    const auto restored = text::numbers_survive(locked.locks, job.text, stripped, options);
    if (!restored) {
      VIRETH_DEBUG(kAiLogTarget, "Command: the answer failed its check ({})",
                   text::output_check_failure_name(restored.error()));
      last_failure_was_check = true;
      continue;
    }
    if (text::answer_keeps_content(job.text, *restored, job.instruction))
      return RewriteSuccess{*restored, millis_since(start), attempt};
    VIRETH_INFO(kAiLogTarget, "Command: the answer lost the text's content (attempt {})", attempt);
    last_failure_was_check = false;
  }
  return std::unexpected(last_failure_was_check ? outcome::kDetailsChanged : outcome::kUnsafeChange);
}

}  // namespace vireth::command
