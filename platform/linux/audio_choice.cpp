// Chooses the Linux audio back end: VIRETH_AUDIO names one, or else the sound server when it
// answers and PortAudio when it does not.
#include <cstdlib>
#include <string_view>

#include "platform/linux_audio.h"

namespace vireth::platform {

std::unique_ptr<Audio> make_linux_audio() {
  const char* choice = std::getenv("VIRETH_AUDIO");
  const std::string_view picked = choice ? choice : "";
  if (picked == "portaudio") return make_portaudio_audio();
  bool connected = false;
  auto server = make_sound_server_audio(&connected);
  if (connected || picked == "pulse") return server;
  return make_portaudio_audio();
}

}  // namespace vireth::platform
