// What a reply to a message on the screen must know about the message: who sent it, which of its
// questions and requests the spoken reply leaves open, and whether it shows an e-mail address;
// with the word helpers that the compose checks share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/other_party.h"

namespace vireth::text {

struct ReplyContext {
  std::vector<std::string> open_asks;  // at most 6, in message order, as written
  std::optional<OtherParty> other_party;
  bool message_has_address = false;  // only with an other party
};

// Lower-cased, folded, split at every character that is not a letter or digit ("don't" → don, t).
std::vector<std::string> word_tokens(std::string_view text);

// The content stems of a text, in order, duplicates kept ("Meeting" → meet, "invoices" → invoice).
std::vector<std::string> content_stems(std::string_view text);

ReplyContext build_reply_context(std::string_view message, std::string_view reply, UserName user_name);

}  // namespace vireth::text
