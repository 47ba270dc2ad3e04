// The Ask prompts (see the header).
#include "text/ask/ask_prompts.h"

#include <map>
#include <vector>

#include "text/shape/text_pieces.h"
#include "text/transform_prompt.h"
#include "text/utf8_chars.h"

namespace vireth::text::ask {
namespace {

constexpr std::size_t kMaxFirstNameBytes = 40;

struct PromptPieces {
  std::map<std::string, std::string, std::less<>> pieces;
  std::vector<std::string> personas;
};

PromptPieces read_prompt_pieces() {
  PromptPieces out;
  std::string name;
  std::vector<std::string> lines;
  const auto close_piece = [&] {
    if (name.empty()) return;
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    if (name == "personas") out.personas = lines;
    out.pieces[name] = std::move(text);
    lines.clear();
  };
  std::vector<std::string> file_lines = shape::collect_lines(ASK_PROMPT_PIECES);
  if (!file_lines.empty() && file_lines.back().empty()) file_lines.pop_back();
  for (auto& line : file_lines) {
    if (line.starts_with('#')) continue;
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      close_piece();
      name = line.substr(1, line.size() - 2);
      continue;
    }
    lines.push_back(std::move(line));
  }
  close_piece();
  return out;
}

const PromptPieces& prompt_pieces() {
  static const PromptPieces pieces = read_prompt_pieces();
  return pieces;
}

std::string filled(std::string_view piece, std::string_view value) {
  return shape::replace_all(piece, "{}", value);
}

std::string learning_format(bool steps) {
  return std::string(ask_prompt_piece("learning_start")) + "\n" +
         std::string(ask_prompt_piece(steps ? "learning_steps" : "learning_examples")) + "\n" +
         std::string(ask_prompt_piece("learning_end"));
}

std::string_view content_source(bool from_screen) {
  return ask_prompt_piece(from_screen ? "source_screen" : "source_given");
}

}  // namespace

std::string_view ask_prompt_piece(std::string_view name) {
  const auto& pieces = prompt_pieces().pieces;
  const auto found = pieces.find(name);
  return found == pieces.end() ? std::string_view{} : std::string_view(found->second);
}

std::string_view topic_persona(AskTopic topic) {
  const auto& personas = prompt_pieces().personas;
  const auto index = static_cast<std::size_t>(topic);
  return index < personas.size() ? std::string_view(personas[index]) : std::string_view{};
}

std::string spelling_rule_line(bool american, const std::optional<std::string>& first_name) {
  std::string out(ask_prompt_piece("identity"));
  if (first_name) {
    const std::string_view name = trim_white_space(*first_name);
    if (!name.empty() && name.size() <= kMaxFirstNameBytes) out += filled(ask_prompt_piece("first_name"), name);
  }
  return out + " " + writing_standard_block(american);
}

std::string ask_persona_prompt(bool american, const std::optional<std::string>& first_name, AskTopic topic,
                               bool steps, std::string_view closing) {
  return spelling_rule_line(american, first_name) + "\nFor this question, answer as " +
         std::string(topic_persona(topic)) + ".\n" + std::string(ask_prompt_piece("honesty")) + "\n" +
         learning_format(steps) + "\n" + std::string(closing);
}

std::string ask_persona_and_source_lines(bool american, const std::optional<std::string>& first_name, AskTopic topic,
                                         bool from_screen, bool steps, std::string_view closing) {
  return spelling_rule_line(american, first_name) + "\nAnswer the question about " +
         std::string(content_source(from_screen)) + ", " + std::string(ask_prompt_piece("content_rules")) + " " +
         std::string(topic_persona(topic)) + ".\n" + std::string(ask_prompt_piece("honesty")) + "\n" +
         learning_format(steps) + "\n" + std::string(closing);
}

std::string summary_prompt(bool american, const std::optional<std::string>& first_name, bool from_screen,
                           std::string_view language) {
  return spelling_rule_line(american, first_name) + "\nSummarise " + std::string(content_source(from_screen)) +
         ", using only that content.\n" + std::string(ask_prompt_piece("honesty")) + "\n" +
         std::string(ask_prompt_piece("summary_format")) + "\nWrite the answer in " +
         std::string(trim_white_space(language)) + ".";
}

}  // namespace vireth::text::ask
