// Reading a stored recording's samples through the audio capture's WAV reader.
#include "models/model_manager/recording_file.h"

#include <cmath>

#include "audio/audio_toolkit/wav.h"

namespace vireth::model {

std::expected<std::vector<float>, std::string> read_wav_samples(const std::filesystem::path& path) {
  auto reader = audio::open_wav_reader(path);
  if (!reader) return std::unexpected(reader.error());
  const auto spec = reader->spec();
  if (spec.sample_format != audio::WavSampleFormat::Int || spec.bits_per_sample > 16) {
    return std::unexpected("the file's samples are " + std::to_string(spec.bits_per_sample) + "-bit " +
                           (spec.sample_format == audio::WavSampleFormat::Int ? "integers" : "floats") +
                           ", not integers of at most 16 bits");
  }
  auto samples = reader->read_all();
  if (!samples) return std::unexpected(samples.error());
  // The reader scales by the integer range (128 or 32768); the stored integer is recovered
  // exactly and divided by 32767.
  const float range = spec.bits_per_sample <= 8 ? 128.0f : 32768.0f;
  for (float& s : *samples) s = std::round(s * range) / 32767.0f;
  return std::move(*samples);
}

}  // namespace vireth::model
