// The whole-recording decode on an ONNX engine: one call with the whole recording, the
// engine's language rules, and each failure as the family's prefix and the engine's own text.
// The ONNX engines report no decode progress.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/transcription_manager/onnx_engines.h"

namespace vireth::transcription {

// Samples per second of the audio the speech engines take.
inline constexpr double kSpeechSampleRate = 16000.0;

// Tokens per second of speech that a Moonshine model may generate, by its variant.
inline constexpr std::array<double, 9> kMoonshineTokensPerSecond{6, 13, 13, 13, 13, 8, 13, 6, 6};

// ceil(seconds × the variant's rate); std::nullopt for a variant outside the table.
std::optional<std::uint64_t> moonshine_token_limit(std::size_t samples, std::uint8_t variant);

// The streaming Moonshine text, the family's own (streaming_pieces_to_text): angle-bracket pieces
// left out, the bytes read as UTF-8, word starts as blanks, trimmed.
std::string join_streaming_pieces(const std::vector<std::string>& pieces);

std::string sense_voice_language(std::string_view language);
CanaryOptions canary_options(std::string_view language, bool translate_to_english, bool inverse_text_normalisation);
std::string cohere_language(std::string_view language);

std::expected<std::string, std::string> onnx_recording_pass(const OnnxModel& model, std::span<const float> samples,
                                                            std::string_view language, bool translate_to_english);

}  // namespace vireth::transcription
