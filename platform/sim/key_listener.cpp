// The simulated key listener: watches and grabs over the injected changes of SimKeys.
#include <algorithm>
#include <tuple>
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

void SimKeys::call_if_kept(int id, const std::function<bool()>& kept, const std::function<void()>& call) {
  {
    std::lock_guard lock(mutex_);
    if (!kept()) return;
    calling_.push_back(id);
    delivering_ = std::this_thread::get_id();
  }
  struct Done {
    SimKeys& keys;
    ~Done() {
      {
        std::lock_guard lock(keys.mutex_);
        keys.calling_.pop_back();
      }
      keys.call_done_.notify_all();
    }
  } done{*this};
  call();
}

void SimKeys::wait_for_call_of(int id, std::unique_lock<std::mutex>& lock) {
  const auto running = [&] { return std::find(calling_.begin(), calling_.end(), id) != calling_.end(); };
  // A sink or handler that releases itself on the delivering thread does not wait for itself.
  if (running() && delivering_ == std::this_thread::get_id()) return;
  call_done_.wait(lock, [&] { return !running(); });
}

// Called with deliver_mutex_ held: sinks and handlers run outside mutex_, so they may grab,
// ungrab or release a watch. Each runs only while its watch or grab is kept: one released during
// this delivery is not called after its release returned.
bool SimKeys::deliver(const RawKeyEvent& event) {
  std::vector<std::pair<int, std::function<void(const RawKeyEvent&)>>> sinks;
  std::vector<std::tuple<int, ChordKey, std::function<void(ChordState)>, ChordState>> calls;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, sink] : watches_) sinks.emplace_back(id, sink);
    for (auto& [chord, grab] : grabs_) {
      if (event.kind != 0 || event.key != chord.second) continue;
      if (event.pressed && !grab.held && widen_modifier_sides(event.modifiers) == chord.first) {
        grab.held = true;
        calls.emplace_back(grab.id, chord, grab.handler, ChordState::Pressed);
      } else if (!event.pressed && grab.held) {
        grab.held = false;
        calls.emplace_back(grab.id, chord, grab.handler, ChordState::Released);
      }
    }
  }
  for (const auto& [id, sink] : sinks) {
    call_if_kept(id, [&, id = id] { return watches_.contains(id); }, [&] { sink(event); });
  }
  for (const auto& [id, chord, handler, state] : calls) {
    const auto kept = [&, id = id, chord = chord] {
      const auto it = grabs_.find(chord);
      return it != grabs_.end() && it->second.id == id;
    };
    call_if_kept(id, kept, [&] { handler(state); });
  }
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
    const int id = keys_->next_id_++;
    keys_->watches_[id] = std::move(sink);
    return std::make_unique<Watch>(keys_, id);
  }

  KeyListenStatus grab(KeyChord chord, std::function<void(ChordState)> handler) override {
    std::lock_guard lock(keys_->mutex_);
    const SimKeys::ChordKey k{widen_modifier_sides(chord.modifiers), chord.key};
    if (keys_->occupied_.contains(k) || keys_->grabs_.contains(k)) return std::unexpected(std::string(kChordTaken));
    keys_->grabs_[k] = SimKeys::Grab{std::move(handler), false, keys_->next_id_++};
    return {};
  }

  // Waits for a call of the grab's handler running on another thread, unless it is this thread's.
  KeyListenStatus ungrab(KeyChord chord) override {
    std::unique_lock lock(keys_->mutex_);
    const auto it = keys_->grabs_.find({widen_modifier_sides(chord.modifiers), chord.key});
    if (it == keys_->grabs_.end()) return std::unexpected(std::string("the combination is not grabbed"));
    const int id = it->second.id;
    keys_->grabs_.erase(it);
    keys_->wait_for_call_of(id, lock);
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
      std::unique_lock lock(keys_->mutex_);
      keys_->watches_.erase(id_);
      keys_->wait_for_call_of(id_, lock);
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
