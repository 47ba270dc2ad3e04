// The text rules one finished dictation goes through, in the order the dictation pipeline runs
// them: the inline spoken commands (scratch that, line breaks, spoken lists, commands inside the
// dictation), the marker-based self-correction, mis-heard product names, the chosen English
// spelling and, when lists were said, the HTML of a rich paste. Shared by the speed benchmark
// and the tests of the text rules; header-only.
#pragma once

#include <string>
#include <string_view>

#include "text/inline_commands.h"
#include "text/markdown.h"
#include "text/product_names.h"
#include "text/self_correction.h"
#include "text/spelling_style.h"

namespace vireth::text {

// About 200 spoken words with line-break commands, "scratch that", a self-correction, a spoken
// list, words with British spellings and a mis-heard product name.
inline constexpr std::string_view kSampleDictation =
    "Hi everyone, thanks for joining the call this morning. I wanted to recap what we agreed "
    "so that nobody has to dig through their notes later. New paragraph. The launch is now "
    "planned for Tuesday, sorry, Wednesday, because the colour review of the new packaging "
    "took longer than we hoped. We will organise a short rehearsal the day before and I will "
    "send the centre a reminder about the room. Here is the plan. First we review the draft "
    "with the design team. Then we send it to the printers. Finally we celebrate with lunch "
    "at the usual place. I think we should also order pizza for everyone who stays late. "
    "Scratch that. We will sort the catering once the numbers are clear. New paragraph. A few "
    "people asked whether we could use chat gpt as an assistant to summarise the customer "
    "feedback. That is fine for a first pass, but please check every summary against the "
    "original comments. The travel budget stays the same, and anyone who needs to book "
    "flights should talk to finance before Friday. New line. If anything in this note looks "
    "wrong, reply to me directly and I will correct it before the programme is shared with "
    "the wider team.";

// What the chain makes of one dictation.
struct CleanedDictation {
  std::string text;  // the text to paste
  std::string html;  // its HTML when the dictation said a list, else empty
  std::size_t edits = 0;  // edit steps said in the dictation, left for the caller
  friend bool operator==(const CleanedDictation&, const CleanedDictation&) = default;
};

// The dictation cleaned, with American spelling when `american` is set, British otherwise.
inline CleanedDictation clean_dictation(std::string_view transcript, bool american) {
  CleanedDictation out;
  out.text = std::string(transcript);
  std::size_t lists = 0;
  if (auto inline_outcome = apply_inline_commands(out.text)) {
    out.text = std::move(inline_outcome->text);
    out.edits = inline_outcome->edits.size();
    lists = inline_outcome->lists;
  }
  if (auto corrected = selfcorrect_marker(out.text)) out.text = std::move(*corrected);
  if (auto named = phonetic_fold_topics(out.text)) out.text = std::move(named->text);
  if (looks_english(out.text)) out.text = apply_spelling_style(out.text, american);
  if (lists > 0) out.html = markdown_to_html(out.text);
  return out;
}

}  // namespace vireth::text
