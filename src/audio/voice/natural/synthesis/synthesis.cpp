// Speech synthesis, piece by piece, under the voice slot's lock.
#include "audio/voice/natural/synthesis/synthesis.h"

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include "audio/voice/natural/g2p/lexicon/lexicon.h"
#include "audio/voice/natural/g2p/phonemize/phonemize.h"
#include "audio/voice/natural/onnx/voice_model.h"
#include "audio/voice/natural/phoneme_vocabulary.h"
#include "core/logging/log.h"
#include "text/utf8_chars.h"

namespace vireth::voice {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char32_t c : text::to_scalars(text)) {
    if (text::is_white_space(c)) {
      if (!word.empty()) words.push_back(std::exchange(word, {}));
    } else {
      text::append_char(word, c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool is_break_word(std::string_view word) {
  if (word == "-") return true;
  const std::u32string chars = text::to_scalars(word);
  if (chars.empty()) return false;
  const char32_t last = chars.back();
  return last == U':' || last == U';' || last == U',' || last == U'\u2014';
}

std::string join(std::span<const std::string> words) {
  std::string out;
  for (const auto& word : words) {
    if (!out.empty()) out.push_back(' ');
    out += word;
  }
  return out;
}

std::size_t token_count(std::u32string_view chars) {
  std::size_t n = 0;
  for (char32_t c : chars)
    if (phoneme_token_id(c)) ++n;
  return n;
}

// The samples of one piece, or the error text of the step that failed.
std::expected<std::vector<float>, std::string> run_piece(vonnx::Session& session, std::span<const std::int64_t> ids,
                                                         std::span<const float> style_table) {
  const auto inputs = voice_inputs(ids, style_table);
  auto outputs = session.run(inputs);
  if (!outputs) return std::unexpected("run: " + outputs.error().message);
  if (outputs->size() == 0) return std::unexpected(std::string("output: the model gave no output"));
  const vonnx::Tensor& out = outputs->at(0).value;
  if (!out.valid() || out.type() != vonnx::ElementType::Float)
    return std::unexpected("output: expected a float tensor, found " + vonnx::type_name(out.type()));
  const auto values = out.values<float>();
  return std::vector<float>(values.begin(), values.end());
}

// The synthesis proper; `send_done` is called exactly once, after the slot's lock is released.
void synthesize(SynthesisJob& job, const std::function<void(std::optional<std::string_view>)>& send_done) {
  const VoiceSessionConfig config =
      job.facts ? standard_session_config(*job.facts) : standard_session_config(0, std::nullopt);
  const auto stopped = [&] { return job.stop_check && job.stop_check(); };
  // A worker that is gone (its channel closed) takes no more audio: the reading ends.
  const auto outdated = [&] { return READING_COUNTER.load() != job.reading || (job.worker && job.worker->closed()); };
  if (stopped()) return send_done("recording");
  load_lexicon(job.lexicon_path);

  auto locked = NATURAL_VOICE.lock();
  if (!locked) return send_done("lock");
  std::optional<VoiceSlotGuard> held(std::move(*locked));
  const auto finish = [&](std::optional<std::string_view> reason) {
    held.reset();
    send_done(reason);
  };
  if (stopped() || outdated()) return finish(std::nullopt);
  if (load_natural_voice(*held, job.model_folder, config) || !held->voice()) return finish("load");
  LoadedVoice& voice = *held->voice();
  const auto index = find_voice_index(voice.styles, job.voice);
  if (!index) return finish("voice");
  const std::vector<float>& style_table = voice.styles[*index].table;
  const auto idle = [&] {
    voice.last_use = Clock::now();
    finish(std::nullopt);
  };

  bool first_piece = true;
  for (const std::string& chunk : split_first_chunk(job.pieces)) {
    const std::string phonemes = phonemize(chunk, job.british);
    for (const std::string& piece : split_phoneme_pieces(phonemes)) {
      if (outdated() || stopped()) return idle();
      const std::vector<std::int64_t> ids = phonemes_to_ids(piece);
      if (ids.empty()) continue;
      const auto start = Clock::now();
      auto samples = run_piece(voice.session, ids, style_table);
      if (!samples) {
        log_voice_warning(samples.error());
        return finish("synth");
      }
      if (first_piece) {
        first_piece = false;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        FIRST_PIECE_MS.store(std::max<std::uint64_t>(static_cast<std::uint64_t>(ms), 1));
        VIRETH_INFO(kNaturalLogTarget, "Voice: first piece {} ms", ms);
      }
      if (outdated()) return idle();
      if (!job.worker->send(WorkerAudio{std::move(*samples), job.reading})) return idle();
    }
  }
  idle();
}

}  // namespace

std::array<vonnx::NamedTensor, 3> voice_inputs(std::span<const std::int64_t> ids, std::span<const float> style_table) {
  std::vector<std::int64_t> framed;
  framed.reserve(ids.size() + 2);
  framed.push_back(0);
  framed.insert(framed.end(), ids.begin(), ids.end());
  framed.push_back(0);
  // The loader keeps only tables of whole, non-zero numbers of rows.
  const std::size_t rows = style_table.size() / kStyleWidth;
  const std::size_t row = std::min(ids.size(), rows - 1);
  const auto style = style_table.subspan(row * kStyleWidth, kStyleWidth);
  const auto n = static_cast<std::int64_t>(framed.size());
  return {vonnx::NamedTensor{"input_ids", vonnx::Tensor::from(framed, {1, n})},
          vonnx::NamedTensor{"style", vonnx::Tensor::from(style, {1, static_cast<std::int64_t>(style.size())})},
          vonnx::NamedTensor{"speed", vonnx::Tensor::from(std::vector<float>{1.0f}, {1})}};
}

void synthesize_speech(SynthesisJob job) {
  bool done_sent = false;
  const std::uint64_t reading = job.reading;
  const auto worker = job.worker;
  const auto send_done = [&](std::optional<std::string_view> reason) {
    done_sent = true;
    worker->send(WorkerDone{reason, reading});  // a worker that is gone is not told
  };
  try {
    synthesize(job, send_done);
  } catch (const std::exception& error) {
    // The slot's lock, when held, was poisoned on the way out.
    log_voice_warning(std::string("synthesis failed: ") + error.what());
    if (!done_sent) send_done("synth");
  }
}

std::vector<std::string> split_first_chunk(std::vector<std::string> pieces) {
  if (pieces.empty()) return pieces;
  const std::vector<std::string> words = split_words(pieces.front());
  if (words.size() < 6) return pieces;
  std::size_t head = 4;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (is_break_word(words[i])) {
      if (i < 4) head = i + 1;
      break;
    }
  std::vector<std::string> out;
  out.reserve(pieces.size() + 1);
  out.push_back(join(std::span(words).first(head)));
  out.push_back(join(std::span(words).subspan(head)));
  for (std::size_t i = 1; i < pieces.size(); ++i) out.push_back(std::move(pieces[i]));
  return out;
}

std::vector<std::string> split_phoneme_pieces(std::string_view phonemes) {
  const std::u32string all = text::to_scalars(phonemes);
  std::u32string_view rest = all;
  std::vector<std::string> pieces;
  const auto trimmed = [](std::u32string_view chars) {
    return std::string(text::trim_white_space(text::from_scalars(chars)));
  };
  for (;;) {
    if (token_count(rest) <= kMaxPieceTokens) {
      std::string piece = trimmed(rest);
      if (!piece.empty()) pieces.push_back(std::move(piece));
      return pieces;
    }
    std::size_t end = std::min(rest.size(), kMaxPieceTokens);
    std::optional<std::size_t> cut;
    for (std::size_t k = end; k-- > 0;)
      if (rest[k] == U',' || rest[k] == U':' || rest[k] == U';' || rest[k] == U'\u2014') {
        cut = k + 1;
        break;
      }
    // A space at the very start would give an empty piece and no progress: it does not count.
    if (!cut)
      for (std::size_t k = end; k-- > 1;)
        if (rest[k] == U' ') {
          cut = k;
          break;
        }
    if (cut) end = *cut;
    pieces.push_back(trimmed(rest.substr(0, end)));
    rest.remove_prefix(end);
  }
}

std::vector<std::int64_t> phonemes_to_ids(std::string_view phonemes) {
  std::vector<std::int64_t> ids;
  for (char32_t c : text::to_scalars(phonemes))
    if (const auto id = phoneme_token_id(c)) ids.push_back(*id);
  return ids;
}

}  // namespace vireth::voice
