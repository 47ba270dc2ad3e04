// Answer shaping (see the header).
#include "text/shape/answer_shape.h"

#include <array>
#include <vector>

#include "text/helper_aliases.h"
#include "text/shape/answer_trims.h"
#include "text/shape/text_pieces.h"
#include "text/utf8_chars.h"

namespace vireth::text::shape {
namespace {

constexpr std::array<std::string_view, 4> kShapeLabels = {"In simple terms", "Examples", "Steps", "Good to know"};

bool is_explainer_kind(AskTask kind) {
  return kind == AskTask::fact || kind == AskTask::explain || kind == AskTask::howto || kind == AskTask::word ||
         kind == AskTask::maths;
}

bool is_chatter_trim_kind(AskTask kind) {
  return kind == AskTask::writing || kind == AskTask::long_writing || kind == AskTask::rewrite ||
         kind == AskTask::translate || talk::is_creative_kind(kind) || talk::is_action_kind(kind);
}

bool is_contact_trim_kind(AskTask kind) {
  return kind == AskTask::advice || kind == AskTask::chat || kind == AskTask::support;
}

struct LabelMatch {
  std::string_view label;
  std::string_view tail;
};

std::optional<LabelMatch> label_of_line(std::string_view line, std::string_view rest) {
  for (const auto label : kShapeLabels) {
    const std::string l(label);
    for (const std::string& form : {"**" + l + "**", "**" + l + ":**", "**" + l + "**:", "__" + l + "__", l + ":"}) {
      if (!rest.starts_with(form)) continue;
      if (rest.size() != form.size() && form.ends_with(':') && rest[form.size()] != ' ') continue;
      return LabelMatch{label, rest.substr(form.size())};
    }
    if (rest == label && trim_white_space_start(line).starts_with('#')) return LabelMatch{label, {}};
  }
  return std::nullopt;
}

std::string_view skip_tail_marks(std::string_view tail) {
  while (!tail.empty() && std::string_view(" ,.*:;").find(tail.front()) != std::string_view::npos)
    tail.remove_prefix(1);
  return trim_white_space(tail);
}

// Step 2: section labels in one form, headings of creative pieces in bold.
void push_shaped_line(AskTask kind, std::string_view line, std::vector<std::string>& out) {
  const std::string_view t = trim_white_space_end(line);
  std::string_view rest = trim_white_space_start(t);
  while (rest.starts_with('#')) rest.remove_prefix(1);
  rest = trim_white_space_start(rest);
  if (const auto match = label_of_line(line, rest)) {
    const bool plain_steps = match->label == "Steps" &&
                             (kind == AskTask::fact || kind == AskTask::explain || kind == AskTask::word);
    if (is_explainer_kind(kind) && !plain_steps) out.push_back("**" + std::string(match->label) + "**");
    const std::string_view tail = skip_tail_marks(match->tail);
    if (!tail.empty()) out.emplace_back(tail);
    return;
  }
  std::string_view body = trim_white_space_start(t);
  if (talk::is_creative_kind(kind) && body.starts_with('#')) {
    while (body.starts_with('#')) body.remove_prefix(1);
    body = trim_white_space(body);
    if (body.empty() || talk::is_joke_like_kind(kind)) return;
    while (body.starts_with('*')) body.remove_prefix(1);
    while (body.ends_with('*')) body.remove_suffix(1);
    out.push_back("**" + std::string(body) + "**");
    return;
  }
  out.emplace_back(t);
}

std::string joined_text(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string kind_trims(AskTask kind, std::string text) {
  if (is_chatter_trim_kind(kind)) {
    std::vector<std::string> lines = collect_lines(text);
    trim_opening_chatter(lines);
    if (talk::is_action_kind(kind)) cut_refusal_opening(lines);
    trim_closing_offers(lines);
    text = joined_text(lines);
    if (talk::is_joke_like_kind(kind)) return joke_layout(kind, text);
    if (kind == AskTask::slogan) return cap_numbered_list(text, 5);
    if (kind == AskTask::names) return cap_numbered_list(text, 8);
    return text;
  }
  if (is_contact_trim_kind(kind)) return trim_phone_numbers(text);
  if (kind == AskTask::brainstorm) return cap_numbered_list(text, 7);
  return text;
}

std::string without_enclosing_quotes(std::string text) {
  const std::string_view t = trim_white_space(text);
  std::string_view inner;
  bool quoted = false;
  if (t.size() > 1 && t.front() == '"' && t.back() == '"') {
    inner = t.substr(1, t.size() - 2);
    quoted = true;
  } else if (t.size() >= 6 && t.starts_with("\u201C") && t.ends_with("\u201D")) {
    inner = t.substr(3, t.size() - 6);
    quoted = true;
  }
  if (!quoted || inner.find('"') != std::string_view::npos || inner.find("\u201C") != std::string_view::npos ||
      inner.find("\u201D") != std::string_view::npos)
    return text;
  return std::string(inner);
}

}  // namespace

std::string shape_answer(AskTask kind, std::string_view answer) {
  std::vector<std::string> lines;
  for (const auto& line : collect_lines(replace_all(answer, "\r\n", "\n"))) push_shaped_line(kind, line, lines);
  std::string text = kind_trims(kind, ask::tidy_answer_lines(joined_text(lines)));
  if (talk::is_creative_kind(kind)) text = without_enclosing_quotes(std::move(text));
  std::vector<std::string> kept;
  for (auto& line : collect_lines(text)) {
    if (is_blank(line) && (kept.empty() || is_blank(kept.back()))) continue;
    kept.push_back(std::move(line));
  }
  return std::string(trim_white_space(joined_text(kept)));
}

}  // namespace vireth::text::shape
