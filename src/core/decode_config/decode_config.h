// Which model file a speech-engine choice means here, which measured decode configuration is
// fastest, the default decode thread count, the cost model and its log description.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/catalog/engine.h"
#include "core/decode_config/cost_records.h"

namespace vireth::decode_config {

inline constexpr std::string_view kLogTarget = "vireth_app_lib::decode_config";

inline constexpr std::string_view kEnglishModel = "vireth/parakeet-unified-en-0.6b/parakeet-unified-en-0.6b-Q8_0.gguf";
inline constexpr std::string_view kEnglishLightModel = "vireth/parakeet-tdt_ctc-110m/parakeet-tdt_ctc-110m-Q8_0.gguf";
inline constexpr std::string_view kStreamingModel =
    "vireth/nemotron-3.5-asr-streaming-0.6b/nemotron-3.5-asr-streaming-0.6b-Q8_0.gguf";
inline constexpr std::string_view kExtendedModel = "vireth/whisper-large-v3-turbo/whisper-large-v3-turbo-Q8_0.gguf";

// The model a choice means for a language setting; none for `custom`.
std::optional<std::string> model_id_for_speech_engine(catalog::SpeechEngineChoice choice, std::string_view language);

// Engine position 0 english, 1 english_light, 2 many_languages, 3 many_languages_extended.
bool engine_supports_language(int engine, std::string_view language);

// The part before the first "-" or "_", ASCII lower-cased.
std::string language_base(std::string_view language);

// min(spare, cap), at least 1: cap is min(online, physical) when physical is known and not 0,
// spare is online - 1 below 5 processors. `online` 0 counts as 1.
std::uint32_t default_decode_threads(std::uint32_t online, std::optional<std::uint32_t> physical);

// The row decoding uses under Auto, or none when no row has a positive finite short time.
std::optional<std::size_t> pick_fastest_decode_cost(std::span<const DecodeCost> rows, std::int64_t default_threads);

// The thread count of a new decoding session of `model_id` on the back end named `backend`: the
// chosen row's count when the model's table chose a row measured on that back end; 0 (the engine
// chooses) when there is no table, its choice is not a valid row or was measured elsewhere.
std::int32_t chosen_decode_threads(std::span<const DecodeCostTable> tables, std::string_view model_id,
                                   std::string_view backend);

struct CostModel {
  double fixed;  // seconds
  double slope;  // decode seconds per audio second
  double predict(double audio_seconds) const { return fixed + slope * audio_seconds; }
};
CostModel cost_model(const DecodeCost& row);

// "CPU 4 threads 1.00/2.00 s (0.310 s + 0.0862 s/s), ...; chosen CPU 4 threads"
std::string describe_decode_costs(const DecodeCostTable& table);

// (median, 90th percentile) of a non-empty list.
std::pair<double, double> median_and_p90(std::span<const double> values);

}  // namespace vireth::decode_config
