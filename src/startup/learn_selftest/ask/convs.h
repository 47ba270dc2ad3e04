// The conversation self-tests: conversations read from a fixture file (VIRETH_SELFTEST_CONVS, a
// JSON array of {"id", "turns": [{"text", "seed_answer", "via"}]}) are played against the
// assistant, one record per turn in the self-test result file and one summary line at the end.
//   - "convs-headless" (`run_convs_headless_selftest`) puts each turn to the voice commands as the
//     Talk key would and records the command's outcome, its reply and the answer the card shows;
//     a turn with "seed_answer" is placed in the card as a finished exchange instead.
//   - "convs" (`run_convs_selftest`) drives the real answer card with an empty scratch document in
//     front: the Talk key, the card's microphone or its text box; then the highlight cases
//     (highlight.h), whose passes, cases and errors go into the same summary line.
// Records are compact JSON with their keys in ascending byte order.
//
// Thread rules: both tests run on the runner's thread and block it while each command runs.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "startup/learn_selftest/host.h"
#include "startup/learn_selftest/runner.h"

namespace vireth::learn_selftest {

inline constexpr const char* kConvsEnv = "VIRETH_SELFTEST_CONVS";
inline constexpr const char* kConvIdsEnv = "VIRETH_SELFTEST_CONV_IDS";

// The values of a text that is exactly one JSON array (white space around it allowed); the error
// for anything else.
std::expected<std::vector<nlohmann::json>, std::string> parse_json_array(std::string_view text);
// The array in the file the variable names; empty when the variable is unset, the file cannot be
// read or its text is not one array.
std::vector<nlohmann::json> read_selftest_array(const char* env_name);

// The member `key` of an object when it is a string; "" otherwise.
std::string string_field(const nlohmann::json& object, const char* key);
// A conversation's "turns"; none when it is missing or not an array.
std::vector<nlohmann::json> turns_of(const nlohmann::json& conversation);

// Drops tab, line feed, carriage return, space and U+00A0, lower-cases A to Z and every character
// from U+00C0 up by its full mapping, keeps every other character.
std::string fold_spaceless(std::string_view text);

// Writes the record as one compact line (keys in ascending order) when the file is open.
void write_result_record(const ResultFile& file, nlohmann::json record);

// "{"answered": 2, "failed": 1}": the counts in name order; "{}" when there are none.
std::string outcome_counts_text(const std::map<std::string, std::uint32_t>& counts);

// The headless test; its summary is reported with selftest_log.
void run_convs_headless_selftest(const SelftestHost& host);
// The windowed test.
void run_convs_selftest(const SelftestHost& host);

enum class AskWay : std::uint8_t;
// How turn `turn` of conversation number `conversation` (counting every element of the file) is
// asked: the first by the Talk key; a later one whose "via" is "typed" in the card's text box;
// the others by the card's microphone when the two numbers add up to a multiple of 3, else by the
// Talk key.
AskWay conversation_route(std::size_t conversation, std::size_t turn, const nlohmann::json& via);

}  // namespace vireth::learn_selftest
