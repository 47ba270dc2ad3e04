// The talk-request parse.
#include "text/talk/talk_parse.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/fold/match_fold.h"
#include "text/pushback/pushback.h"
#include "text/talk/disfluency.h"
#include "text/talk/edit_matcher.h"
#include "text/talk/fixed_phrasings.h"
#include "text/talk/request_kind.h"
#include "text/talk/tokens.h"
#include "text/talk/word_helpers.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"

namespace vireth::text::talk {
namespace {

constexpr std::array<std::string_view, 28> kDestinationPhrases = {
    "type", "type it", "type this", "put this in", "put it in", "put that in", "insert", "paste", "write this in",
    "write it in", "write that in", "write in", "in my document", "in the document", "into the document",
    "into my document", "in my email", "in the email", "into the email", "in my doc", "in here", "here in",
    "into the", "into my", "in the reply", "in my reply", "in this message", "in the message"};
constexpr std::array<std::string_view, 13> kScreenWords = {
    "tab", "page", "site", "chat", "post", "error", "screen", "window", "thread", "website", "webpage", "article",
    "conversation"};

TalkRequest ask_for(std::string_view text) {
  TalkRequest r;
  r.kind = TalkKind::ask;
  r.text = tidy_command_text(text);
  return r;
}

bool names_destination(std::string_view text) {
  const std::string folded = fold::fold_for_match(text);
  return std::any_of(kDestinationPhrases.begin(), kDestinationPhrases.end(), [&](std::string_view p) {
    return fold::mentions_word(folded, trim_white_space(fold::fold_for_match(p)));
  });
}

bool is_reply_pair(std::string_view a, std::string_view b) {
  return ((a == "reply" || a == "respond") && b == "to") ||
         (a == "answer" && (b == "this" || b == "that" || b == "it"));
}

TalkRequest refine_single_step(TalkRequest r, std::string_view text, bool conversational) {
  const auto* steps = std::get_if<RecognitionSteps>(&r.edit);
  if (r.kind != TalkKind::edit || steps == nullptr || steps->steps.size() != 1) return r;
  const std::vector<std::string> w = talk_words(text);
  const EditKind reading = edit_command_from_label(steps->steps[0]);
  const auto* entry = std::get_if<KindCommand>(&reading);
  const auto is_entry = [&](EditCommand id) { return entry != nullptr && entry->id == id; };
  if (conversational) {
    bool for_me = false;
    for (std::size_t i = 0; i + 1 < w.size(); ++i) for_me = for_me || (w[i] == "for" && w[i + 1] == "me");
    if (is_entry(EditCommand::Summary) || is_entry(EditCommand::KeyPoints)) return ask_for(text);
    if (std::holds_alternative<KindTranslate>(reading)) return for_me ? ask_for(text) : r;
    if (for_me && holds_translate_word(w)) return ask_for(text);
    return r;
  }
  const bool screen = std::any_of(w.begin(), w.end(), [](const std::string& s) { return in_table(kScreenWords, s); });
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (!is_reply_pair(w[i], w[i + 1])) continue;
    if (is_entry(EditCommand::Reply)) {
      TalkRequest write;
      write.kind = TalkKind::write;
      write.text = tidy_command_text(text);
      return write;
    }
    break;
  }
  const bool summary_like = std::holds_alternative<KindUnlisted>(reading) || is_entry(EditCommand::Simpler) ||
                            is_entry(EditCommand::Summary) || is_entry(EditCommand::KeyPoints) || is_entry(EditCommand::Clearer);
  if (screen && summary_like) return ask_for(text);
  return r;
}

}  // namespace

TalkRequest parse_talk_request(std::string_view text, const TalkParseOptions& options) {
  const MatchScope scope;
  const bool conversational = options.conversational;
  TalkRequest r = match_edit_command(text, conversational, true);
  const bool no_request = r.kind == TalkKind::unclear || r.kind == TalkKind::dictation;
  const std::size_t words = talk_words(text).size();
  if (no_request && is_labelled_question(text, conversational)) return refine_single_step(ask_for(text), text, conversational);
  if (r.kind == TalkKind::ask) return r;
  if (no_request && !conversational && words >= 2 && classify_request_kind(text) == RequestKind::chat) {
    return ask_for(text);
  }
  if (options.prefer_answers) {
    if (pushback::is_pushback(text)) return ask_for(text);
    switch (r.kind) {
      case TalkKind::edit:
      case TalkKind::read_aloud:
        if (!conversational) return ask_for(text);
        break;
      case TalkKind::write:
        if (!(options.check_write_request && is_compose_request(text)) && !names_destination(text)) {
          return ask_for(text);
        }
        break;
      case TalkKind::dictation:
        if (words >= 2) return ask_for(text);
        break;
      case TalkKind::unclear:
        if (!r.phrasing && words >= 2) return ask_for(text);
        break;
      default:
        break;
    }
  }
  return refine_single_step(std::move(r), text, conversational);
}

TalkRequest match_known_edit_phrase(TalkRequest request, std::string_view text) {
  const bool dictation = request.kind == TalkKind::dictation;
  const bool bare_unclear = request.kind == TalkKind::unclear && !request.phrasing;
  if (!dictation && !bare_unclear) return request;
  const std::size_t n = white_space_word_count(text);
  std::optional<std::string> nearest = nearest_known_edit_phrase(text);
  if (dictation) {
    if (n > 2 && !nearest) return TalkRequest{TalkKind::ask, {}, std::string(trim_white_space(text)), {}, {}};
    TalkRequest unclear;
    unclear.kind = TalkKind::unclear;
    unclear.phrasing = std::move(nearest);
    return unclear;
  }
  if (n >= 3 && !nearest) return TalkRequest{TalkKind::ask, {}, std::string(trim_white_space(text)), {}, {}};
  return request;
}

std::optional<std::string> nearest_known_edit_phrase(std::string_view text) {
  return nearest_fixed_phrasing(remove_disfluencies(text));
}

}  // namespace vireth::text::talk
