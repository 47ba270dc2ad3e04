// The help answer texts filled from the user's shortcuts and settings, the "can you …" replies,
// and the shortcut label with its key symbols.
#include "text/about/help_texts.h"

#include <algorithm>
#include <initializer_list>

#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"
#include "text/utf8_chars.h"

namespace vireth::text::about {
namespace {

constexpr std::string_view kCapabilitiesText =
    "**Vireth types what you say, and does what you ask — all on your computer.**\n\n**What it can do**\n- Type anywhere: press {}, talk, and press it again.\n- Change text: highlight it and say “Vireth, make it shorter”, “fix the grammar” or “make this bold”.\n- Write for you: “Vireth, write a thank-you note to Ada.”\n- Answer questions: meanings, exact sums with the steps, how to do something, and three ways to reply.\n- Read to you: press Listen on an answer, or say “Vireth, read this to me.”\n- Look at your screen when you ask: “Vireth, summarise this page.”\n- Lists and fixes while you dictate: “new line”, “first … second …”, “scratch that”.\n- Learn your words: fix a word where it landed and Vireth gets it right next time.\n\n**Good to know**\n{}";
constexpr std::string_view kDictationText =
    "**Press {}, talk, and press it again — your words appear wherever you were typing.**\n\n**In simple terms**\nClick into any text box first — email, chat, documents, anywhere. Vireth adds the punctuation for you. Say “new line” or “scratch that” while you talk.\n\n**Good to know**\nYou can change the shortcut in Settings › General.";
constexpr std::string_view kCommandsText =
    "**Start with “Vireth, …” — or press {} — and say what you want.**\n\n**In simple terms**\nVireth edits, writes or answers. “Hey Vireth”, “OK Vireth” and “Hi Vireth” work the same. To change specific words, highlight them first.\n\n**Examples**\n- “Vireth, make that more formal”\n- “Vireth, write an email to John saying I'll be ten minutes late”\n- “Vireth, what's a good name for a bakery?”";
constexpr std::string_view kShortcutsText =
    "**Here are your shortcuts on this computer.**\n\n{}\n\n**Good to know**\nChange them in Settings › General.";
constexpr std::string_view kModesText =
    "**A mode decides how your words are polished — press {} to switch.**\n\n**In simple terms**\n- Raw — exactly as you said it\n- Clean — tidy and punctuated\n- Email — ready to send\n- Message — short and natural\n\n**Good to know**\nYou'll find every mode on the Modes page in Vireth's window.";
constexpr std::string_view kCancelText =
    "**Press {} to cancel a recording.**\n\n**In simple terms**\nNothing is typed when you cancel. To remove what Vireth just typed, say “scratch that”.\n\n**Good to know**\nYou can change the shortcut in Settings › General.";
constexpr std::string_view kPrivacyText =
    "**Everything happens on your computer — your voice, your text and Vireth's answers never leave it.**\n\n**In simple terms**\n- The microphone is on only while you are recording.\n- Answers come from Vireth AI on this computer, without the internet.\n- Vireth reads text only when you ask it to, and it never reads password windows.\n- Learning your words happens on your computer only.";
constexpr std::string_view kOfflineText =
    "**Yes — Vireth works offline: dictation, editing and answers all happen on this computer.**\n\n**In simple terms**\nBecause it's offline, Vireth can't look up news or prices. “Search the web ↗” on an answer opens your browser when you want that — Vireth itself sends nothing.";
constexpr std::string_view kLanguageText =
    "**Choose the language you dictate in, and Vireth uses an engine that understands it.**\n\n**In simple terms**\nIts fastest engine is built specifically for English. The Many languages engine understands English and many other languages, and you can mix them in one dictation. {}\n\n**Good to know**\nChange it in Settings › Language. AI editing works best in English for now.";
constexpr std::string_view kAiEditorText =
    "**The AI editor is Vireth AI on your own computer: it polishes your words, writes and answers — without the internet.**\n\n**In simple terms**\n{} Raw mode types exactly what you said and doesn't need it.";
constexpr std::string_view kLearningText =
    "**If Vireth gets a word wrong, just fix it where it landed — with “Learn from my edits” on, it gets it right next time.**\n\n**In simple terms**\n- Add names and special words in Settings › Dictionary.\n- A small line confirms each word Vireth learns, with Undo.\n- Learning happens on your computer only.";
constexpr std::string_view kSpokenFormattingText =
    "**Say these while you dictate — they work in every mode.**\n\n**In simple terms**\n- “new line” and “new paragraph”\n- “first … second … third …” becomes a numbered list\n- “bullet point” starts a bulleted line\n- “scratch that” removes what Vireth just typed";
constexpr std::string_view kEditingText =
    "**Highlight the words first, then say the change.**\n\n**In simple terms**\nVireth changes only what you highlighted; with nothing highlighted, it changes what it just typed.\n\n**Examples**\n- “Vireth, make this bold”\n- “Vireth, translate this into French”\n- “Vireth, fix the spelling”";
constexpr std::string_view kWritingText =
    "**Yes — start with “Vireth, write …” (or press {}) and say what you need.**\n\n**Examples**\n- “Vireth, write a thank-you note to Ada”\n- “Vireth, write an email to John saying I'll be ten minutes late”";
constexpr std::string_view kAskingText =
    "**Start with “Vireth, …” (or press {}) and ask anything — a meaning, a sum, how to do something.**\n\n**In simple terms**\nThe answer opens in a card with Copy, Insert, Listen and Tell me more. Sums come out exact, with the steps. Vireth works offline, so it can't look up news or prices.";
constexpr std::string_view kReadAloudText =
    "**Yes — press Listen on an answer, or say “Vireth, read this to me”.**\n\n**In simple terms**\nIt reads the text you highlighted, or what Vireth just typed. Pause or Stop while it reads. It uses Vireth's own voice, on your computer; nothing goes online.";
constexpr std::string_view kScreenText =
    "**Yes — when you ask, Vireth can read the window in front of you.**\n\n**In simple terms**\nWith nothing highlighted, ask about what's on screen: “Vireth, summarise this page” or “Vireth, is this a scam?”. Nothing leaves your computer, and password windows are never read.\n\n**Good to know**\nOn long pages Vireth scrolls to read it all, then brings you right back — press {} to stop. Turn it off in Settings › Privacy.";
constexpr std::string_view kAvailabilityText =
    "**Vireth is on Mac and Windows first, with phones next.**\n\n**Good to know**\nIt works in the apps you already use — email, chat, documents, anywhere you can type.";
constexpr std::string_view kHistoryText =
    "**Your recent dictations are in History, in Vireth's window.**\n\n**Good to know**\nThey stay on your computer.";

constexpr std::string_view kOverviewHead =
    "**Vireth is voice intelligence that runs entirely on your computer: you speak, and it types, edits, writes and "
    "answers. ";
constexpr std::string_view kOverviewTail =
    "**\n\n**In simple terms**\nPress {}, talk, and your words appear wherever you're typing, with punctuation added. "
    "Start with “Vireth, …” — or press {} — to change text, write something or ask a question. Everything happens on "
    "your computer; your voice and your text never leave it.\n\n**Good to know**\n{}";
constexpr std::string_view kPauseText =
    "**Press {} to pause a recording.**\n\n**Good to know**\nYou can change the shortcut in Settings › General.";
constexpr std::string_view kNoPauseText =
    "**Pause doesn't have a shortcut on this computer yet.**\n\n**Good to know**\nYou can set one in Settings › "
    "General.";
constexpr std::string_view kTroubleHead =
    "**Most problems are a permission or the wrong microphone.**\n\n**Things to check**\n- Nothing gets typed: check "
    "that the right microphone is chosen in Settings › General, and speak after the overlay shows your voice moving.";
constexpr std::string_view kTroubleMac =
    "\n- Vireth can't use your microphone: turn on Vireth's microphone switch in macOS's Privacy & Security settings.";
constexpr std::string_view kTroubleOther =
    "\n- Vireth can't use your microphone: in Windows' microphone settings, turn on “Microphone access” and “Let "
    "desktop apps access your microphone”.\n- Some windows won't accept typing: apps running as administrator block "
    "it. Vireth leaves your text on the clipboard — press Ctrl+V.";
constexpr std::string_view kTroubleTail =
    "\n\n**Good to know**\nStill stuck? Email us from Support — we usually reply within one working day.";
constexpr std::string_view kGuideLine = "The full guide is in Vireth's window: Support › How Vireth works.";
constexpr std::string_view kUnsetLabel = "its shortcut (set it in Settings › General)";

// The template with each "{}" filled in turn.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values) {
  std::string out;
  auto value = values.begin();
  std::size_t from = 0;
  while (value != values.end()) {
    const auto at = text.find("{}", from);
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from)).append(*value++);
    from = at + 2;
  }
  out.append(text.substr(from));
  return out;
}

