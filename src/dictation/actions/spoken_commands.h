// Spoken commands said in an ordinary dictation: a whole utterance that is a command (addressed to
// the assistant, an edit command, a bare quick edit such as "bold"), and a command addressed to
// the assistant after dictated text, which runs once that text is pasted. Pure functions; safe
// from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::actions {

// The quick-edit keys that are a command when said alone, in table order.
extern const std::array<std::string_view, 33> kBareQuickEditKeys;

// The request of an utterance that is a quick edit: the utterance itself when it has at most 8
// words and its quick-edit key is a bare key that parses as a quick edit ("fix" read as "fix
// this", "numbered" as "number this"), or when it is a quick edit as a whole ("Make it more
// formal."); its sound-alike form when that is an inline edit command. None otherwise.
std::optional<std::string> match_bare_quick_edit(std::string_view utterance);

// What a spoken command did with the words said: none ran (the words are dictated), it ran and
// did what they asked (the recording is let go), or it ran and changed, wrote or kept nothing
// (the words are kept in History).
enum class CommandRun : std::uint8_t { NotRun, Done, DidNothing };

// A command for the voice commands: its words, its spoken-command kind, and whether the router
// decides first whether it asks for a command at all.
struct FoundCommand {
  std::string utterance;
  std::uint8_t kind = 0;
  bool routed = false;
};

// What an utterance holds: a command that is the whole utterance, or dictated text (`dictated`)
// followed by an addressed command that runs after the paste (`after_paste`). Neither: a plain
// dictation.
struct SpokenInDictation {
  std::optional<FoundCommand> whole;
  std::optional<std::string> dictated;
  std::optional<FoundCommand> after_paste;
};

// In this order: the whole utterance addressed to the assistant (the words after the wake word,
// routed); an inline edit command (a whole-text command such as "scratch that" as a scratch, any
// other as an instruction); a bare quick edit (an instruction); else the split of dictated text
// from an addressed command after it. An utterance from which the inline pass leaves dictated
// text, of more than 16 words, or said as a question, is never an edit command as a whole.
SpokenInDictation find_spoken_commands(std::string_view utterance);

// "scratch that", which takes the previous dictation back out before this one goes on.
FoundCommand scratch_previous_dictation();

}  // namespace vireth::actions
