// What a usable screen read is turned into, by request kind: a question for Ask with the window
// as its context, reply options or a written reply, the items copied, or a translation
// (see screen_read.h).
#include <algorithm>
#include <array>
#include <cctype>

#include "assistant/answer_card/card.h"
#include "assistant/ask/reply_option.h"
#include "assistant/command/prompts.h"
#include "assistant/command/reply_suggestions.h"
#include "assistant/screen/screen_read.h"
#include "core/logging/log.h"
#include "text/reply_context.h"
#include "text/screen_intent/screen_clean.h"
#include "text/utf8_chars.h"

namespace vireth::screen {
namespace {

using command::CommandResult;
namespace outcome = command::outcome;
constexpr std::string_view kCopyLog = "vireth_app_lib::screen";
constexpr command::OutcomeCode kScreenCopied = 49, kScreenNothingFound = 56;
constexpr std::uint32_t kReplyOptions = 3;

constexpr std::array<std::string_view, 112> kGenericReplyWords = {
    "reply", "replies", "respond", "response", "answer", "write", "draft", "compose", "send", "make", "type", "give",
    "create", "do", "a", "an", "the", "to", "this", "that", "these", "those", "his", "her", "their", "its", "email",
    "emails", "mail", "message", "messages", "text", "note", "dm", "chat", "thread", "him", "them", "it", "me", "my",
    "mine", "for", "please", "vireth", "can", "you", "could", "would", "will", "back", "quick", "quickly", "short",
    "brief", "briefly", "nice", "nicely", "polite", "politely", "kind", "kindly", "warm", "warmly", "professional",
    "professionally", "formal", "formally", "friendly", "casual", "casually", "simple", "proper", "good", "now", "here",
    "there", "on", "of", "in", "screen", "one", "someone", "something", "some", "reply's", "and", "just", "up", "out",
    "with", "from", "what", "they", "she", "he", "said", "say", "says", "sent", "got", "help", "let's", "lets", "us",
    "we", "i", "be", "is", "are", "was", "her"};

constexpr std::string_view kControlsHeader = "Controls in this window (what it is, its label, where it is):";

CommandResult ended(command::OutcomeCode code) {
  CommandResult r;
  r.outcome = code;
  return r;
}

// The request's words, lowercased, with curly quotes made straight and other quotation marks dropped.
std::vector<std::string> reply_words(std::string_view request) {
  std::string folded;
  for (std::size_t i = 0; i < request.size();) {
    const auto c = text::decode_char(request, i);
    i += c.len;
    if (c.ch == U'\u2019' || c.ch == U'\u2018') {
      folded += '\'';
    } else if (c.ch == U'"' || c.ch == U'\u201C' || c.ch == U'\u201D') {
      folded += ' ';
    } else {
      text::append_char(folded, c.ch);
    }
  }
  folded = text::lowercase_full(folded);
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= folded.size(); ++i) {
    const char c = i < folded.size() ? folded[i] : ' ';
    const bool part = (static_cast<unsigned char>(c) >= 0x80) || std::isalnum(static_cast<unsigned char>(c)) || c == '\'';
    if (part) {
      word += c;
    } else if (!word.empty()) {
      while (!word.empty() && word.front() == '\'') word.erase(word.begin());
      while (!word.empty() && word.back() == '\'' && !word.ends_with("s'")) word.pop_back();
      if (!word.empty()) words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// The words as runs of letters, digits and apostrophes.
std::size_t letter_digit_word_count(std::string_view text_) {
  text::extract::WordWalk walk(text_);
  std::size_t n = 0;
  while (walk.next_word()) ++n;
  return n;
}

CommandResult ask_about_screen(const ScreenServices& services, const ScreenRequest& request, std::string context,
                               const ScreenText& screen) {
  if (!services.ask) return ended(outcome::kFailed);
  command::ask::AskContext with;
  with.text = std::move(context);
  with.image = screen.image;
  with.picture_only = screen.source == ScreenSource::ocr;
  with.source = 2;
  return command::ask::run_ask(*services.ask, text::trim_white_space(request.text), std::move(with));
}

bool cursor_in_reply_box(platform::Desktop& desktop) {
  const auto focused = desktop.focused_element();
  if (!focused || !focused->editable()) return false;
  const auto role = focused->string_attribute("AXRole");
  return role == "AXTextArea" || role == "AXTextField";
}

// The kind of the application the reply goes to: the one Talk saw focused with the request, else
// the one focused now.
command::AppKind reply_app_kind(const ScreenServices& services, const std::optional<FocusRecord>& focus) {
  if (focus) return command::classify_app_kind(focus->identity, focus->window_title);
  const auto now = textops::get_focused_element_role(services.platform.desktop());
  return now ? command::classify_app_kind(now->app.bundle_id, now->app.window_title) : command::AppKind::Unknown;
}

// A reply is framed as an e-mail by the kind of the application it goes to (a mail application,
// or a browser showing a mail site); an address in the message decides only where the kind is
// unknown, so a chat or a document never gets a greeting and a sign-off.
bool is_email_conversation(command::AppKind app, bool message_has_address) {
  return app == command::AppKind::Unknown ? message_has_address : app == command::AppKind::Email;
}

CommandResult show_reply_ways(const ScreenServices& services, const std::string& question, const std::string& conversation,
                              const std::optional<FocusRecord>& focus, bool generic) {
  if (!services.ai_edit) return ended(outcome::kFailed);
  auto ai = services.ai_edit();
  std::string quoted = conversation;
  std::optional<text::OtherParty> sender;
  bool email = false;
  const std::string first_name = services.user_first_name ? services.user_first_name() : std::string();
  if (generic) {
    const auto context = text::build_reply_context(conversation, question, first_name.empty() ? text::UserName{} : text::UserName{first_name});
    sender = context.other_party;
    email = is_email_conversation(reply_app_kind(services, focus), context.message_has_address);
    if (sender) quoted = "From: " + sender->full_name + "\n" + std::string(text::trim_white_space(conversation));
  }
  auto suggested = command::suggest_replies(ai, question, quoted, kReplyOptions);
  if (!suggested) return ended(suggested.error());
  auto options = std::move(*suggested);
  if (generic) {
    std::erase_if(options, [](const std::string& o) { return letter_digit_word_count(o) < 3; });
    if (email)
      for (auto& option : options) option = email_reply(option, sender ? sender->first_name : "", first_name);
  }
  if (options.empty()) return ended(outcome::kFailed);
  const auto id = command::ask::show_reply_options_card(services.app, question, std::move(options));
  if (generic) {
    const bool in_box = cursor_in_reply_box(services.platform.desktop());
    if (!in_box) answer_card::set_card_hint(services.app, id, "click_reply_then_choose");
    VIRETH_INFO(command::kWriteLogTarget, "Reply: three ways shown (cursor in a reply box: {})", in_box);
  }
  return ended(outcome::kAnswered);
}

CommandResult copy_items(const ScreenServices& services, const ScreenRequest& request, const ScreenText& screen) {
  const bool from_picture = screen.source == ScreenSource::ocr;
  const auto write = [&services](std::string_view text_) { return services.write_clipboard && services.write_clipboard(text_); };
  const auto copied = text::extract::extract_from_screen_text(screen.text, request.copy, from_picture, write);
  VIRETH_INFO(kCopyLog, "{}", text::extract::screen_copy_log_line(copied, from_picture));
  if (!copied.copied) {
    CommandResult r = ended(kScreenNothingFound);
    r.what = copied.kind;
    return r;
  }
  // A clipboard that refused the items is a failure, never "copied".
  if (!copied.written) {
    VIRETH_WARN(kCopyLog, "Screen copy: the clipboard did not take the {} items", copied.count);
    return ended(outcome::kFailed);
  }
  if (services.save_screen_answer) services.save_screen_answer(request.text, copied.joined);
  CommandResult r = ended(kScreenCopied);
  r.count = copied.count;
  r.what = copied.kind;
  return r;
}

CommandResult translate_window(const ScreenServices& services, const ScreenRequest& request, const ScreenText& screen) {
  if (!services.ai_edit) return ended(outcome::kFailed);
  const std::string language = translation_target(request.text);
  auto ai = services.ai_edit();
  auto translated = command::request_ai_edit(ai, "Translate it into " + language + ".", screen.text, 4);
  if (!translated) return ended(translated.error());
  const auto id = answer_card::show_answer_card(services.app, request.text);
  answer_card::finish_answer(services.app, id, std::move(*translated), answer_card::kNoNote);
  CommandResult r = ended(outcome::kAnswered);
  r.language = language;
  return r;
}

}  // namespace

std::string email_reply(std::string_view suggestion, std::string_view sender, std::string_view user_first_name) {
  std::string_view body = text::trim_white_space(suggestion);
  // The suggestion's own opening greeting ("Hi Ann," / "Hello,") gives way to the e-mail's.
  for (const std::string_view opener : {"hi", "hello", "hey", "dear"}) {
    const std::string head = text::lowercase_full(body.substr(0, opener.size()));
    if (head != opener || body.size() == opener.size() || std::isalpha(static_cast<unsigned char>(body[opener.size()]))) continue;
    const auto end = body.find_first_of(",\n!");
    if (end != std::string_view::npos && end < 40) body = text::trim_white_space(body.substr(end + 1));
    break;
  }
  std::string out = sender.empty() ? std::string("Hi,") : "Hi " + std::string(sender) + ",";
  out += "\n\n" + std::string(body) + "\n\nBest regards,";
  const auto first_word = user_first_name.substr(0, user_first_name.find(' '));
  if (!first_word.empty()) out += "\n" + std::string(first_word);
  return out;
}

bool is_generic_reply(std::string_view request) {
  const auto words = reply_words(request);
  return std::ranges::all_of(words, [](const std::string& w) { return std::ranges::find(kGenericReplyWords, w) != kGenericReplyWords.end(); });
}

std::string numbered_options_text(const std::vector<std::string>& options) {
  std::string out;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += std::to_string(i + 1) + ". " + options[i];
  }
  return out;
}

std::string translation_target(std::string_view request) {
  const std::string lowered = text::lowercase_full(request);
  for (const std::string_view marker : {" into ", " to ", " in the "}) {
    const auto at = lowered.find(marker);
    if (at == std::string::npos) continue;
    // Lowercasing may change byte lengths outside ASCII; the spoken text is cut where the
    // marker ends when both have the same length, else the lowered text is used.
    std::string_view rest = lowered.size() == request.size() ? request.substr(at + marker.size())
                                                             : std::string_view(lowered).substr(at + marker.size());
    rest = text::trim_white_space(rest);
    while (!rest.empty() && (rest.back() == '.' || rest.back() == '?' || rest.back() == '!' || rest.back() == ','))
      rest.remove_suffix(1);
    rest = text::trim_white_space(rest);
    std::vector<std::string> words;
    for (std::size_t i = 0; i < rest.size() && words.size() < 3;) {
      while (i < rest.size() && rest[i] == ' ') ++i;
      const auto end = std::min(rest.find(' ', i), rest.size());
      if (end > i) words.emplace_back(rest.substr(i, end - i));
      i = end;
    }
    if (words.empty()) continue;
    std::string phrase;
    for (const auto& w : words) phrase += (phrase.empty() ? "" : " ") + w;
    phrase = text::lowercase_full(phrase);
    static constexpr std::array<std::string_view, 7> kNotLanguages = {"me", "my", "it", "the", "this", "that", "english please"};
    if (std::ranges::find(kNotLanguages, phrase) != kNotLanguages.end() || phrase.starts_with("my ") || phrase.starts_with("the "))
      continue;
    const auto capital = [](const std::string& w) { return !w.empty() && w[0] >= 'A' && w[0] <= 'Z'; };
    std::string language = words[0];
    if (words.size() >= 2 && capital(words[0]) && capital(words[1])) language += " " + words[1];
    if (!language.empty() && language[0] >= 'a' && language[0] <= 'z') language[0] = static_cast<char>(language[0] - 'a' + 'A');
    return language;
  }
  return "English";
}

CommandResult handle_screen_request(const ScreenServices& services, const ScreenRequest& request,
                                    const std::optional<FocusRecord>& focus, const ScreenText& screen) {
  using enum ScreenRequestKind;
  const std::string question(text::trim_white_space(request.text));
  switch (request.kind) {
    case summarise:
    case explain:
    case solve:
    case scam_check:
    case feedback:
    case notes:
    case ask: return ask_about_screen(services, request, text::screen_intent::clean_screen_text(screen.text), screen);
    case where_to_click: {
      std::string context(kControlsHeader);
      context += '\n';
      for (std::size_t i = 0; i < screen.controls.size(); ++i) {
        if (i > 0) context += '\n';
        context += screen.controls[i];
      }
      context += "\n\nText in the window:\n" + screen.text;
      return ask_about_screen(services, request, std::move(context), screen);
    }
    case reply_options: return show_reply_ways(services, question, screen.text, focus, false);
    case reply: {
      if (!is_generic_reply(question)) {
        if (!services.run_write) return ended(outcome::kFailed);
        command::WriteRequest write;
        write.about_text = screen.text;
        write.request = question;
        // The Write step reads the focus itself at its start.
        return services.run_write(write);
      }
      return show_reply_ways(services, question, screen.text, focus, true);
    }
    case copy: return copy_items(services, request, screen);
    case translate: return translate_window(services, request, screen);
  }
  return ended(outcome::kFailed);
}

}  // namespace vireth::screen
