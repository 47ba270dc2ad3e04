// Smallest form of the answer-vetting rules (see the header).
#include "models/llm_client/neighbours/answer_rules.h"

#include <ctime>

namespace vireth::answers {

std::string today_ymd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::string format_date_words(std::string_view ymd) {
  static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};
  const auto first = ymd.find('-');
  const auto second = first == std::string_view::npos ? first : ymd.find('-', first + 1);
  if (second == std::string_view::npos || ymd.find('-', second + 1) != std::string_view::npos) return "";
  const std::string_view year = ymd.substr(0, first), month = ymd.substr(first + 1, second - first - 1),
                         day = ymd.substr(second + 1);
  auto number = [](std::string_view text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) return -1;
    return std::stoi(std::string(text));
  };
  const int m = number(month), d = number(day);
  if (m < 1 || m > 12 || d < 0) return "";
  return "Today's date is " + std::to_string(d) + " " + std::string(kMonths[m - 1]) + " " + std::string(year) + ".";
}

std::string expand_question_contractions(std::string_view question) {
  std::string folded = " ";
  for (unsigned char c : question) {
    char out = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    if (out == '\'' || out == '-' || out == '_' || out == '?' || out == '!' || out == '.' || out == ',') out = ' ';
    if (out == ' ' && folded.back() == ' ') continue;
    folded += out;
  }
  if (folded.back() != ' ') folded += ' ';
  static constexpr std::pair<std::string_view, std::string_view> kExpansions[] = {
      {" what s ", " what is "}, {" who s ", " who is "}, {" u r ", " you are "}, {" whomade ", " who made "}};
  for (const auto& [from, to] : kExpansions)
    for (auto at = folded.find(from); at != std::string::npos; at = folded.find(from, at + to.size()))
      folded.replace(at, from.size(), to);
  return folded;
}

std::string identity_reply(const std::vector<std::string>&, std::int64_t, std::string_view version, bool short_form) {
  std::string reply = "I'm the Vireth assistant, version " + std::string(version) + ".";
  if (!short_form)
    reply += " Vireth began in a small workshop, written on long evenings by people who wanted dictation that never "
             "leaves the computer.";
  return reply;
}

}  // namespace vireth::answers
