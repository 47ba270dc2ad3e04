// Stored recordings (history entries, recovery files, WAV files given on the command line) read
// back as the 32-bit float samples the transcription manager takes.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace vireth::model {

// Every sample in file order as a signed 16-bit integer s, given as s / 32767; channels stay
// interleaved and the sample rate is not looked at. Fails with the WAV reader's error, or when
// the samples are not integers of at most 16 bits; no partial list is returned.
std::expected<std::vector<float>, std::string> read_wav_samples(const std::filesystem::path& path);

}  // namespace vireth::model
