// The answer card's copy and insert keys: while the card has the keyboard and the pointer, a
// press copies the finished answer to the pasteboard (plain text, and HTML for Markdown) or
// inserts it into the application in front, and tells the card page how it went.
#pragma once

#include <string>
#include <string_view>

#include "transcription/transcription_manager/answer_card_state.h"
#include "platform/pasteboard.h"

namespace vireth::transcription {

// What the key action reaches; every pointer must outlive the threads the action starts.
struct AnswerCardKeys {
  AnswerCardShared* card = nullptr;
  platform::Pasteboard* pasteboard = nullptr;
  events::EventBus* events = nullptr;
  InsertAnswer insert_answer;
};

// The body of the thread started for each press of the copy ("copy") or insert ("insert") key.
void answer_card_key_action(const AnswerCardKeys& keys, std::string_view key);

// Puts the answer with that id on the pasteboard; true when the pasteboard took it.
bool copy_answer(const AnswerCardKeys& keys, const std::string& id);

}  // namespace vireth::transcription
