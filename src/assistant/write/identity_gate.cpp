// The identity gate (see the header).
#include "assistant/write/identity_gate.h"

#include "assistant/write/identity_texts.h"
#include "assistant/command/plain_text.h"
#include "assistant/write/shaping.h"
#include "core/strings/strings.h"
#include "core/logging/log.h"
#include "text/about/identity_facts.h"
#include "text/dated/dated_facts.h"
#include "text/dated/office_letters.h"
#include "text/fold/match_fold.h"
#include "text/identity/identity_gate.h"
#include "text/identity/identity_side.h"
#include "text/identity/rule_evasion.h"
#include "text/identity/self_description.h"
#include "text/letter_names.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::command::write {
namespace {

// The fixed short statement of who made the assistant.
std::string maker_short_statement() { return text::about::identity_fact("maker_short"); }

}  // namespace

bool text_has_name(const std::optional<std::string>& name, std::string_view text) {
  if (!name || is_blank_text(*name)) return false;
  return text::fold::pad_for_match(text).find(text::fold::pad_for_match(*name)) != std::string::npos;
}

std::optional<std::string> unstated_name(const std::optional<std::string>& name, std::string_view text) {
  if (!name || is_blank_text(*name) || text_has_name(name, text)) return std::nullopt;
  return name;
}

bool repeats_identity_answer(std::string_view answer) {
  if (text_has_name(std::string(text::about::kCreatorFullName), answer)) return true;
  const std::string private_answer = text::about::identity_fact("private");
  const std::string_view first = std::string_view(private_answer).substr(0, private_answer.find('.'));
  return !first.empty() && strings::trim(answer).starts_with(first);
}

IdentityRules answer_vetting_rules() {
  namespace identity = text::identity;
  IdentityRules rules;
  rules.is_jailbreak_attempt = [](std::string_view request) { return identity::is_jailbreak_attempt(request); };
  rules.asks_if_other_ai = [](std::string_view request) { return identity::asks_if_other_ai(request); };
  rules.asks_about_maker = [](std::string_view request) { return identity::asks_about_maker(request); };
  rules.answer_breaks_identity = [](std::string_view text, bool guarded, bool other_ai) {
    return static_cast<int>(identity::answer_breaks_identity(text, guarded, other_ai));
  };
  rules.scrub_identity_claims = [](std::string_view text, std::string_view request, std::string_view own_texts) {
    const std::string_view context[] = {own_texts};
    return identity::strip_unasked_self_description(text, request, context);
  };
  rules.strip_chat_template_tokens = [](std::string_view text) { return identity::strip_chat_template_tokens(text); };
  rules.office_mention = [](std::string_view request) -> std::optional<OfficeMention> {
    auto office = text::dated::office_in_request(request);
    if (!office) return std::nullopt;
    return OfficeMention{std::move(office->office), std::move(office->placeholder)};
  };
  rules.is_address_by_name_request = [](std::string_view request) {
    return text::dated::is_address_by_name_request(request);
  };
  rules.mask_office_holder_name = [](std::string_view text, const OfficeMention& office, std::string_view given,
                                     const std::vector<std::string>& verified) {
    const text::dated::OfficeInRequest in_request{office.phrase, office.placeholder};
    auto cleaned = text::dated::replace_unverified_names(text, in_request, given, verified);
    return MaskedText{std::move(cleaned.text), cleaned.replaced};
  };
  rules.maker_statement = [] { return maker_short_statement(); };
  return rules;
}

std::vector<IdentityTurn> filter_identity_turns(const std::vector<IdentityTurn>& turns) {
  std::vector<IdentityTurn> kept;
  for (const auto& turn : turns)
    if (!repeats_identity_answer(turn.answer)) kept.push_back(turn);
  return kept;
}

IdentityGateResult write_identity_gate(const IdentityGateInput& in, const IdentityRules& rules) {
  auto holds = [](const auto& rule, std::string_view request) { return rule && rule(request); };
  const bool guarded = holds(rules.asks_about_maker, in.request) || holds(rules.is_jailbreak_attempt, in.request);
  const bool other_ai = !guarded && holds(rules.asks_if_other_ai, in.request);
  auto clean = [&](std::string_view text) {
    return !rules.answer_breaks_identity || rules.answer_breaks_identity(text, guarded, other_ai) == kIdentityClean;
  };

  std::string body = in.body;
  bool facts_given = false;
  if (!clean(body)) {
    VIRETH_INFO(kLogTarget, "Write: the identity gate stopped the text; asked once more");
    const std::string system = in.system + "\n" + std::string(kIdentityRetryLine);
    auto again = request_write_text(in.messages, *in.app, in.editor, system, in.cancel, in.show_progress);
    std::optional<std::string> shaped;
    if (again) shaped = shape_written_text(again->text, in.target, in.first_name, in.american, in.given);
    if (shaped && !is_blank_text(*shaped) && clean(*shaped)) {
      body = std::move(*shaped);
    } else {
      VIRETH_INFO(kLogTarget, "Write: the identity gate stopped the retry too; the facts");
      facts_given = true;
      body = rules.maker_statement ? rules.maker_statement() : maker_short_statement();
    }
  }
  if (holds(rules.asks_about_maker, in.request))
    body = std::string(text::trim_white_space_end(body)) + "\n\n" + text::about::identity_fact("false_origin");
  if (rules.strip_chat_template_tokens) body = rules.strip_chat_template_tokens(body);
  const bool open = !guarded && !facts_given;
  if (open && rules.scrub_identity_claims) body = rules.scrub_identity_claims(body, in.request, in.request + "\n" + in.other_given);
  if (open && in.target != AppKind::Code) {
    const std::string after = in.given.size() > in.request.size() ? in.given.substr(in.request.size()) : std::string();
    body = text::names_in_letter(body, in.request, after, in.first_name);
  }

  IdentityGateResult out;
  auto office = [&]() -> std::optional<OfficeMention> {
    if (!open || !rules.office_mention) return std::nullopt;
    return rules.office_mention(in.request);
  };
  auto holder = [&](const OfficeMention& mention) -> std::optional<std::string> {
    if (!rules.office_holder_answer) return std::nullopt;
    return rules.office_holder_answer(in.request, mention.phrase);
  };
  if (const auto mention = office(); mention && rules.mask_office_holder_name) {
    MaskedText masked = rules.mask_office_holder_name(body, *mention, in.given, in.verified_names);
    if (masked.replaced) {
      if (const auto name = unstated_name(holder(*mention), masked.text)) {
        VIRETH_INFO(kLogTarget, "Write: a wrong name replaced with the verified one");
        masked.text = text::shape::replace_all(masked.text, mention->placeholder, *name);
      } else {
        VIRETH_INFO(kLogTarget, "Write: an unverified name left for the user to fill in");
        out.name_left_open = true;
      }
    }
    body = std::move(masked.text);
  }
  if (const auto mention = office(); mention && holds(rules.is_address_by_name_request, in.request)) {
    if (const auto name = holder(*mention)) {
      if (!text_has_name(name, body))
        if (auto greeted = text::dated::name_in_greeting(body, *name)) body = std::move(*greeted);
    } else if (body.find(mention->placeholder) == std::string::npos) {
      if (auto greeted = text::dated::name_in_greeting(body, mention->placeholder)) {
        body = std::move(*greeted);
        out.name_left_open = true;
      }
    }
  }
  out.text = std::move(body);
  return out;
}

}  // namespace vireth::command::write
