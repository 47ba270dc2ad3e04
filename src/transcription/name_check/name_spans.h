// The places in a decoded utterance where a listed name may have been misheard: a name of two or
// three words with one word wrong (part matches), and ordinary words that together spell or
// sound like a name (join matches). Also the small routines the re-check uses around them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "transcription/name_check/capture.h"
#include "transcription/name_check/name_keys.h"

namespace vireth::name_check {

// The most token ids one name form may encode to.
inline constexpr std::int32_t kEncodeCapacity = 64;

inline constexpr float kPartLimit = 0.5f;
inline constexpr float kJoinLimit = 0.65f;

// Mode 0: every part must match; mode 1: part `missed` is the misheard one.
std::vector<std::vector<std::size_t>> name_splits(const NameEntry& entry, int mode, std::size_t missed);

struct NameAt {
  std::size_t last_word = 0;
  std::size_t missed_first = 0, missed_end = 0;
};
std::optional<NameAt> match_name_at(std::span<const HeardWord> words, std::span<const std::string> keys, const NameEntry& entry,
                                    std::span<const std::size_t> split, std::size_t start, int mode, std::size_t missed);

// Part keys (letters of the core, empty with a digit) and join keys (also empty for words that
// are not known words).
std::vector<std::string> part_keys(std::span<const HeardWord> words);
std::vector<std::string> join_keys(std::span<const HeardWord> words);

std::vector<PartMatch> find_part_matches(std::span<const HeardWord> words, std::span<const std::string> keys, const NameList& names,
                                         float limit);
std::vector<JoinMatch> find_join_matches(std::span<const HeardWord> words, std::span<const std::string> keys, const NameList& names,
                                         std::span<const PartMatch> parts);

// Other one-word names with their distance to what was heard for a part match's misheard part.
std::vector<std::pair<std::size_t, float>> nearby_names(const NameList& names, const PartMatch& match, const PhoneticKeys& heard);

void append_letters_key(std::string& buffer, std::span<const HeardWord> words, std::size_t index);

}  // namespace vireth::name_check
