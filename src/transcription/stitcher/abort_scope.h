// Binds a shared abort flag as the calling thread's engine abort check for one scope and puts
// the previous binding back on every exit path.
#pragma once

#include "audio/engine_abort/engine_abort.h"

namespace vireth::stitcher {

class AbortScope {
 public:
  // A null flag clears the binding for the scope.
  explicit AbortScope(engine_abort::AbortFlag flag) : previous_(engine_abort::thread_abort_flag()) {
    engine_abort::set_thread_abort_flag(std::move(flag));
  }
  ~AbortScope() { engine_abort::set_thread_abort_flag(std::move(previous_)); }
  AbortScope(const AbortScope&) = delete;
  AbortScope& operator=(const AbortScope&) = delete;

 private:
  engine_abort::AbortFlag previous_;
};

}  // namespace vireth::stitcher
