// The about-question normaliser (heard forms of the wake word made the name), the help topic
// classifier and topic names, and the spoken edit command and mis-heard name tests.
#include "text/about/help_topics.h"

#include <algorithm>
#include <vector>

#include "text/talk/edit_matcher.h"
#include "text/talk/tokens.h"
#include "text/talk/write_requests.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"

namespace vireth::text::about {
namespace {

bool has_part(std::string_view q, std::string_view part) { return q.find(part) != std::string_view::npos; }
bool any_part(std::string_view q, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return has_part(q, p); });
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs of letters, digits and apostrophes; with `trim`, apostrophes are cut from both ends and a
// final "'s" is dropped.
std::vector<std::string> about_question_words(std::string_view text, bool trim) {
  std::vector<std::string> words;
  std::string word;
  auto finish = [&] {
    if (trim) {
      while (!word.empty() && word.front() == '\'') word.erase(word.begin());
      while (!word.empty() && word.back() == '\'') word.pop_back();
      if (word.size() > 2 && word.ends_with("'s")) word.resize(word.size() - 2);
    }
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const DecodedChar d = decode_char(text, i);
    if (is_alphanumeric(d.ch) || d.ch == U'\'')
      word.append(text.substr(i, d.len));
    else
      finish();
    i += d.len;
  }
  finish();
  return words;
}

// The recognised-edit test the spoken edit command rests on.
bool recognised_edit_command(std::string_view text) {
  return talk::match_edit_command(text, false, true).kind == talk::TalkKind::edit;
}

constexpr std::string_view kSubjectVerbs[] = {
    "is", "has", "was", "can", "isnt", "does", "cant", "wont", "will", "uses", "isn't", "can't", "won't", "keeps",
    "types", "typed", "works", "needs", "sends", "doesnt", "hasn't", "wasn't", "doesn't", "stopped"};

}  // namespace

std::string_view about_topic_name(AboutTopic topic) {
  static constexpr std::string_view kNames[] = {
      "Overview", "Capabilities", "Dictation", "Commands", "Shortcuts", "Modes", "Cancel", "Pause",
      "Privacy", "Offline", "Language", "AiEditor", "Learning", "SpokenFormatting", "Editing", "Writing",
      "Asking", "ReadAloud", "Screen", "Availability", "History", "Troubleshooting", "AboutProduct", "None"};
  const auto index = static_cast<std::size_t>(topic);
  return index < std::size(kNames) ? kNames[index] : "None";
}

bool begins_with_any_phrase(std::initializer_list<std::string_view> phrases, std::string_view text) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return text.starts_with(p); });
}

bool is_product_name_mishearing(std::string_view text) {
  const std::vector<std::string> words = about_question_words(lowercase_full(text), false);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (is_wake_word(words[i])) return true;
    if (i + 1 < words.size() && is_wake_pair(words[i], words[i + 1])) return true;
  }
  return false;
}

std::string normalise_about_question(std::string_view question) {
  std::string q = lowercase_full(question);
  replace_every(q, "\u2019", "'");
  replace_every(q, "\u2018", "'");
  std::replace(q.begin(), q.end(), '`', '\'');
  q = " " + q + " ";
  static constexpr std::pair<std::string_view, std::string_view> kForms[] = {
      {" what's ", " what is "}, {" whats ", " what is "},   {" who's ", " who is "},     {" it's ", " it is "},
      {" that's ", " that is "}, {" where's ", " where is "}, {" how's ", " how is "}, {" there's ", " there is "}};
  for (const auto& [from, to] : kForms) replace_every(q, from, to);
  std::vector<std::string> words = about_question_words(q, true);
  std::vector<std::string> named;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i + 1 < words.size() && is_wake_pair(words[i], words[i + 1]) && !is_wake_word(words[i]) &&
        !is_wake_word(words[i + 1])) {
      named.emplace_back(kWakeName);
      ++i;
    } else {
      named.push_back(is_wake_word(words[i]) ? std::string(kWakeName) : words[i]);
    }
  }
  std::size_t from = 0;
  if (named.size() >= 2) {
    const std::string& first = named[0];
    if ((first == "ok" || first == "hi" || first == "hey" || first == "okay" || first == "hello") &&
        named[1] == kWakeName)
      from = 2;
    else if (first == kWakeName &&
             std::find(std::begin(kSubjectVerbs), std::end(kSubjectVerbs), named[1]) == std::end(kSubjectVerbs))
      from = 1;
  }
  std::string out = " ";
  for (std::size_t i = from; i < named.size(); ++i) out += named[i] + " ";
  if (out.size() == 1) out += ' ';
  return out;
}

