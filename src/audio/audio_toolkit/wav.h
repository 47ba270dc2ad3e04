// WAVE files of recordings: 16 kHz mono 16-bit PCM with the canonical 44-byte header, written by
// libsndfile (as the program's other WAVE files are read) through an 8 KiB buffer of samples
// already made 16-bit, whose flush leaves a complete file on disk, and a reader for stored files
// that checks the data chunk's size against the file's. Files are created 0600: recordings are
// private.
//
// A WavWriter or WavReader is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vireth::audio {

inline constexpr uint32_t kWavSampleRate = 16000;
inline constexpr size_t kWavHeaderBytes = 44;
inline constexpr size_t kWavBufferBytes = 8192;

// s × 32767 truncated toward zero, limited to the 16-bit range; not-a-number gives 0.
int16_t float_to_pcm16(float s);

class WavWriter {
 public:
  // Creates (or truncates) the file and writes the header with sizes 0.
  static std::expected<WavWriter, std::string> create(const std::filesystem::path& path);

  WavWriter(WavWriter&& other) noexcept;
  WavWriter& operator=(WavWriter&& other) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // Closes as close() does.
  ~WavWriter();

  std::expected<void, std::string> write_sample(float sample);
  std::expected<void, std::string> write_samples(std::span<const float> samples);
  // Writes out the buffer and brings the header's sizes up to date; the file on disk is then a
  // complete WAVE file holding every sample written so far.
  std::expected<void, std::string> flush();
  // As flush(), then forces the file's contents to permanent storage.
  std::expected<void, std::string> sync();
  // Header up to date, buffer written, file closed. The writer is closed afterwards either way.
  std::expected<void, std::string> finalize();
  // One attempt to bring the header up to date and write the buffer, errors ignored; closes.
  void close();

  bool is_open() const { return file_ != nullptr; }
  uint64_t samples_written() const { return samples_; }

 private:
  struct SoundFile;  // the open libsndfile handle
  explicit WavWriter(SoundFile* file) : file_(file) {}
  std::expected<void, std::string> write_buffer();
  std::expected<void, std::string> write_header();
  std::expected<void, std::string> close_file();

  SoundFile* file_ = nullptr;
  uint64_t samples_ = 0;
  std::vector<int16_t> buffer_;
};

// Writes the whole recording under a temporary name beside `path` (".<name>.part"), forces it to
// disk and renames it to `path`, so that `path` names a complete file or nothing; on a failure the
// temporary file is removed. Logs "Saved WAV file: {path}" at debug level.
std::expected<void, std::string> save_wav_file(const std::filesystem::path& path,
                                               std::span<const float> samples);

enum class WavSampleFormat : uint8_t { Int, Float };

struct WavSpec {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  WavSampleFormat sample_format = WavSampleFormat::Int;
};

// A stored WAVE file opened for reading, positioned at the first sample. Accepts PCM integer
// samples of 8, 16, 24 or 32 bits and 32-bit float samples, plain or extensible format chunks.
class WavReader {
 public:
  const WavSpec& spec() const { return spec_; }
  // Samples (one per channel per frame) the data chunk holds, as far as the file has them.
  uint64_t len() const { return samples_; }
  uint64_t frames() const { return spec_.channels ? samples_ / spec_.channels : 0; }
  // Reads every remaining sample, interleaved, scaled to [-1, 1]. A file that ends before its
  // data chunk does, or a data chunk that ends inside a sample, is an error with no samples.
  std::expected<std::vector<float>, std::string> read_all();

  WavReader(WavReader&&) noexcept;
  WavReader& operator=(WavReader&&) noexcept;
  WavReader(const WavReader&) = delete;
  WavReader& operator=(const WavReader&) = delete;
  ~WavReader();

 private:
  friend std::expected<WavReader, std::string> open_wav_reader(const std::filesystem::path& path);
  WavReader() = default;
  std::expected<void, std::string> fill();
  std::expected<size_t, std::string> read(uint8_t* out, size_t n);

  int fd_ = -1;
  WavSpec spec_;
  uint64_t samples_ = 0;
  uint64_t samples_left_ = 0;
  uint64_t data_claimed_ = 0;  // bytes, as the data chunk's header says
  uint64_t data_held_ = 0;     // bytes of the data chunk the file holds
  std::vector<uint8_t> buffer_;
  size_t buffer_pos_ = 0;
};

// Opens the file read-only behind an 8 KiB buffer and reads its header. A file that is not a
// regular file ("not a regular file"; a FIFO is refused without waiting for a writer), not a
// WAVE file, or one whose format this reader does not take, gives an error.
std::expected<WavReader, std::string> open_wav_reader(const std::filesystem::path& path);

}  // namespace vireth::audio
