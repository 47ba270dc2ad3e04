// The request text forms, the opener strip and the yes/no question test.
#include "text/talk/request_forms.h"

#include <array>
#include <vector>

#include "text/fold/match_fold.h"
#include "text/screen_intent/decisions.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::talk {
namespace {

// The name alone and after the greetings, then the polite openers, longest forms first.
const std::vector<std::string>& greeting_openers() {
  static const std::vector<std::string> openers = [] {
    const std::string name(kWakeName);
    std::vector<std::string> out = {name};
    for (const std::string_view greeting : {"hey", "hi", "hello", "ok", "okay", "yo"}) {
      out.push_back(std::string(greeting) + " " + name);
    }
    for (const std::string_view p :
         {"can you please", "could you please", "would you please", "will you please", "can u please", "can you",
          "could you", "would you", "will you", "can u", "i need you to", "i want you to", "i'd like you to",
          "i would like you to", "i'd love you to", "i need", "i want", "i'd like", "i would like", "i'd love",
          "help me", "please", "pls", "plz", "kindly", "abeg", "so", "um", "uh", "erm", "ok", "okay", "alright",
          "now", "just", "quickly", "also", "and"}) {
      out.emplace_back(p);
    }
    return out;
  }();
  return openers;
}

constexpr std::array<std::string_view, 18> kYesNoStarts = {
    " does ", " do ", " is ", " are ", " can ", " will ", " has ", " have ", " did ", " isn't ", " don't ",
    " aren't ", " can't ", " doesn't ", " was it true", " true or false", " myth or fact", " fact or myth"};
constexpr std::array<std::string_view, 17> kAddressedStarts = {
    " do you ", " can we ", " can you ", " could you ", " will you ", " would you ", " are you ", " is there ",
    " are there ", " do i ", " is this ", " is that ", " does this ", " does that ", " is it possible to ",
    " have you ", " did you "};

}  // namespace

RequestForms request_forms(std::string_view text) {
  RequestForms forms{text, shape::fold_hyphens_for_match(text), {}, lowercase_full(text)};
  forms.stripped = strip_greeting_wake(forms.folded);
  return forms;
}

std::string strip_greeting_wake(std::string_view folded) {
  std::string x(folded);
  bool stripped = true;
  while (stripped) {
    stripped = false;
    for (const std::string& p : greeting_openers()) {
      const std::string head = " " + p + " ";
      if (x.starts_with(head) && x.size() > head.size()) {
        x.erase(0, p.size() + 1);
        stripped = true;
        break;
      }
    }
  }
  return x;
}

bool is_yes_no_question(std::string_view text) {
  if (screen_intent::is_general_question(text)) return true;
  std::string q = fold::fold_for_match(text);
  const std::string name = " " + std::string(kWakeName) + " ";
  for (const std::string_view lead : {std::string_view(name), std::string_view(" hey "), std::string_view(" ok "),
                                      std::string_view(" so ")}) {
    if (q.starts_with(lead)) {
      q.erase(0, lead.size());
      break;
    }
  }
  q = " " + std::string(trim_white_space_start(q));
  if (!shape::starts_with_any(q, kYesNoStarts) || shape::starts_with_any(q, kAddressedStarts)) return false;
  if (shape::split_words(q).size() > 30) return false;
  return !screen_intent::asks_for_decision(text);
}

}  // namespace vireth::text::talk
