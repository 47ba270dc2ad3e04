// The rescoring hook callbacks the speech engine calls while it decodes: the accept test before
// an utterance and the capture of a decoded utterance into the calling thread's slot.
//
// Thread rules: both callbacks run on the decoding thread; the piece tables are shared behind
// their own lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/name_check/capture.h"

struct RescoreContext;

namespace vireth::name_check {

// The general.name of the one model whose decodes are re-checked.
inline constexpr std::string_view kAcceptedModel = "Parakeet Unified EN 0.6B";

// Registers the two callbacks with the engine once per process; later calls do nothing.
void register_rescore_hook();

std::int32_t rescore_accept(void* user_data, const char* model_name);
// Never lets a failure reach the engine.
void rescore_hook(void* user_data, const RescoreContext* context);

// What the capture builder reads of one decoded utterance.
class UtteranceSource {
 public:
  virtual ~UtteranceSource() = default;
  virtual std::span<const std::int32_t> tokens() const = 0;
  virtual std::span<const std::int32_t> frames() const = 0;
  // The vocabulary piece of an id, or nothing past the vocabulary.
  virtual std::optional<std::string> piece(std::int32_t id) const = 0;
  virtual std::unique_ptr<Scorer> snapshot() const = 0;
  // Identifies the model, so that its vocabulary is cached with it.
  virtual std::uintptr_t model_identity() const = 0;
};

// The capture of an utterance, or nothing when there is nothing to re-check.
std::unique_ptr<HookCapture> build_hook_capture(const UtteranceSource& source);

// Builds the capture and stores it in this thread's slot; catches every failure.
void capture_into_slot(const UtteranceSource& source) noexcept;

// The words of a token sequence from its pieces ("▁" starts a word).
std::vector<HeardWord> heard_words(std::span<const std::string> pieces);

// Test use: forgets the cached vocabularies.
void clear_piece_tables();

}  // namespace vireth::name_check