std::string in_sentence(const std::string& label) { return label.empty() ? std::string(kUnsetLabel) : label; }

std::string shortcut_list(const AboutContext& c) {
  const std::pair<std::string_view, const std::string*> rows[] = {{"Dictate", &c.dictate_shortcut},
                                                                   {"Talk to Vireth", &c.talk_shortcut},
                                                                   {"Switch mode", &c.switch_mode_shortcut},
                                                                   {"Pause", &c.pause_shortcut},
                                                                   {"Cancel", &c.cancel_shortcut}};
  std::string out;
  for (const auto& [name, label] : rows) {
    if (!out.empty()) out += '\n';
    out += "- " + std::string(name) + ": " + (label->empty() ? std::string("not set") : *label);
  }
  return out;
}

std::string language_line(const std::vector<std::string>& languages) {
  if (languages.empty()) return "Your dictation language is set to Automatic.";
  if (languages.size() == 1) return "Your dictation language is set to " + languages.front() + ".";
  std::string names;
  for (const std::string& name : languages) names += (names.empty() ? "" : ", ") + name;
  return "Your dictation languages are " + names + ".";
}

bool touches(std::string_view q, std::initializer_list<std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return q.find(p) != std::string_view::npos; });
}

std::string key_name(const std::string& piece) {
  if (piece.size() == 1)
    return piece[0] >= 'a' && piece[0] <= 'z' ? std::string(1, static_cast<char>(piece[0] - 'a' + 'A')) : piece;
  if (piece == "fn") return piece;
  if (piece[0] == 'f' && piece.find_first_not_of("0123456789", 1) == std::string::npos) return "F" + piece.substr(1);
  if (piece == "space") return "Space";
  if (piece == "enter" || piece == "return") return "Return";
  if (piece == "esc" || piece == "escape") return "Esc";
  if (piece == "tab") return "Tab";
  const DecodedChar first = decode_char(piece, 0);
  return uppercase_char(first.ch) + piece.substr(first.len);
}

}  // namespace

