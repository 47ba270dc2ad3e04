// Audio file reading for the developer tools.
#include "wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

namespace transcribe::tools {

bool read_audio(const std::string& path, Audio& out, std::string& error) {
  error.clear();
  // Opened without blocking, so that a FIFO or a device is refused instead of waiting for a
  // writer; a regular file then reads as usual.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &st) != 0 || flags < 0) {
    error = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
  } else if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = std::strerror(errno);
  }
  SF_INFO info{};
  SNDFILE* f = error.empty() ? sf_open_fd(fd, SFM_READ, &info, SF_FALSE) : nullptr;
  if (f == nullptr) {
    if (error.empty()) error = sf_strerror(nullptr);
    ::close(fd);
    return false;
  }
  std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
  const sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
  sf_close(f);
  ::close(fd);
  out.sample_rate = info.samplerate;
  out.samples.assign(static_cast<size_t>(got), 0.0f);
  size_t not_finite = 0;
  for (sf_count_t i = 0; i < got; ++i) {
    float sum = 0.0f;
    for (int c = 0; c < info.channels; ++c) sum += interleaved[static_cast<size_t>(i * info.channels + c)];
    out.samples[static_cast<size_t>(i)] = sum / static_cast<float>(info.channels);
    not_finite += !std::isfinite(out.samples[static_cast<size_t>(i)]);
  }
  // A float file can hold values that are no sound at all; one of them spoils every feature frame
  // it falls in, and a decoder fed those runs to its length limit at every temperature.
  if (not_finite > 0) {
    error = std::to_string(not_finite) + " of " + std::to_string(got) + " samples are not finite (NaN or infinite)";
    return false;
  }
  return true;
}

}  // namespace transcribe::tools
