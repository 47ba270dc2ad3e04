// WAVE writer and reader over plain file descriptors with their own 8 KiB buffers.
#include "audio/audio_toolkit/wav.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

std::array<uint8_t, kWavHeaderBytes> header_bytes(uint32_t data_bytes) {
  std::array<uint8_t, kWavHeaderBytes> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_u32(&h[4], 36 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put_u32(&h[16], 16);
  put_u16(&h[20], 1);
  put_u16(&h[22], 1);
  put_u32(&h[24], kWavSampleRate);
  put_u32(&h[28], kWavSampleRate * 2);
  put_u16(&h[32], 2);
  put_u16(&h[34], 16);
  std::memcpy(&h[36], "data", 4);
  put_u32(&h[40], data_bytes);
  return h;
}

std::expected<void, std::string> write_fully(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return {};
}

std::expected<void, std::string> pwrite_fully(int fd, const uint8_t* data, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text());
    }
    data += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return {};
}

}  // namespace

int16_t float_to_pcm16(float s) {
  if (std::isnan(s)) return 0;
  const double scaled = std::trunc(static_cast<double>(s) * 32767.0);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// ---- writer ----

std::expected<WavWriter, std::string> WavWriter::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(errno_text());
  WavWriter writer(fd);
  writer.buffer_.reserve(kWavBufferBytes);
  const auto header = header_bytes(0);
  if (auto ok = write_fully(fd, header.data(), header.size()); !ok) {
    ::close(fd);
    writer.fd_ = -1;
    return std::unexpected(ok.error());
  }
  return writer;
}

WavWriter::WavWriter(WavWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      samples_(other.samples_),
      buffer_(std::move(other.buffer_)) {}

WavWriter& WavWriter::operator=(WavWriter&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    samples_ = other.samples_;
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

WavWriter::~WavWriter() { close(); }

std::expected<void, std::string> WavWriter::write_buffer() {
  if (buffer_.empty()) return {};
  auto ok = write_fully(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

std::expected<void, std::string> WavWriter::write_header() {
  // The data chunk size field is 32 bits: a recording past 4 GiB keeps the largest size it holds.
  const uint64_t bytes = std::min<uint64_t>(samples_ * 2, 0xFFFFFFFFull - 36);
  const auto header = header_bytes(static_cast<uint32_t>(bytes));
  return pwrite_fully(fd_, header.data(), header.size(), 0);
}

std::expected<void, std::string> WavWriter::write_sample(float sample) {
  if (fd_ < 0) return std::unexpected(std::string("WAV writer is closed"));
  if (buffer_.size() + 2 > kWavBufferBytes) {
    if (auto ok = write_buffer(); !ok) return ok;
  }
  const int16_t v = float_to_pcm16(sample);
  buffer_.push_back(static_cast<uint8_t>(v & 0xFF));
  buffer_.push_back(static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF));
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
  if (fd_ < 0) return std::unexpected(std::string("WAV writer is closed"));
  if (auto ok = write_buffer(); !ok) return ok;
  return write_header();
}

std::expected<void, std::string> WavWriter::sync() {
  if (auto ok = flush(); !ok) return ok;
  while (::fsync(fd_) != 0) {
    if (errno != EINTR) return std::unexpected(errno_text());
  }
  return {};
}

std::expected<void, std::string> WavWriter::finalize() {
  if (fd_ < 0) return std::unexpected(std::string("WAV writer is closed"));
  auto ok = write_header();
  if (ok) ok = write_buffer();
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && ok) ok = std::unexpected(errno_text());
  return ok;
}

void WavWriter::close() {
  if (fd_ < 0) return;
  (void)write_buffer();
  (void)write_header();
  ::close(std::exchange(fd_, -1));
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
