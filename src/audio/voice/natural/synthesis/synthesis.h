// Speech synthesis: the body of a reading's synthesis thread. It turns the reading's pieces into
// phonemes, cuts them into pieces the voice model accepts, runs the model once per piece and sends
// each piece's samples to the worker as soon as they are made, then one Done saying why it ended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/voice/natural/synthesis/worker_msg.h"
#include "core/runtime/channel.h"
#include "vonnx/session.h"

namespace vireth::machine_facts {
class ComputerFacts;
}

namespace vireth::voice {

struct SynthesisJob {
  std::shared_ptr<runtime::Channel<WorkerMsg>> worker;
  std::string model_folder;
  std::vector<std::string> pieces;  // the prepared reading text, already cut
  std::string lexicon_path;
  std::string_view voice;  // one of NATURAL_VOICES' names
  bool british = false;
  std::function<bool()> stop_check;  // true when the reading must not go on; may be empty
  std::uint64_t reading = 0;         // READING_COUNTER when the reading was asked for
  // For the session configuration (none: 2 CPUs and unknown memory); must outlive the thread.
  const machine_facts::ComputerFacts* facts = nullptr;
};

// The synthesis time in ms of the most recent reading's first piece, at least 1; 0: never measured.
inline std::atomic<std::uint64_t> FIRST_PIECE_MS{0};

// Most tokens one model run takes.
inline constexpr std::size_t kMaxPieceTokens = 500;

// The thread body: zero or more WorkerAudio, then exactly one WorkerDone. Reasons: "recording",
// "lock", "load", "voice", "synth".
void synthesize_speech(SynthesisJob job);

// A first text of 6 words or more is cut after its first break word among the first four, or
// after four words, so that the first sound comes early.
std::vector<std::string> split_first_chunk(std::vector<std::string> pieces);

// Pieces of at most kMaxPieceTokens tokens, cut at a clause mark or a space where there is one.
std::vector<std::string> split_phoneme_pieces(std::string_view phonemes);

// The token ids of the vocabulary symbols of a phoneme text, others skipped.
std::vector<std::int64_t> phonemes_to_ids(std::string_view phonemes);

// The model's inputs for one piece: "input_ids" [1, n + 2] framed by 0, "style" [1, 256] (the row
// of the piece's token count, the last row for longer pieces), "speed" [1] of 1.0.
std::array<vonnx::NamedTensor, 3> voice_inputs(std::span<const std::int64_t> ids, std::span<const float> style_table);

}  // namespace vireth::voice
