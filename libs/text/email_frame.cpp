// The e-mail frame and the e-mail mode's output finishing.
#include "text/email_frame.h"

#include <algorithm>
#include <array>
#include <vector>

#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/fold.h"
#include "text/shape/matching.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text {
namespace {

using Lines = std::vector<std::string>;

constexpr std::array<std::string_view, 3> kGroupWords = {"all", "everyone", "team"};
constexpr std::array<std::string_view, 10> kFrameTitles = {"mr",   "mrs", "ms",    "dr",     "miss",
                                                      "prof", "engr", "chief", "pastor", "professor"};

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view w : shape::split_words(text)) out.emplace_back(w);
  return out;
}

bool contains_word(const std::vector<std::string>& words, std::string_view w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

bool blank(const std::string& line) { return trim_white_space(line).empty(); }

// The lines of a trimmed text with trailing white space removed from each.
Lines tidy_lines(std::string_view text) {
  Lines lines = split_lines_crlf(trim_white_space(text));
  for (std::string& l : lines) l = std::string(trim_white_space_end(l));
  return lines;
}

void drop_leading_blanks(Lines& lines) {
  lines.erase(lines.begin(), std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !blank(l); }));
}

void drop_trailing_blanks(Lines& lines) {
  while (!lines.empty() && blank(lines.back())) lines.pop_back();
}

std::string joined(const Lines& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The greeting word as the frame writes it; "dear" reads as `dear`.
std::string_view greeting_as_written(std::string_view w, std::string_view dear) {
  if (w == "hello") return "Hello";
  if (w == "dear") return dear;
  if (w == "good morning") return "Good morning";
  if (w == "good afternoon") return "Good afternoon";
  if (w == "good evening") return "Good evening";
  return "Hi";
}

std::optional<std::size_t> last_sign_off(const Lines& lines) {
  for (std::size_t k = lines.size(); k-- > 0;)
    if (find_sign_off(lines[k])) return k;
  return std::nullopt;
}

std::string frame_greeting(std::string_view w, const std::string& rest, const std::vector<std::string>& request_words) {
  const std::string kept = keep_words_lower(rest);
  const std::vector<std::string> named = addressee_words(kept);
  const std::vector<std::string> rest_words = words_of(kept);
  const bool group = std::any_of(rest_words.begin(), rest_words.end(),
                                 [](const std::string& x) { return in_word_list(kGroupWords, x); });
  const bool all_named = !named.empty() && !request_words.empty() &&
                         std::all_of(named.begin(), named.end(), [&](const std::string& n) { return contains_word(request_words, n); });
  const bool titled = !rest_words.empty() && in_word_list(kFrameTitles, rest_words.front());
  const std::string_view gn = greeting_as_written(w, "Dear");
  if (group && named.empty()) return std::string(gn) + " " + lowercase_full(rest) + ",";
  if (all_named && titled) return "Dear " + rest + ",";
  if (all_named) return std::string(greeting_as_written(w, "Hi")) + " " + rest + ",";
  return "Hi,";
}

}  // namespace

std::string email_frame(std::string_view body, std::string_view request, const std::optional<std::string>& user_name) {
  Lines lines = tidy_lines(body);
  std::optional<std::string> subject;
  if (!lines.empty() && lowercase_full(trim_white_space_start(lines.front())).starts_with("subject:")) {
    subject = std::string(trim_white_space(lines.front()));
    lines.erase(lines.begin());
    drop_leading_blanks(lines);
  }
  split_greeting_line(lines, 0);
  const std::vector<std::string> request_words = words_of(keep_words_lower(request));
  std::string greeting = "Hi,";
  if (!lines.empty()) {
    if (const auto g = leading_greeting(lines.front())) {
      lines.erase(lines.begin());
      greeting = frame_greeting(g->first, g->second, request_words);
    }
  }
  drop_leading_blanks(lines);
  if (const auto k = last_sign_off(lines); k && *k != 0) {
    const std::size_t n = static_cast<std::size_t>(
        std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(*k) + 1, lines.end(), [](const std::string& l) { return !blank(l); }));
    const auto after = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(*k) + 1, lines.end(),
                                    [](const std::string& l) { return !blank(l); });
    const bool comma = trim_white_space_end(lines[*k]).ends_with(",");
    if ((comma && n <= 1) || (!comma && n == 1 && shape::split_words(*after).size() <= 3))
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k), lines.end());
  }
  drop_trailing_blanks(lines);
  for (std::string& l : lines) l = drop_placeholder_sentences(l);
  const std::string text(trim_white_space(joined(lines)));
  std::string out;
  if (subject) out += *subject + "\n\n";
  out += greeting + "\n\n" + text + "\n\n" + "Best regards,";
  if (const auto name = short_name_text(user_name)) out += "\n" + *name;
  return out;
}

