// The notes a model puts into its answers, taken out because the answer card adds its own:
// opening sentences saying it cannot check live data, uncertainty sentences anywhere, and advice
// disclaimers where the card's note follows; and the shown text with its lead line and note.
// Pure; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vireth::text::ask {

// The answer without its leading "I don't have access…" sentences; empty when it has nothing else.
std::string strip_access_disclaimers(std::string_view answer);

struct HedgeStripped {
  std::string text;
  bool hedged = false;  // an uncertainty sentence was removed
};
// Uncertainty sentences removed (and advice disclaimers when `note_follows`), emptied list items
// and sections dropped, runs of blank lines collapsed.
HedgeStripped strip_hedge_sentences(std::string_view answer, bool note_follows);

// A sentence that disclaims advice or refers to a professional without urgency.
bool has_advice_disclaimer(std::string_view sentence);

// The lead line, the cleaned answer and the note in italics, each after a blank line.
std::string unsure_answer_text(std::string_view answer, const std::optional<std::string>& lead,
                               const std::optional<std::string>& note);

}  // namespace vireth::text::ask
