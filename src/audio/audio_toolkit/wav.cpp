// WAVE writer on libsndfile and reader over a plain file descriptor, each with its own 8 KiB buffer.
#include "audio/audio_toolkit/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/logging/log.h"

namespace vireth::audio {
namespace {

constexpr std::string_view kLogTarget = "vireth_app_lib::audio_toolkit::audio::utils";

std::string errno_text() { return std::strerror(errno); }

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

int16_t float_to_pcm16(float s) {
  if (std::isnan(s)) return 0;
  const double scaled = std::trunc(static_cast<double>(s) * 32767.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// ---- writer ----

// libsndfile writes through these calls on the file's descriptor, so that a failed write keeps
// the system's own reason ("No space left on device") for the caller.
struct WavWriter::SoundFile {
  int fd = -1;
  int error = 0;  // errno of the first failed call
  SNDFILE* sf = nullptr;

  static SoundFile& of(void* user) { return *static_cast<SoundFile*>(user); }
  static sf_count_t length(void* user) {
    struct stat st {};
    return ::fstat(of(user).fd, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    const off_t at = ::lseek(of(user).fd, static_cast<off_t>(offset), whence);
    if (at < 0) of(user).fail();
    return at;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }  // written only
  static sf_count_t write(const void* data, sf_count_t count, void* user) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t w = ::write(of(user).fd, bytes + done, static_cast<size_t>(count - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        of(user).fail();
        break;
      }
      done += w;
    }
    return done;
  }
  static sf_count_t tell(void* user) { return seek(0, SEEK_CUR, user); }

  void fail() {
    if (error == 0) error = errno ? errno : EIO;
  }
  // The reason of the last failure: the system's when a call on the file failed, else libsndfile's.
  std::string reason() const { return error ? std::strerror(error) : std::string(sf_strerror(sf)); }
};

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text());
  auto* file = new SoundFile{.fd = fd};
  SF_VIRTUAL_IO calls{&SoundFile::length, &SoundFile::seek, &SoundFile::read, &SoundFile::write, &SoundFile::tell};
  SF_INFO info{};
  info.samplerate = static_cast<int>(kWavSampleRate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  file->sf = sf_open_virtual(&calls, SFM_WRITE, &info, file);
  if (!file->sf) {
    const std::string reason = file->error ? std::strerror(file->error) : std::string(sf_strerror(nullptr));
    ::close(fd);
    delete file;
    return std::unexpected(reason);
  }
  WavWriter writer(file);
  writer.buffer_.reserve(kWavBufferBytes / sizeof(int16_t));
  // The header as it stands: no samples yet.
  if (auto ok = writer.write_header(); !ok) {
    writer.close();
    return std::unexpected(ok.error());
  }
  return writer;
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      samples_(other.samples_),
      buffer_(std::move(other.buffer_)) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this != &other) {
    close();
    file_ = std::exchange(other.file_, nullptr);
    samples_ = other.samples_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

WavWriter::~WavWriter() { close(); }

std::expected<void, std::string> WavWriter::write_buffer() {
  if (buffer_.empty()) return {};
  file_->error = 0;
  const auto count = static_cast<sf_count_t>(buffer_.size());
  const sf_count_t written = sf_write_short(file_->sf, buffer_.data(), count);
  buffer_.clear();
  if (written != count) return std::unexpected(file_->reason());
  return {};
}

std::expected<void, std::string> WavWriter::write_header() {
  file_->error = 0;
  // libsndfile writes the sizes of what it holds; the data chunk's size field keeps to 32 bits.
  sf_command(file_->sf, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (file_->error != 0 || sf_error(file_->sf) != SF_ERR_NO_ERROR) return std::unexpected(file_->reason());
  return {};
}

std::expected<void, std::string> WavWriter::close_file() {
  auto* file = std::exchange(file_, nullptr);
  file->error = 0;
  std::expected<void, std::string> ok;
  if (sf_close(file->sf) != 0 || file->error != 0) {
    ok = std::unexpected(file->error ? std::strerror(file->error) : std::string("closing the WAV file failed"));
  }
  if (::close(file->fd) != 0 && ok) ok = std::unexpected(errno_text());
  delete file;
  return ok;
}

std::expected<void, std::string> WavWriter::write_sample(float sample) {
  if (!file_) return std::unexpected(std::string("WAV writer is closed"));
  if (buffer_.size() + 1 > kWavBufferBytes / sizeof(int16_t)) {
    if (auto ok = write_buffer(); !ok) return ok;
  }
  buffer_.push_back(float_to_pcm16(sample));  // made 16-bit here, never by libsndfile's own rounding
  ++samples_;
  return {};
}

std::expected<void, std::string> WavWriter::write_samples(std::span<const float> samples) {
  for (float s : samples) {
    if (auto ok = write_sample(s); !ok) return ok;
  }
  return {};
}

std::expected<void, std::string> WavWriter::flush() {
  if (!file_) return std::unexpected(std::string("WAV writer is closed"));
  if (auto ok = write_buffer(); !ok) return ok;
  return write_header();
}

std::expected<void, std::string> WavWriter::sync() {
  if (auto ok = flush(); !ok) return ok;
  while (::fsync(file_->fd) != 0) {
    if (errno != EINTR) return std::unexpected(errno_text());
  }
  return {};
}

std::expected<void, std::string> WavWriter::finalize() {
  if (!file_) return std::unexpected(std::string("WAV writer is closed"));
  auto ok = write_buffer();
  if (ok) ok = write_header();
  auto closed = close_file();
  if (ok && !closed) ok = closed;
  return ok;
}

void WavWriter::close() {
  if (!file_) return;
  (void)write_buffer();
  (void)write_header();
  (void)close_file();
}

std::expected<void, std::string> save_wav_file(const std::filesystem::path& path,
                                               std::span<const float> samples) {
  const auto part = path.parent_path() / fmt::format(".{}.part", path.filename().string());
  auto written = [&]() -> std::expected<void, std::string> {
    auto writer = WavWriter::create(part);
    if (!writer) return std::unexpected(writer.error());
    auto ok = writer->write_samples(samples);
    if (ok) ok = writer->sync();
    if (!ok) {
      writer->close();
      return ok;
    }
    if (ok = writer->finalize(); !ok) return ok;
    if (::rename(part.c_str(), path.c_str()) != 0) return std::unexpected(errno_text());
    return {};
  }();
  if (!written) {
    std::error_code ec;
    std::filesystem::remove(part, ec);
    return written;
  }
  VIRETH_DEBUG(kLogTarget, "Saved WAV file: {}", path.string());
  return {};
}

// ---- reader ----

WavReader::WavReader(WavReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      spec_(other.spec_),
      samples_(other.samples_),
      samples_left_(other.samples_left_),
      data_claimed_(other.data_claimed_),
      data_held_(other.data_held_),
      buffer_(std::move(other.buffer_)),
      buffer_pos_(other.buffer_pos_) {}

WavReader& WavReader::operator=(WavReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    spec_ = other.spec_;
    samples_ = other.samples_;
    samples_left_ = other.samples_left_;
    data_claimed_ = other.data_claimed_;
    data_held_ = other.data_held_;
    buffer_ = std::move(other.buffer_);
    buffer_pos_ = other.buffer_pos_;
  }
  return *this;
}

WavReader::~WavReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> WavReader::fill() {
  buffer_.resize(kWavBufferBytes);
  for (;;) {
    const ssize_t r = ::read(fd_, buffer_.data(), buffer_.size());
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return std::unexpected(errno_text());
    buffer_.resize(static_cast<size_t>(r));
    buffer_pos_ = 0;
    return {};
  }
}

// Reads up to n bytes; fewer only at the end of the file.
std::expected<size_t, std::string> WavReader::read(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (buffer_pos_ == buffer_.size()) {
      if (auto ok = fill(); !ok) return std::unexpected(ok.error());
      if (buffer_.empty()) break;
    }
    const size_t take = std::min(n - done, buffer_.size() - buffer_pos_);
    std::memcpy(out + done, buffer_.data() + buffer_pos_, take);
    buffer_pos_ += take;
    done += take;
  }
  return done;
}

std::expected<WavReader, std::string> open_wav_reader(const std::filesystem::path& path) {
  WavReader reader;
  // Opened without blocking, so that a FIFO or a device is refused instead of waiting for a
  // writer; a regular file then reads as usual.
  reader.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (reader.fd_ < 0) return std::unexpected(errno_text());
  struct stat st {};
  if (::fstat(reader.fd_, &st) != 0) return std::unexpected(errno_text());
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  const int flags = ::fcntl(reader.fd_, F_GETFL);
  if (flags < 0 || ::fcntl(reader.fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(errno_text());
  const off_t file_size = ::lseek(reader.fd_, 0, SEEK_END);
  if (file_size < 0 || ::lseek(reader.fd_, 0, SEEK_SET) != 0) return std::unexpected(errno_text());

  auto exact = [&](uint8_t* out, size_t n) -> std::expected<void, std::string> {
    auto got = reader.read(out, n);
    if (!got) return std::unexpected(got.error());
    if (*got != n) return std::unexpected(std::string("Invalid WAV file: unexpected end of file"));
    return {};
  };

  uint8_t riff[12];
  if (auto ok = exact(riff, 12); !ok) return std::unexpected(ok.error());
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return std::unexpected(std::string("Invalid WAV file: no RIFF/WAVE header"));

  uint64_t offset = 12;
  bool have_format = false;
  for (;;) {
    uint8_t chunk[8];
    if (auto ok = exact(chunk, 8); !ok) {
      return std::unexpected(have_format ? std::string("Invalid WAV file: no data chunk")
                                         : std::string("Invalid WAV file: no format chunk"));
    }
    offset += 8;
    const uint32_t size = get_u32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > 64) return std::unexpected(std::string("Invalid WAV file: bad format chunk"));
      uint8_t fmt[64];
      if (auto ok = exact(fmt, size); !ok) return std::unexpected(ok.error());
      uint16_t tag = get_u16(fmt);
      if (tag == 0xFFFE && size >= 40) tag = get_u16(fmt + 24);  // extensible: the sub-format
      reader.spec_.channels = get_u16(fmt + 2);
      reader.spec_.sample_rate = get_u32(fmt + 4);
      reader.spec_.bits_per_sample = get_u16(fmt + 14);
      const uint16_t bits = reader.spec_.bits_per_sample;
      if (tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) {
        reader.spec_.sample_format = WavSampleFormat::Int;
      } else if (tag == 3 && bits == 32) {
        reader.spec_.sample_format = WavSampleFormat::Float;
      } else {
        return std::unexpected("Unsupported WAV format: tag " + std::to_string(tag) + ", " +
                               std::to_string(bits) + " bits");
      }
      if (reader.spec_.channels == 0 || reader.spec_.sample_rate == 0)
        return std::unexpected(std::string("Invalid WAV file: zero channels or sample rate"));
      have_format = true;
      offset += size;
      if (size % 2) {
        uint8_t pad;
        (void)exact(&pad, 1);
        ++offset;
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) return std::unexpected(std::string("Invalid WAV file: data before format"));
      // A file cut short holds fewer bytes than its data chunk claims: len() counts what it
      // holds, read_all() refuses it.
      const uint64_t available = static_cast<uint64_t>(file_size) - offset;
      reader.data_claimed_ = size;
      reader.data_held_ = std::min<uint64_t>(size, available);
      reader.samples_ = reader.data_held_ / (reader.spec_.bits_per_sample / 8);
      reader.samples_left_ = reader.samples_;
      return reader;
    } else {
      // Skip chunks this reader does not need (LIST, fact, …), padded to an even size.
      const uint64_t skip = uint64_t(size) + (size % 2);
      if (offset + skip > static_cast<uint64_t>(file_size))
        return std::unexpected(std::string("Invalid WAV file: no data chunk"));
      std::vector<uint8_t> sink(static_cast<size_t>(std::min<uint64_t>(skip, kWavBufferBytes)));
      for (uint64_t left = skip; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, sink.size()));
        if (auto ok = exact(sink.data(), n); !ok) return std::unexpected(ok.error());
        left -= n;
      }
      offset += skip;
    }
  }
}

std::expected<std::vector<float>, std::string> WavReader::read_all() {
  const size_t width = spec_.bits_per_sample / 8;
  if (data_held_ < data_claimed_)
    return std::unexpected("Invalid WAV file: the data chunk claims " + std::to_string(data_claimed_) +
                           " bytes but the file holds " + std::to_string(data_held_));
  if (data_claimed_ % width != 0)
    return std::unexpected("Invalid WAV file: the data chunk of " + std::to_string(data_claimed_) +
                           " bytes ends inside a sample");
  std::vector<float> out;
  out.reserve(static_cast<size_t>(samples_left_));
  std::vector<uint8_t> block(kWavBufferBytes - kWavBufferBytes % width);  // whole samples
  while (samples_left_ > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(samples_left_ * width, block.size()));
    auto got = read(block.data(), want);
    if (!got) return std::unexpected(got.error());
    const size_t n = *got / width;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* p = &block[i * width];
      float v = 0.0f;
      if (spec_.sample_format == WavSampleFormat::Float) {
        std::memcpy(&v, p, 4);
      } else if (width == 1) {
        v = static_cast<float>(static_cast<int>(p[0]) - 128) / 128.0f;
      } else if (width == 2) {
        v = static_cast<float>(static_cast<int16_t>(get_u16(p))) / 32768.0f;
      } else if (width == 3) {
        const int32_t x = static_cast<int32_t>((uint32_t(p[0]) << 8) | (uint32_t(p[1]) << 16) |
                                               (uint32_t(p[2]) << 24)) >> 8;
        v = static_cast<float>(x) / 8388608.0f;
      } else {
        v = static_cast<float>(static_cast<int32_t>(get_u32(p))) / 2147483648.0f;
      }
      out.push_back(v);
    }
    samples_left_ -= n;
    if (*got < want) return std::unexpected(std::string("Invalid WAV file: unexpected end of file"));  // it shrank
  }
  samples_left_ = 0;
  return out;
}

}  // namespace vireth::audio
