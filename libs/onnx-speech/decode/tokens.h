// The two vocabulary file layouts of the ONNX model folders: "tokens.txt" (piece and signed id on
// each line, fields split at white space) and "vocab.txt" (piece and unsigned id split at single
// spaces, read into a table indexed by id). Lines that do not fit are skipped without a message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace onnx_speech {

// Id → piece as the file has it (a leading "▁" stays).
using TokenMap = std::map<std::int64_t, std::string>;

struct VocabTable {
  // Indexed by id, (largest id) + 1 entries; ids no line names hold "". Every "▁" is a space.
  std::vector<std::string> pieces;
  std::optional<std::int32_t> blank_id;  // the id of "<blk>"
};

// The largest id a "vocab.txt" line may give; a line with a larger one is skipped, so a file
// cannot make the table ask for more than 16 Mi entries.
inline constexpr std::uint64_t kMaxVocabId = 16'777'215;

// The whole file as text; a read failure is the system's error, text that is not UTF-8 gives
// std::errc::illegal_byte_sequence.
std::expected<std::string, std::error_code> read_utf8_file(const std::filesystem::path& path);

// Failures are the system error of reading the file; text that is not UTF-8 gives
// std::errc::illegal_byte_sequence.
std::expected<TokenMap, std::error_code> load_tokens_file(const std::filesystem::path& path);
std::expected<VocabTable, std::error_code> load_vocab_file(const std::filesystem::path& path);

}  // namespace onnx_speech
