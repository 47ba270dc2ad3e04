// Request-filled templates (see the header).
#include "text/shape/filled_templates.h"

#include <algorithm>
#include <array>

#include "text/shape/matching.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

constexpr std::array<std::string_view, 5> kSubjectMarkers = {" for my ", " for our ", " for a ", " for an ", " for the "};
constexpr std::array<std::string_view, 17> kSubjectStops = {
    "in", "on", "at", "to", "for", "who", "and", "that", "with", "shop", "which", "named", "brand", "called", "please",
    "company", "business"};
constexpr std::array<std::string_view, 5> kSubjectFillers = {"new", "small", "little", "online", "local"};
constexpr std::array<std::string_view, 17> kPersonAndPetWords = {
    "son",   "dog",   "cat",    "pet",    "boy",  "baby",     "girl",      "wife",      "child",
    "twins", "puppy", "kitten", "friend", "husband", "daughter", "boyfriend", "girlfriend"};

constexpr std::array<std::string_view, 7> kReminderPhrases = {
    "remind me to ", "remind me ", "set a reminder to ", "set a reminder for ", "reminder to ", "an alarm for ",
    "alarm for "};
constexpr std::array<std::string_view, 5> kMessagePhrases = {" saying ", " telling him ", " telling her ",
                                                             " telling them ", " that "};
constexpr std::array<std::string_view, 3> kCallPhrases = {"call ", "ring ", "phone "};
constexpr std::array<std::string_view, 5> kOrderPhrases = {"order me ", "order ", "book me ", "book ", "reserve "};

constexpr std::string_view kCallOpener = "Hi, it's me \u2014 just calling to check in. Do you have a minute to talk?";

template <std::size_t N>
bool in_list(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool letters_and_apostrophes(std::string_view word) {
  for (std::size_t i = 0; i < word.size();) {
    const DecodedChar d = decode_char(word, i);
    if (!is_alphabetic(d.ch) && d.ch != U'\'') return false;
    i += d.len;
  }
  return true;
}

std::string slogan_list(std::string_view subject) {
  const std::string s(subject);
  const std::string t = title_case_words(subject);
  return "1. " + t + ", done right.\n2. Your everyday " + s + ", made better.\n3. Made with care. Made for you.\n" +
         "4. Come for the " + s + ", stay for the welcome.\n5. Good " + s + ". Good people. Good days.";
}

std::string name_list(std::string_view subject) {
  const std::string t = title_case_words(subject);
  return "1. **" + t + " Hub** \u2014 simple, clear and easy to remember\n2. **The " + t +
         " Spot** \u2014 friendly and welcoming\n3. **Prime " + t + "** \u2014 says quality at a glance\n4. **" + t +
         " & Co.** \u2014 classic and trustworthy\n5. **Golden " + t + "** \u2014 warm, bright and premium\n6. **" +
         t + " Corner** \u2014 feels local and familiar\n7. **True " + t + "** \u2014 honest and confident\n8. **Bright " +
         t + "** \u2014 cheerful and modern";
}

std::string_view without_end_marks(std::string_view text) {
  text = trim_white_space(text);
  while (!text.empty() && (text.back() == '!' || text.back() == '.' || text.back() == '?')) text.remove_suffix(1);
  return trim_white_space(text);
}

std::optional<std::string> cannot_do_text(AskTask kind, std::string_view raw) {
  const std::string_view request = without_end_marks(raw);
  const std::string lowered = lowercase_full(request);
  const auto after = [&](std::span<const std::string_view> phrases) { return text_after_phrase(phrases, request, lowered); };
  switch (kind) {
    case AskTask::cant_remind:
      if (auto text = after(kReminderPhrases)) return capitalise_first(*text);
      return std::nullopt;
    case AskTask::cant_send:
      if (auto text = after(kMessagePhrases)) {
        std::string message = capitalise_first(*text);
        if (!message.ends_with('.') && !message.ends_with('!') && !message.ends_with('?')) message += '.';
        return message;
      }
      return std::nullopt;
    case AskTask::cant_call:
      if (after(kCallPhrases)) return std::string(kCallOpener);
      return std::nullopt;
    case AskTask::cant_book:
      if (auto thing = after(kOrderPhrases)) {
        const bool booking =
            lowered.find("book") != std::string::npos || lowered.find("reserve") != std::string::npos;
        return "Hi, I'd like to " + std::string(booking ? "book" : "order") + " " + *thing +
               ", please. Could you tell me the price and how soon it can be ready? Thank you.";
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> request_subject(std::string_view folded) {
  std::size_t at = std::string_view::npos;
  std::size_t marker_size = 0;
  for (const auto marker : kSubjectMarkers)
    if ((at = folded.find(marker)) != std::string_view::npos) {
      marker_size = marker.size();
      break;
    }
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> taken;
  for (const auto word : split_words(folded.substr(at + marker_size))) {
    if (in_list(kSubjectStops, word) || taken.size() == 3) break;
    if (taken.empty() && in_list(kSubjectFillers, word)) continue;
    if (!letters_and_apostrophes(word)) break;
    taken.push_back(word);
  }
  if (taken.empty()) return std::nullopt;
  if (std::any_of(taken.begin(), taken.end(), [](std::string_view w) { return in_list(kPersonAndPetWords, w); }))
    return std::nullopt;
  std::string subject;
  for (const auto word : taken) {
    if (!subject.empty()) subject += ' ';
    subject += word;
  }
  return subject;
}

std::string title_case_words(std::string_view text) {
  std::string out;
  for (const auto word : split_words(text)) {
    if (!out.empty()) out += ' ';
    out += capitalise_first(word);
  }
  return out;
}

std::optional<std::string> text_after_phrase(std::span<const std::string_view> phrases, std::string_view request,
                                             std::string_view lowered) {
  for (const auto phrase : phrases) {
    const auto at = lowered.find(phrase);
    if (at == std::string_view::npos) continue;
    // The lowered copy keeps the request's byte positions only where lower-casing keeps lengths;
    // otherwise the text after the phrase is read from the lowered copy.
    const std::string_view source = lowered.size() == request.size() ? request : lowered;
    const std::string_view rest = trim_white_space(source.substr(at + phrase.size()));
    if (rest.empty()) return std::nullopt;
    return std::string(rest);
  }
  return std::nullopt;
}

std::optional<std::string> request_filled_template(AskTask kind, std::string_view request) {
  if (kind == AskTask::slogan || kind == AskTask::names) {
    const auto subject = request_subject(fold_hyphens_for_match(request));
    if (!subject) return std::nullopt;
    return kind == AskTask::slogan ? slogan_list(*subject) : name_list(*subject);
  }
  return cannot_do_text(kind, request);
}

}  // namespace vireth::text::shape