std::string finish_email_output(const std::optional<std::string>& first_name, std::string_view output,
                                std::string_view dictated) {
  std::optional<std::string> sender;
  if (const auto name = short_name_text(first_name)) sender = std::string(shape::split_words(*name).front());
  const std::vector<std::string> spoken = words_of(keep_words_lower(dictated));

  std::string text(output);
  const Lines raw = split_lines_crlf(output);
  const auto first = std::find_if(raw.begin(), raw.end(), [](const std::string& l) { return !blank(l); });
  if (first != raw.end() && ascii_istarts_with(trim_white_space_start(*first), "subject:")) {
    const auto next = std::find_if(first + 1, raw.end(), [](const std::string& l) { return !blank(l); });
    text = joined(Lines(next, raw.end()));
  }
  Lines lines = tidy_lines(text);
  const std::size_t g = static_cast<std::size_t>(
      std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return !blank(l); }) - lines.begin());
  split_greeting_line(lines, g);
  if (g < lines.size()) {
    if (const auto greeting = leading_greeting(lines[g])) {
      const std::vector<std::string> named = addressee_words(keep_words_lower(greeting->second));
      const bool unsaid = !named.empty() && (spoken.empty() || std::any_of(named.begin(), named.end(), [&](const std::string& n) {
                                                return !contains_word(spoken, n);
                                              }));
      if (greeting->second.find('[') != std::string::npos || unsaid)
        lines[g] = std::string(greeting_as_written(greeting->first, "Hi")) + ",";
    }
  }
  drop_trailing_blanks(lines);
  const auto k = last_sign_off(lines);
  if (!k || lines.size() - *k >= 4) {
    lines.insert(lines.end(), {std::string(), "Best regards,"});
    if (sender) lines.push_back(*sender);
  } else {
    Lines tail;
    for (std::size_t i = *k + 1; i < lines.size(); ++i)
      if (!blank(lines[i])) tail.push_back(lines[i]);
    bool keep = false;
    if (tail.size() == 1 && tail[0].find('[') == std::string::npos) {
      const std::vector<std::string> words = words_of(keep_words_lower(tail[0]));
      keep = !words.empty() &&
             ((!spoken.empty() && std::all_of(words.begin(), words.end(), [&](const std::string& w) { return contains_word(spoken, w); })) ||
              (sender && contains_word(words, lowercase_full(*sender))));
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*k) + 1, lines.end());
    std::string_view closing = trim_white_space_end(lines[*k]);
    if (!closing.ends_with(",")) {
      while (!closing.empty() && (closing.back() == '.' || closing.back() == '!')) closing.remove_suffix(1);
      lines[*k] = std::string(closing) + ",";
    }
    if (keep) lines.emplace_back(trim_white_space(tail[0]));
    else if (sender) lines.push_back(*sender);
  }
  for (std::string& l : lines)
    if (l.find('[') != std::string::npos) l = drop_placeholder_sentences(l);
  std::string out = joined(lines);
  while (out.find("\n\n\n") != std::string::npos) out = shape::replace_all(out, "\n\n\n", "\n\n");
  return std::string(trim_white_space(out));
}

}  // namespace vireth::text
