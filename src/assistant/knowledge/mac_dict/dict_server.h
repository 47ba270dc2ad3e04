// The system dictionary on Linux: a local DICT server (RFC 2229; Debian's dictd with the WordNet
// database) on 127.0.0.1, asked for a word's WordNet entry. Its answer is given in the definition
// form the meaning lookup reads: "headword | part-of-speech first meaning". No server, no entry or
// a word the protocol cannot carry gives none. Blocking, with short deadlines; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vireth::knowledge {

inline constexpr std::uint16_t kDictServerPort = 2628;

// The WordNet entry of `word` from the DICT server on the loopback port, within `deadline` for
// the whole exchange.
std::optional<std::string> dict_server_definition(std::string_view word, std::uint16_t port = kDictServerPort,
                                                  std::chrono::milliseconds deadline = std::chrono::milliseconds(2000));

// A DICT server's WordNet entry text ("serendipity\n     n 1: good luck …") in the lookup's
// definition form; none when it holds no sense.
std::optional<std::string> definition_from_wordnet_entry(std::string_view entry);

}  // namespace vireth::knowledge
