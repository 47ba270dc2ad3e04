// The written-text checks (see the header).
#include "assistant/write/written_checks.h"

#include <algorithm>
#include <array>

#include "assistant/command/plain_text.h"
#include "assistant/command/write_checks.h"
#include "core/strings/strings.h"
#include "text/char_classes.h"
#include "text/email_parts.h"
#include "text/invented_details.h"
#include "text/lost_details.h"
#include "text/utf8_chars.h"

namespace vireth::command::write {
namespace {

constexpr std::array<std::string_view, 11> kUnitWords = {"word",  "sentence", "line",  "paragraph", "minute", "second",
                                                         "page",  "character", "point", "bullet",    "tweet"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> digit_runs(std::string_view text) {
  std::vector<std::string> runs;
  std::string run;
  for (const char c : text) {
    if (is_ascii_digit(c)) {
      run += c;
    } else if (!run.empty()) {
      runs.push_back(std::move(run));
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string line : text::split_lines_crlf(text))
    if (!strings::trim(line).empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::size_t problem_count(const WriteProblems& p) {
  return p.lost.size() + p.invented.size() + p.placeholders + (p.email_without_body ? 5 : 0);
}

std::string strip_placeholders(std::string_view text) {
  std::vector<std::string> lines;
  for (const auto& line : split_lines(text))
    lines.push_back(line.find('[') == std::string::npos ? line : text::drop_placeholder_sentences(line));
  return join_lines(lines);
}

std::vector<std::pair<std::string, std::string>> digit_runs_with_context(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string run;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (is_ascii_digit(text[i])) {
      run += text[i];
    } else if (!run.empty()) {
      out.emplace_back(std::move(run), text::lowercase_full(text.substr(i)));
      run.clear();
    }
  }
  if (!run.empty()) out.emplace_back(std::move(run), std::string());
  return out;
}

WriteProblems check_written_text(std::string_view request, std::string_view context, std::string_view written,
                                 AppKind kind) {
  WriteProblems p;
  p.placeholders = count_placeholders(written);
  const auto written_runs = digit_runs(written);
  for (const auto& run : digit_runs(request)) {
    if (std::find(p.lost.begin(), p.lost.end(), run) != p.lost.end()) continue;
    const auto first = request.find(run);
    std::size_t end = first + run.size();
    while (end < request.size() && !is_ascii_digit(request[end])) ++end;
    std::string follow = text::lowercase_full(request.substr(first + run.size(), end - first - run.size()));
    follow.erase(0, follow.find_first_not_of(" -"));
    const bool sizes = std::any_of(kUnitWords.begin(), kUnitWords.end(),
                                   [&](std::string_view unit) { return follow.starts_with(unit); });
    if (sizes) continue;
    if (std::find(written_runs.begin(), written_runs.end(), run) == written_runs.end()) p.lost.push_back(run);
  }
  for (auto& word : text::lost_details(request, written)) p.lost.push_back(std::move(word));
  if (kind == AppKind::Code) return p;
  p.invented = text::invented_details(request, context, written);
  if (kind != AppKind::Email) return p;
  auto lines = lines_of(written);
  if (!lines.empty() && text::leading_greeting(lines.front())) lines.erase(lines.begin());
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!text::find_sign_off(lines[i])) continue;
    if (i + 2 >= lines.size()) lines.resize(i);
    break;
  }
  p.email_without_body = lines.empty();
  return p;
}

}  // namespace vireth::command::write
