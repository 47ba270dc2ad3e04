// Minimal form of the reading-aloud state: the active flag, the stop counter, the player's
// command channel once it exists, and the start of a reading. The text-to-speech code replaces
// this file in place.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vireth::app {
class AppHandle;
}

namespace vireth::voice {

enum class PlayerCommand { Stop };

// The player's command channel: commands are queued for the player thread.
class PlayerChannel {
 public:
  void send(PlayerCommand command) {
    std::lock_guard lock(mutex_);
    queued_.push_back(command);
  }
  std::vector<PlayerCommand> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(queued_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<PlayerCommand> queued_;
};

struct ReadingAloudState {
  std::atomic<bool> active{false};
  // Every synthesis or playback started under an older count ends at its next check.
  std::atomic<std::uint64_t> stop_counter{0};
  // Created on first use by the player; none before.
  std::atomic<std::shared_ptr<PlayerChannel>> player;
};

inline ReadingAloudState& reading_aloud_state() {
  static ReadingAloudState state;
  return state;
}

// Starts reading `text` aloud with the voice chosen (none: the setting's); true when reading
// started. This build has no voice, so no reading starts.
inline bool start_read_aloud(const app::AppHandle&, std::optional<std::string_view> /*voice*/, std::string_view /*text*/) {
  return false;
}

}  // namespace vireth::voice
