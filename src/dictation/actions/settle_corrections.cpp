// The two stages of settling spoken corrections.
#include "dictation/actions/settle_corrections.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "dictation/actions/one_off_target.h"
#include "transcription/session_switches/session_switches.h"
#include "dictation/guard/correction_check.h"
#include "dictation/guard/settle_cues.h"
#include "dictation/guard/settle_reply.h"
#include "core/logging/log.h"
#include "core/strings/strings.h"

namespace vireth::actions {
namespace {

const nlohmann::json& settle_reply_schema() {
  static const nlohmann::json schema = nlohmann::ordered_json{
      {"type", "object"},
      {"properties",
       {{"changes",
         {{"type", "array"},
          {"items",
           {{"type", "object"},
            {"properties", {{"from", {{"type", "string"}}}, {"to", {{"type", "string"}}}}},
            {"required", {"from", "to"}},
            {"additionalProperties", false}}}}},
        {"remove", {{"type", "array"}, {"items", {{"type", "string"}}}}}}},
      {"required", {"changes", "remove"}},
      {"additionalProperties", false}};
  return schema;
}

std::size_t utf8_chars(std::string_view s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}


}  // namespace

LocalSettle settle_before_editor(std::string_view text) {
  LocalSettle settled{std::string(text), {}};
  std::size_t position = 0;
  while (settled.changes.size() < kMaxLocalSettles) {
    auto found = guard::correction_check(settled.text, position);
    if (!found || found->text == settled.text) break;
    settled.changes.push_back({std::move(found->from), std::move(found->to)});
    settled.text = std::move(found->text);
    position = found->resume_at;
  }
  return settled;
}

std::uint32_t settle_max_tokens(std::string_view user_message) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(utf8_chars(user_message) / 3, 928) + 96);
}

std::optional<std::string> send_settle_request(std::string_view system, std::string_view user,
                                               const EditorRequestSettings& target, EditorApp& app) {
  auto reply = send_editor_chat(target, app, std::string(system), user, settle_reply_schema(), settle_max_tokens(user));
  if (!reply || !reply->content) return std::nullopt;
  return std::move(reply->content);
}

SettleResult settle_in_request(std::string_view text, bool strict, EditorApp& app) {
  const std::size_t signals = guard::count_settle_cues(text);
  if (signals == 0) return {SettleOutcome::NotFlagged, std::string(text)};
  const auto started = std::chrono::steady_clock::now();
  auto elapsed_ms = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  auto no_answer = [&] {
    VIRETH_INFO(kLogTarget, "Settle: flagged (signals {}), check failed: no_answer, {} ms", signals, elapsed_ms());
    return SettleResult{SettleOutcome::NoAnswer, std::string(text)};
  };
  const auto target = one_off_editor_target(app);
  const auto* ready = std::get_if<OneOffReady>(&target);
  if (!ready) return no_answer();
  const std::string user = "Dictation:\n" + std::string(text);
  const auto content = send_settle_request(guard::SETTLE_PROMPT, user, ready->request, app);
  if (!content) return no_answer();
  const auto reply = guard::parse_settle_reply(*content);
  if (!reply) return no_answer();
  auto applied = guard::apply_settle_reply(text, *reply, strict);
  if (!applied) {
    VIRETH_INFO(kLogTarget, "Settle: flagged (signals {}), check failed: {}, {} ms", signals, applied.error(),
                elapsed_ms());
    return {SettleOutcome::CheckFailed, std::string(text)};
  }
  if (*applied == text) {
    VIRETH_INFO(kLogTarget, "Settle: flagged (signals {}), 0 edits, {} ms", signals, elapsed_ms());
    return {SettleOutcome::NoEdits, std::string(text)};
  }
  const auto cuts = static_cast<std::size_t>(
      std::count_if(reply->remove.begin(), reply->remove.end(), [](const std::string& r) { return !strings::trim(r).empty(); }));
  VIRETH_INFO(kLogTarget, "Settle: flagged (signals {}), {} edits ({} changes, {} cuts asked), {} ms", signals,
              reply->changes.size() + cuts, reply->changes.size(), reply->remove.size(), elapsed_ms());
  return {SettleOutcome::Edited, std::move(*applied)};
}

std::string settle_corrections_prompt(std::string_view text, bool strict, EditorApp& app) {
  auto local = settle_before_editor(text);
  if (!local.changes.empty()) VIRETH_DEBUG(kLogTarget, "Corrections settled in a request: {}", local.changes.size());
  return settle_in_request(local.text, strict, app).text;
}

}  // namespace vireth::actions