AboutTopic about_topic(std::string_view question) {
  using T = AboutTopic;
  const std::string q = normalise_about_question(question);
  const bool names = has_part(q, " vireth ");
  if (names) {
    const std::string_view trimmed = trim_white_space(q);
    if (begins_with_any_phrase({"write ", "draft ", "make ", "translate ", "turn ", "fix ", "rewrite ", "reply ",
                                "summarise ", "summarize ", "read ", "copy ", "spell ", "type "},
                               trimmed) &&
        !has_part(q, " can ") && !has_part(q, " how "))
      return T::None;
  } else {
    const bool app = any_part(
        q, {" who are you ", " what are you ", " what is your name ", " what's your name ", " whats your name ",
            " what can you do ", " things you can do ", " things can you do ", " can you do ", " what else can you do ",
            " what do you do ", " what all can you do ", " how can you help ", " how do you work ", " how do i use you ",
            " how do i talk to you ", " are you private ", " are you safe ", " are you listening ",
            " are you always listening ", " do you listen ", " do you record ", " do you send ", " do you store ",
            " do you save ", " do you keep ", " do you share ", " do you upload ", " do you collect ",
            " do you need internet ", " do you need the internet ", " do you work offline ", " do you work without ",
            " can you work offline ", " can you work without ", " do you use the internet ", " do you go online ",
            " are you online ", " are you offline ", " do you speak ", " do you understand ", " do you support ",
            " what languages do you ", " which languages do you ", " can you see my screen ",
            " can you read my screen ", " can you read to me ", " can you read aloud ", " can you learn ",
            " do you learn ", " do you work on windows ", " do you work on mac ", " do you run on ", " who made you ",
            " who created you ", " who built you ", " who developed you ", " who designed you ", " who owns you ",
            " who are you made by ", " are you chatgpt ", " are you gemini ", " are you google ", " are you siri ",
            " are you alexa ", " is my voice ", " does my voice ", " are my recordings ", " is my data ",
            " does my data ", " are my words "});
    const bool shortcut = any_part(q, {" shortcut", " hotkey", " key to ", " keys "}) &&
                          any_part(q, {" my shortcut", " my keyboard shortcut", " my hotkey", "dictat", " talk ", " record",
                                  " switch mode", " change mode", " the mode", " cancel", " pause"});
    const bool feature = any_part(
        q, {" dictate ", " dictating ", " start dictation ", " start a dictation ", " start recording ",
            " stop recording ", " cancel a recording ", " stop a recording ", " stop the recording ", " a recording i ",
            " microphone always ", " mic always ", " microphone on ", " mic on ", " add a word ", " add a name ",
            " to the dictionary ", " to my dictionary ", " in the dictionary settings ", " cancel the recording ",
            " cancel my recording ", " cancel recording ", " pause a recording ", " pause the recording ",
            " pause recording ", " switch modes ", " switch mode ", " change modes ", " change mode ",
            " change the mode ", " what modes ", " which modes ", " raw mode ", " clean mode ", " email mode ",
            " message mode ", " ai editor ", " ai editing ", " scratch that ", " learn from my edits ", " talk key ",
            " talk to vireth ", " voice replies ", " read aloud "});
    if (!app && !shortcut && !feature) return T::None;
  }
  const T topic = [&] {
    if (any_part(q, {" not working ", " doesn't work ", " doesnt work ", " does not work ", " isn't working ",
                " nothing gets typed ", " nothing is typed ", " not typing ", " isn't typing ", " isnt typing ",
                " stopped typing ", " stopped working ", " won't work ", " can't use my microphone ", " doesn't type ",
                " won't type ", " can't hear ", " microphone isn't ", " mic isn't ", " problem ", " trouble",
                " broken ", " stuck "}))
      return T::Troubleshooting;
    if (any_part(q, {" shortcut", " hotkey", " keyboard ", " keys ", " key to ", " key for "}) && !has_part(q, " talk key ")) {
      if (any_part(q, {" cancel", " stop "})) return T::Cancel;
      if (has_part(q, " pause")) return T::Pause;
      if (has_part(q, " mode")) return T::Modes;
      if (any_part(q, {" talk", " ask ", " command"})) return T::Commands;
      if (any_part(q, {"dictat", " record", " type "})) return T::Dictation;
      return T::Shortcuts;
    }
    if (any_part(q, {" privacy ", " private ", " microphone always ", " mic always ", " microphone on ", " mic on ",
                " safe ", " secure ", " my data ", " data ", " listening ", " listen ", " spy ", " record me ",
                " recording me ", " send ", " upload ", " share my ", " store ", " keep my ", " cloud ", " track ",
                " telemetry "}))
      return T::Privacy;
    if (any_part(q, {" offline ", " internet ", " online ", " wifi ", " wi-fi ", " connection ", " look up the news ",
                " news "}))
      return T::Offline;
    if (any_part(q, {" language", " speak ", " yoruba ", " french ", " spanish ", " igbo ", " hausa "})) return T::Language;
    if (any_part(q, {" ai editor ", " ai editing ", " local model ", " which model ", " what model ", " ai model ",
                " gemma "}))
      return T::AiEditor;
    if (any_part(q, {" learn", " teach ", " new word", " dictionary ", " remember my words ", " wrong word ",
                " names right ", " spell my name "}))
      return T::Learning;
    if (any_part(q, {" list", " bullet", " new line ", " new paragraph ", " scratch that ", " undo "}))
      return T::SpokenFormatting;
    if (any_part(q, {" read aloud ", " read to me ", " read it to me ", " read this to me ", " listen ", " voice repl",
                " out loud ", " speak the answer "}))
      return T::ReadAloud;
    if (any_part(q, {" screen ", " window in front "})) return T::Screen;
    if (any_part(q, {" windows ", " mac ", " macos ", " linux ", " iphone ", " android ", " phone ", " computers "}))
      return T::Availability;
    if (any_part(q, {" history ", " past dictations ", " old dictations ", " previous dictations ", " what i said before "}))
      return T::History;
    if (any_part(q, {" cancel", " stop recording ", " stop a recording ", " stop the recording ",
                " recording i don't want "}))
      return T::Cancel;
    if (has_part(q, " pause")) return T::Pause;
    if (has_part(q, " mode")) return T::Modes;
    if (any_part(q, {" highlight", " select ", " change text ", " edit text ", " edit my text ", " make it bold ",
                " make this bold ", " bold ", " translate "}))
      return T::Editing;
    if (any_part(q, {" write ", " writing ", " email for me ", " draft "})) return T::Writing;
    if (any_part(q, {" ask you ", " ask vireth ", " ask questions ", " ask a question ", " answer questions ",
                " answer my questions ", " questions "}))
      return T::Asking;
    if (any_part(q, {" talk to vireth ", " talk to you ", " talk key ", " give vireth ", " instructions ", " commands ",
                " tell vireth "}))
      return T::Commands;
    if (any_part(q, {"dictat", " start recording ", " type for me ", " voice typing ", " type with my voice ",
                " how do i use ", " get started ", " start using "}))
      return T::Dictation;
    if (any_part(q, {" what can ", " what else can ", " what do ", " what does vireth do ", " you can do ",
                " vireth can do ", " things vireth ", " features ", " feature ", " can vireth ", " can you ",
                " how can vireth help ", " how can you help ", " good for ", " use vireth for ", " capable ",
                " able to "}))
      return T::Capabilities;
    if (any_part(q, {" what is vireth ", " what's vireth ", " whats vireth ", " who is vireth ", " who are you ",
                " what are you ", " your name ", " tell me about vireth ", " explain vireth ", " what is ", " what's ",
                " who is ", " describe ", " about vireth ", " introduce ", " how does vireth work ",
                " how do you work ", " who made you ", " who created you ", " who built you ", " who developed you ",
                " who designed you ", " who owns you ", " who are you made by ", " are you chatgpt ",
                " are you gemini ", " are you google ", " are you siri ", " are you alexa "}))
      return T::Overview;
    if (names &&
        begins_with_any_phrase({"what ", "who is", "who are", "tell me", "explain", "describe", "so what", "and what"},
                               trim_white_space(q)) &&
        !any_part(q, {" made ", " founded ", " created ", " built ", " owns ", " cost", " price", " pay ", " company "}))
      return has_part(q, " version ") ? T::AboutProduct : T::Overview;
    return T::AboutProduct;
  }();
  if (topic == T::AboutProduct && !names) return T::None;
  return topic;
}

bool is_spoken_edit_command(std::string_view text) {
  const std::string_view rest = trim_white_space(talk::strip_wake_word(text));
  if (const auto written = talk::is_write_request(rest)) return recognised_edit_command(*written);
  return recognised_edit_command(rest);
}

}  // namespace vireth::text::about
