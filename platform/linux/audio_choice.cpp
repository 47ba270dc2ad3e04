// Chooses the Linux audio back end: VIRETH_AUDIO names one, or else the sound server when it
// answers and PortAudio when it does not. VIRETH_TEST_MICROPHONE puts a WAV file in place of
// the microphones of whichever is chosen.
#include <cstdlib>
#include <string_view>

#include "platform/linux_audio.h"

namespace vireth::platform {

namespace {

std::unique_ptr<Audio> make_device_audio() {
  const char* choice = std::getenv("VIRETH_AUDIO");
  const std::string_view picked = choice ? choice : "";
  if (picked == "portaudio") return make_portaudio_audio();
  bool connected = false;
  auto server = make_sound_server_audio(&connected);
  if (connected || picked == "pulse") return server;
  return make_portaudio_audio();
}

}  // namespace

std::unique_ptr<Audio> make_linux_audio() {
  const char* wav = std::getenv("VIRETH_TEST_MICROPHONE");
  if (wav != nullptr && *wav != '\0') return make_wav_microphone_audio(wav, make_device_audio());
  return make_device_audio();
}

}  // namespace vireth::platform