std::optional<std::string> about_answer(std::string_view question, const AboutContext& c) {
  const std::string talk = in_sentence(c.talk_shortcut), dictate = in_sentence(c.dictate_shortcut),
                    mode = in_sentence(c.switch_mode_shortcut), cancel = in_sentence(c.cancel_shortcut);
  switch (about_topic(question)) {
    case AboutTopic::Overview:
      return std::string(kOverviewHead) + "Vireth was created by " + std::string(kCreatorFullName) + "." +
             fill(kOverviewTail, {dictate, talk, kGuideLine});
    case AboutTopic::Capabilities: return fill(kCapabilitiesText, {dictate, kGuideLine});
    case AboutTopic::Dictation: return fill(kDictationText, {dictate});
    case AboutTopic::Commands: return fill(kCommandsText, {talk});
    case AboutTopic::Shortcuts: return fill(kShortcutsText, {shortcut_list(c)});
    case AboutTopic::Modes: return fill(kModesText, {mode});
    case AboutTopic::Cancel: return fill(kCancelText, {cancel});
    case AboutTopic::Pause:
      return c.pause_shortcut.empty() ? std::string(kNoPauseText) : fill(kPauseText, {c.pause_shortcut});
    case AboutTopic::Privacy: return std::string(kPrivacyText);
    case AboutTopic::Offline: return std::string(kOfflineText);
    case AboutTopic::Language: return fill(kLanguageText, {language_line(c.dictation_languages)});
    case AboutTopic::AiEditor:
      return fill(kAiEditorText, {c.ai_model_installed ? "It's installed on this computer."
                                                       : "It isn't on this computer yet — you can add it in Settings "
                                                         "› Advanced › AI editing."});
    case AboutTopic::Learning: return std::string(kLearningText);
    case AboutTopic::SpokenFormatting: return std::string(kSpokenFormattingText);
    case AboutTopic::Editing: return std::string(kEditingText);
    case AboutTopic::Writing: return fill(kWritingText, {talk});
    case AboutTopic::Asking: return fill(kAskingText, {talk});
    case AboutTopic::ReadAloud: return std::string(kReadAloudText);
    case AboutTopic::Screen: return fill(kScreenText, {cancel});
    case AboutTopic::Availability: return std::string(kAvailabilityText);
    case AboutTopic::History: return std::string(kHistoryText);
    case AboutTopic::Troubleshooting:
      return std::string(kTroubleHead) + std::string(c.platform == "macos" ? kTroubleMac : kTroubleOther) +
             std::string(kTroubleTail);
    case AboutTopic::AboutProduct:
    case AboutTopic::None: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> can_you_reply(std::string_view question) {
  const std::string q = normalise_about_question(question);
  if (!touches(q, {" can you ", " could you ", " are you able to ", " do you ", " will you ", " can vireth ",
                   " does vireth ", " is vireth able "}) ||
      touches(q, {" saying ", " telling ", " that says ", " to say "}))
    return std::nullopt;
  if (touches(q, {" send emails ", " send an email ", " send email ", " send my email ", " send mail ",
                  " email people ", " send e mails "}))
    return "I can write an email for you and put it in your email app, but I never press Send: you send it yourself.";
  if (touches(q, {" set a reminder ", " set reminders ", " remind me ", " set an alarm ", " set alarms ",
                  " set a timer ", " reminders "}))
    return "I can't set reminders, alarms or timers. I can write the line for your calendar or to-do list.";
  if (touches(q, {" search the web ", " search the internet ", " search online ", " google things ", " browse ",
                  " go online ", " use the internet ", " access the internet ", " look things up online ",
                  " check the internet "}))
    return "I don't go online. On an answer, Search the web opens your browser when you click it; Vireth itself sends "
           "nothing.";
  if (touches(q, {" see my screen ", " look at my screen ", " read my screen ", " watch my screen ",
                  " see what i m doing ", " see what i am doing "}))
    return "Only when you ask: then I can read the window in front of you. I never look on my own, I never read "
           "password windows, and you can turn it off in Settings › Privacy.";
  if (touches(q, {" remember ", " remember me ", " remember this ", " remember our ", " remember what ",
                  " keep memories ", " memory "}))
    return "I don't remember things by myself between conversations. Your conversations are kept in History on this "
           "computer, and you can continue one from the Ask page.";
  if (touches(q, {" make calls ", " make a call ", " call someone ", " call people ", " phone someone ",
                  " send texts ", " send a text ", " send messages ", " send sms ", " text people ",
                  " send whatsapp "}))
    return "I can't make calls or send messages. I can write the message for you to send.";
  if (touches(q, {" open apps ", " open an app ", " control my computer ", " click for me ", " play music ",
                  " play a song ", " order food ", " buy things ", " make payments ", " pay for "}))
    return "I can't do that. I type, edit and write where you're typing, answer questions, and read text aloud, all "
           "on your computer.";
  return std::nullopt;
}

std::string shortcut_label(std::string_view binding) {
  bool ctrl = false, alt = false, shift = false, cmd = false;
  std::vector<std::string> keys;
  std::size_t start = 0;
  while (true) {
    const auto plus = binding.find('+', start);
    std::string piece(trim_white_space(binding.substr(start, plus == std::string_view::npos ? plus : plus - start)));
    for (char& ch : piece)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (piece.size() > 4 && piece.ends_with("_left"))
      piece.resize(piece.size() - 5);
    else if (piece.size() > 5 && piece.ends_with("_right"))
      piece.resize(piece.size() - 6);
    if (piece.empty()) {
    } else if (piece == "ctrl" || piece == "control") {
      ctrl = true;
    } else if (piece == "alt" || piece == "option") {
      alt = true;
    } else if (piece == "shift") {
      shift = true;
    } else if (piece == "cmd" || piece == "command" || piece == "meta" || piece == "super" || piece == "win") {
      cmd = true;
    } else {
      keys.push_back(key_name(piece));
    }
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  std::string modifiers;
  if (ctrl) modifiers += "⌃";
  if (alt) modifiers += "⌥";
  if (shift) modifiers += "⇧";
  if (cmd) modifiers += "⌘";
  std::string names;
  for (const std::string& key : keys) names += (names.empty() ? "" : " ") + key;
  if (modifiers.empty()) return names;
  if (names.empty()) return modifiers;
  return modifiers + " " + names;
}

}  // namespace vireth::text::about
