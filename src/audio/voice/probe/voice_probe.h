// The voice's text functions run by name, their results as JSON (`voiceprobe <function> <text>`).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vireth::voice::probe {

using ProbeResult = std::expected<nlohmann::json, std::string>;

// Options: "--british" (g2p), "--lexicon PATH" (loads the process-wide lexicon first: lookup,
// decompose, g2p).
ProbeResult run_probe(std::string_view name, std::string_view text, std::span<const std::string> options);
std::string probe_usage();

}  // namespace vireth::voice::probe
