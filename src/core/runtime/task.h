// The handle of work handed to a pool: its outcome is the value or the text of the exception
// that ended it (exceptions never leave the pool). Waits are bounded or the work is bounded.
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace vireth::runtime {

template <class T>
using Outcome = std::expected<T, std::string>;

template <class T>
class Task {
 public:
  Task() = default;
  explicit Task(std::future<Outcome<T>> future) : future_(std::move(future)) {}

  bool valid() const { return future_.valid(); }

  // The outcome, waiting at most `timeout`; nothing while the work still runs.
  template <class Rep, class Period>
  std::optional<Outcome<T>> get_for(std::chrono::duration<Rep, Period> timeout) {
    if (future_.wait_for(timeout) != std::future_status::ready) return std::nullopt;
    return get();
  }

  // The outcome once the work has ended. Only for work that ends on its own. Work dropped by a
  // stopping runtime before it ran gives an error.
  Outcome<T> get() {
    try {
      return future_.get();
    } catch (const std::future_error&) {
      return std::unexpected(std::string("the task was dropped before it ran"));
    }
  }

 private:
  std::future<Outcome<T>> future_;
};

namespace detail {

inline std::string failure_text(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown failure";
  }
}

// Wraps `f` so that it fills a promise with its value or its failure's text.
template <class F, class T = std::invoke_result_t<F>>
std::pair<std::function<void()>, Task<T>> packaged(F f) {
  auto promise = std::make_shared<std::promise<Outcome<T>>>();
  Task<T> task(promise->get_future());
  std::function<void()> body = [promise, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        f();
        promise->set_value(Outcome<T>{});
      } else {
        promise->set_value(Outcome<T>(f()));
      }
    } catch (...) {
      promise->set_value(std::unexpected(failure_text(std::current_exception())));
    }
  };
  return {std::move(body), std::move(task)};
}

}  // namespace detail
}  // namespace vireth::runtime
