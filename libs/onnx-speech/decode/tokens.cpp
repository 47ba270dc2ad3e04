// Readers of the "tokens.txt" and "vocab.txt" vocabulary files.
#include "onnx-speech/decode/tokens.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "onnx-speech/decode/sentencepiece.h"
#include "onnx-speech/log.h"
#include "text/utf8_chars.h"

namespace onnx_speech {

namespace {

constexpr std::string_view kTokensTarget = "onnx_speech::decode::tokens";
constexpr std::string_view kSpaces = " \t\n\v\f\r";


// Calls `line` for each line split at "\n" with one trailing "\r" removed.
template <class F> void for_each_line(std::string_view text, F&& line) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view current = text.substr(0, end);
    if (current.ends_with('\r')) current.remove_suffix(1);
    line(current);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Digits only after an optional sign; `allow_minus` admits "-". Out of range fails.
template <class T> std::optional<T> parse_decimal(std::string_view field, bool allow_minus) {
  bool negative = false;
  if (!field.empty() && (field[0] == '+' || (allow_minus && field[0] == '-'))) {
    negative = field[0] == '-';
    field.remove_prefix(1);
  }
  if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  // from_chars reads the sign itself, so the digits are parsed with the minus put back.
  std::string digits = negative ? "-" : "";
  digits.append(field);
  T value{};
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::expected<std::string, std::error_code> read_utf8_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return std::unexpected(std::error_code(errno, std::generic_category()));
  std::string text;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) return std::unexpected(std::error_code(errno ? errno : EIO, std::generic_category()));
  if (!vireth::text::is_valid_utf8(text)) return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
  return text;
}

std::expected<TokenMap, std::error_code> load_tokens_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  TokenMap tokens;
  for_each_line(*text, [&](std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = line.find_first_not_of(kSpaces);
    while (at != std::string_view::npos && fields.size() < 3) {
      const std::size_t end = line.find_first_of(kSpaces, at);
      fields.push_back(line.substr(at, end - at));
      at = end == std::string_view::npos ? end : line.find_first_not_of(kSpaces, end);
    }
    if (fields.size() != 2) return;
    const auto id = parse_decimal<std::int64_t>(fields[1], true);
    if (id) tokens[*id] = std::string(fields[0]);
  });
  log(LogLevel::Info, kTokensTarget, "Loaded {} tokens from {}", tokens.size(), path.string());
  return tokens;
}

std::expected<VocabTable, std::error_code> load_vocab_file(const std::filesystem::path& path) {
  auto text = read_utf8_file(path);
  if (!text) return std::unexpected(text.error());
  VocabTable table;
  std::vector<std::pair<std::uint64_t, std::string_view>> entries;
  std::uint64_t largest = 0;
  for_each_line(*text, [&](std::string_view line) {
    const std::size_t last = line.find_last_not_of(kSpaces);
    line = last == std::string_view::npos ? std::string_view() : line.substr(0, last + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view piece = line.substr(0, space);
    const std::string_view rest = line.substr(space + 1);
    const auto id = parse_decimal<std::uint64_t>(rest.substr(0, rest.find(' ')), false);
    if (!id || *id > kMaxVocabId) return;
    if (piece == "<blk>") table.blank_id = static_cast<std::int32_t>(*id);
    largest = std::max(largest, *id);
    entries.emplace_back(*id, piece);
  });
  table.pieces.resize(largest + 1);
  for (const auto& [id, piece] : entries) table.pieces[id] = sentencepiece_to_text(piece);
  log(LogLevel::Info, kTokensTarget, "Loaded {} vocab tokens from {}", table.pieces.size(), path.string());
  return table;
}

}  // namespace onnx_speech
