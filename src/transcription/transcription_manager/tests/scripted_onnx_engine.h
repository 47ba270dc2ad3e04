// An ONNX engine for tests: every family's call is recorded as one line ("cohere language=en
// samples=16000") and answered with the scripted text, pieces or error.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "transcription/transcription_manager/onnx_engines.h"

namespace vireth::transcription::testing {

class ScriptedOnnxEngine : public OnnxEngine {
 public:
  std::vector<std::string> calls;
  const float* given = nullptr;
  std::optional<std::string> text = "recognised";  // std::nullopt: Parakeet gives no result
  std::vector<std::string> pieces;
  std::string error;  // not empty: every call fails with it

  std::expected<std::optional<std::string>, std::string> parakeet_transcribe(std::span<const float> s) override {
    record(s, "parakeet");
    if (!error.empty()) return std::unexpected(error);
    return text;
  }
  OnnxText moonshine_transcribe(std::span<const float> s, std::uint64_t max_tokens) override {
    return reply(s, fmt::format("moonshine max_tokens={}", max_tokens));
  }
  std::expected<std::vector<std::string>, std::string> moonshine_streaming_step(std::span<const float> s) override {
    record(s, "moonshine-streaming");
    if (!error.empty()) return std::unexpected(error);
    return pieces;
  }
  OnnxText sense_voice_transcribe(std::span<const float> s, std::string_view language, bool itn) override {
    return reply(s, fmt::format("sense-voice language={} itn={}", language, itn));
  }
  OnnxText gigaam_transcribe(std::span<const float> s) override { return reply(s, "gigaam"); }
  OnnxText canary_transcribe(std::span<const float> s, const CanaryOptions& o) override {
    return reply(s, fmt::format("canary {}->{} pnc={} itn={} max_tokens={}", o.source_language, o.target_language,
                                o.punctuation_and_capitals, o.inverse_text_normalisation, o.max_generated_tokens));
  }
  OnnxText cohere_transcribe(std::span<const float> s, std::string_view language) override {
    return reply(s, fmt::format("cohere language={}", language));
  }

 private:
  void record(std::span<const float> s, const std::string& call) {
    given = s.data();
    calls.push_back(fmt::format("{} samples={}", call, s.size()));
  }
  OnnxText reply(std::span<const float> s, const std::string& call) {
    record(s, call);
    if (!error.empty()) return std::unexpected(error);
    return text.value_or("");
  }
};

}  // namespace vireth::transcription::testing
