// A plugin shortcut whose handler, on a press, holds the key listener's thread until the test
// lets it go, and the ShortcutApp's destruction on another thread meanwhile: the destruction
// must wait for the handler, which still reaches the application when it is let go.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <thread>

#include "shortcuts/shortcut/bindings/shortcut_app.h"

namespace vireth::shortcut::testing {

class BlockedShortcut {
 public:
  ~BlockedShortcut() { let_go(); }

  std::expected<void, std::string> register_with(ShortcutApp& app, const Hotkey& shortcut) {
    return app.plugin().register_shortcut(shortcut, [this, a = &app](const Hotkey&, bool pressed) {
      if (!pressed) return;
      ++calls;
      entered = true;
      release_.wait();
      (void)a->coordinator();  // what the dictation bindings' handlers do
      returned = true;
    });
  }

  // Whether the handler began within two seconds.
  bool wait_entered() const {
    for (int i = 0; i < 200 && !entered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return entered;
  }

  struct Destroyed {
    bool waited = false;          // the destruction was still going 200 ms on
    bool after_handler = false;   // it ended after the handler had returned
  };
  // Destroys `app` on another thread while the handler runs, then lets the handler go.
  Destroyed destroy(std::unique_ptr<ShortcutApp>& app) {
    auto destroyed = std::async(std::launch::async, [&] {
      app.reset();
      return returned.load();
    });
    Destroyed d;
    d.waited = destroyed.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    let_go();
    d.after_handler = destroyed.get();
    return d;
  }

  std::atomic<int> calls{0};
  std::atomic<bool> entered{false}, returned{false};

 private:
  void let_go() {
    if (!released_.exchange(true)) release_.count_down();
  }

  std::latch release_{1};
  std::atomic<bool> released_{false};
};

}  // namespace vireth::shortcut::testing
