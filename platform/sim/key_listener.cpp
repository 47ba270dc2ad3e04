// The simulated key listener: watches and grabs over the injected changes of SimKeys.
#include <vector>

#include "platform/sim_keys.h"

namespace vireth::platform {

std::uint32_t widen_modifier_sides(std::uint32_t m) {
  constexpr std::uint32_t pairs[] = {0x21, 0x42, 0x84, 0x108};
  for (auto pair : pairs) {
    if (m & pair) m |= pair;
  }
  return m;
}

bool SimKeys::key(std::uint8_t key, bool pressed) {
  std::lock_guard order(deliver_mutex_);
  return deliver(RawKeyEvent{0, 0, held_, pressed, key});
}

void SimKeys::modifier(std::uint32_t bit, bool pressed) {
  std::lock_guard order(deliver_mutex_);
  held_ = pressed ? (held_ | bit) : (held_ & ~bit);
  deliver(RawKeyEvent{1, bit, held_, pressed, 114});
}

void SimKeys::chord(std::uint32_t modifiers, std::uint8_t key) {
  std::vector<std::uint32_t> bits;
  for (std::uint32_t bit = 1; bit <= 0x100; bit <<= 1) {
    if (modifiers & bit) bits.push_back(bit);
  }
  for (auto bit : bits) modifier(bit, true);
  this->key(key, true);
  this->key(key, false);
  for (auto it = bits.rbegin(); it != bits.rend(); ++it) modifier(*it, false);
}

std::uint32_t SimKeys::held_modifiers() const {
  std::lock_guard order(deliver_mutex_);
  return held_;
}

void SimKeys::set_trusted(bool trusted) {
  std::lock_guard lock(mutex_);
  trusted_ = trusted;
}
bool SimKeys::trusted() const {
  std::lock_guard lock(mutex_);
  return trusted_;
}
void SimKeys::set_watch_error(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  watch_error_ = std::move(error);
}
void SimKeys::occupy(KeyChord chord) {
  std::lock_guard lock(mutex_);
  occupied_.insert({widen_modifier_sides(chord.modifiers), chord.key});
}
std::size_t SimKeys::watch_count() const {
  std::lock_guard lock(mutex_);
  return watches_.size();
}
void SimKeys::set_seconds_since_input(std::optional<double> seconds) {
  std::lock_guard lock(mutex_);
  seconds_since_input_ = seconds;
}
std::optional<double> SimKeys::seconds_since_input() const {
  std::lock_guard lock(mutex_);
  return seconds_since_input_;
}

// Called with deliver_mutex_ held: sinks and handlers run outside mutex_, so they may grab,
// ungrab or release a watch.
bool SimKeys::deliver(const RawKeyEvent& event) {
  std::vector<std::function<void(const RawKeyEvent&)>> sinks;
  std::vector<std::pair<std::function<void(ChordState)>, ChordState>> calls;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, sink] : watches_) sinks.push_back(sink);
    for (auto& [chord, grab] : grabs_) {
      if (event.kind != 0 || event.key != chord.second) continue;
      if (event.pressed && !grab.held && widen_modifier_sides(event.modifiers) == chord.first) {
        grab.held = true;
        calls.emplace_back(grab.handler, ChordState::Pressed);
      } else if (!event.pressed && grab.held) {
        grab.held = false;
        calls.emplace_back(grab.handler, ChordState::Released);
      }
    }
  }
  for (const auto& sink : sinks) sink(event);
  for (const auto& [handler, state] : calls) handler(state);
  return !calls.empty();
}

class SimKeyListener final : public KeyListener {
 public:
  explicit SimKeyListener(std::shared_ptr<SimKeys> keys) : keys_(std::move(keys)) {}

  bool input_trusted() const override { return keys_->trusted(); }

  std::expected<std::unique_ptr<KeyWatch>, std::string> watch(
      std::function<void(const RawKeyEvent&)> sink) override {
    std::lock_guard lock(keys_->mutex_);
    if (keys_->watch_error_) return std::unexpected(*keys_->watch_error_);
    const int id = keys_->next_watch_++;
    keys_->watches_[id] = std::move(sink);
    return std::make_unique<Watch>(keys_, id);
  }

  KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) override {
    std::lock_guard lock(keys_->mutex_);
    const SimKeys::ChordKey k{widen_modifier_sides(chord.modifiers), chord.key};
    if (keys_->occupied_.contains(k) || keys_->grabs_.contains(k)) return std::unexpected(std::string(kChordTaken));
    keys_->grabs_[k] = SimKeys::Grab{std::move(handler), false};
    return {};
  }

  // Waits for an injection that may be calling the grab's handler, unless it is this thread's.
  KeyListenStatus ungrab(KeyChord chord) override {
    std::lock_guard order(keys_->deliver_mutex_);
    std::lock_guard lock(keys_->mutex_);
    if (keys_->grabs_.erase({widen_modifier_sides(chord.modifiers), chord.key}) == 0) {
      return std::unexpected(std::string("the combination is not grabbed"));
    }
    return {};
  }

  bool grabbed(KeyChord chord) const override {
    std::lock_guard lock(keys_->mutex_);
    return keys_->grabs_.contains({widen_modifier_sides(chord.modifiers), chord.key});
  }
  std::optional<double> seconds_since_last_input() const override { return keys_->seconds_since_input(); }

 private:
  class Watch final : public KeyWatch {
   public:
    Watch(std::shared_ptr<SimKeys> keys, int id) : keys_(std::move(keys)), id_(id) {}
    ~Watch() override {
      std::lock_guard order(keys_->deliver_mutex_);
      std::lock_guard lock(keys_->mutex_);
      keys_->watches_.erase(id_);
    }

   private:
    std::shared_ptr<SimKeys> keys_;
    int id_;
  };

  std::shared_ptr<SimKeys> keys_;
};

std::unique_ptr<KeyListener> sim_key_listener_service(std::shared_ptr<SimKeys> keys) {
  return std::make_unique<SimKeyListener>(std::move(keys));
}

}  // namespace vireth::platform
