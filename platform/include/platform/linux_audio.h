// The Linux audio back ends and the choice between them. The desktop's sound server (through
// libpulse; PipeWire desktops serve it too) is used when it answers; PortAudio, on the sound
// devices directly, on systems without one. VIRETH_AUDIO=pulse or VIRETH_AUDIO=portaudio picks
// one whatever answers. The test switch VIRETH_TEST_MICROPHONE=/path/file.wav replaces the
// microphones by one that plays the file (see make_wav_microphone_audio).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/audio.h"

namespace vireth::platform {

// The back end the environment picks (see above).
std::unique_ptr<Audio> make_linux_audio();

// The sound server back end. It connects at once (waiting at most two seconds) and again
// whenever the connection is found lost; `connected` tells whether the first attempt succeeded.
// Until a server answers, every operation fails with the reason.
std::unique_ptr<Audio> make_sound_server_audio(bool* connected = nullptr);

// The PortAudio back end. It initialises PortAudio again to list the devices afresh whenever a
// list is asked for and none of its streams is open (at most once a second), and keeps ALSA's
// error messages off the standard error.
std::unique_ptr<Audio> make_portaudio_audio();

// The test microphone: the only input device, "Test Microphone"; each input stream plays `wav`
// from its start in real time (30 ms blocks, at the file's rate and channels, as F32), then
// silence until the stream goes. Outputs and muting are `outputs`'. A file that cannot be read
// makes every input operation fail with the reason.
std::unique_ptr<Audio> make_wav_microphone_audio(const std::filesystem::path& wav, std::unique_ptr<Audio> outputs);

}  // namespace vireth::platform
