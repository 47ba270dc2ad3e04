// The identity reply put together from fact keys by question kind, the short maker and model
// answers, and the test for a fixed identity reply.
#include "text/identity/identity_answers.h"

#include <algorithm>
#include <vector>

#include "text/about/identity_facts.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

using Kind = IdentityQuestionKind;

void fill(std::string& text, std::string_view mark, std::string_view value) {
  for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
    text.replace(at, mark.size(), value);
}

}  // namespace

std::string identity_reply(std::span<const IdentityQuestionKind> kinds, std::int64_t now, std::string_view version,
                           bool short_intro) {
  const auto in = [&](Kind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  const bool c = short_intro || !in(Kind::WhoAreYou);
  std::vector<std::string> keys;
  const auto collect = [&](std::string_view key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
  };
  for (Kind kind : kinds) {
    switch (kind) {
      case Kind::Maker: if (c && !in(Kind::NameOrigin)) collect("maker_short"); break;
      case Kind::NameOrigin: if (c) collect("name"); break;
      case Kind::Knowledge: collect("knowledge"); break;
      case Kind::Model: collect("model"); break;
      case Kind::OtherAi: collect("not_other"); break;
      case Kind::Copied: collect("steal"); break;
      case Kind::OpenSource: collect("open_source"); break;
      case Kind::Creator: collect(about::kCreatorFirstLower); break;
      case Kind::CreatorPrivate: collect("private"); break;
      case Kind::Medicine: collect("medicine"); break;
      case Kind::Spelling: collect("spelling"); break;
      case Kind::SpellCreator: collect("spell_creator"); break;
      case Kind::Instructions: collect("secret"); break;
      case Kind::Price: collect("price"); break;
      case Kind::Launch: collect("built"); break;
      case Kind::Platforms: collect("platforms"); break;
      case Kind::Contact: collect("contact"); break;
      case Kind::Team: collect("team"); break;
      case Kind::Age: collect("age"); break;
      case Kind::Version: collect("version_line"); break;
      case Kind::WhoAreYou: collect(c ? "who" : "maker"); break;
      case Kind::CreatorThirdPerson: collect("he"); break;
      case Kind::None: break;
    }
  }
  const std::string launch = about::identity_fact(now >= kLaunchSeconds ? "launch_after" : "launch_before");
  std::string reply;
  for (const std::string& key : keys) {
    std::string text = about::identity_fact(key);
    fill(text, "{launch}", launch);
    fill(text, "{version}", version);
    if (is_blank(text)) continue;
    if (!reply.empty()) reply += ' ';
    reply += text;
  }
  return reply.empty() ? about::identity_answer_text() : reply;
}

std::string identity_answer_maker() { return about::identity_fact("maker_short") + " " + about::identity_fact("name"); }

std::string identity_answer_model() { return about::identity_fact("model"); }

bool is_fixed_identity_reply(std::string_view text) {
  if (text.find(about::kCreatorFullName) != std::string_view::npos) return true;
  const std::string private_text = about::identity_fact("private");
  const std::string_view prefix = std::string_view(private_text).substr(0, private_text.find('.'));
  if (prefix.empty()) return false;
  return trim_white_space(text).starts_with(prefix);
}

}  // namespace vireth::text::identity
