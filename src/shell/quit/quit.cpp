// The orderly quit.
#include "shell/quit/quit.h"

#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/logging/log.h"
#include "core/runtime/channel.h"

namespace vireth::quit {
namespace {

using namespace std::chrono_literals;

struct Report {
  std::string label;
  bool done = false;
};

std::int64_t elapsed_ms(Deadline quit_start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quit_start).count();
}

// One sender of the report channel; the channel closes when the last sender is dropped.
struct Sender {
  Sender(std::shared_ptr<runtime::Channel<Report>> c, std::shared_ptr<std::atomic<int>> n) : channel(std::move(c)), live(std::move(n)) {
    live->fetch_add(1);
  }
  Sender(const Sender&) = delete;
  Sender& operator=(const Sender&) = delete;
  ~Sender() {
    if (live->fetch_sub(1) == 1) channel->close();
  }
  std::shared_ptr<runtime::Channel<Report>> channel;
  std::shared_ptr<std::atomic<int>> live;
};

}  // namespace

bool quit_app(QuitServices services, Deadline quit_start) {
  const Deadline deadline = quit_start + kQuitDeadline;
  quitting.store(true, std::memory_order_release);

  auto channel = std::make_shared<runtime::Channel<Report>>();
  auto live = std::make_shared<std::atomic<int>>(0);
  auto own_sender = std::make_unique<Sender>(channel, live);
  std::vector<std::string> pending;
  const auto start = [&](QuitStep step) {
    pending.push_back(step.label);
    auto sender = std::make_shared<Sender>(channel, live);
    try {
      std::thread([sender, step = std::move(step), deadline]() mutable {
        bool done = false;
        try {
          done = step.body(deadline);
        } catch (...) {
          return;  // no report: counted as not finished
        }
        (void)sender->channel->send(Report{step.label, done});
      }).detach();
    } catch (const std::system_error&) {
    }
  };
  if (services.stopping) start(std::move(*services.stopping));
  if (services.recording) {
    if (services.before_recording) services.before_recording();
    start(std::move(*services.recording));
  }
  services.abort_speed_selftest();
  if (services.transcription) start(std::move(*services.transcription));
  if (services.ai_editor) start(std::move(*services.ai_editor));
  own_sender.reset();  // the channel closes once every step thread has ended

  std::vector<std::string> not_finished;
  while (!pending.empty()) {
    const auto left = deadline - std::chrono::steady_clock::now();
    auto got = channel->receive_for(left.count() > 0 ? std::chrono::duration_cast<std::chrono::milliseconds>(left) : 0ms);
    auto* report = std::get_if<Report>(&got);
    if (!report) break;  // deadline passed, or every remaining step ended without reporting
    std::erase(pending, report->label);
    VIRETH_INFO(kLogTarget, "Exit: {} {} after {} ms", report->label, report->done ? "done" : "NOT done", elapsed_ms(quit_start));
    if (!report->done) not_finished.push_back(report->label);
  }
  not_finished.insert(not_finished.end(), pending.begin(), pending.end());

  if (not_finished.empty() && services.unload_model) {
    while (!services.unload_model()) {
      if (std::chrono::steady_clock::now() >= deadline) {
        not_finished.push_back("model unload");
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  if (not_finished.empty()) {
    VIRETH_INFO(kLogTarget, "Exit: teardown done in {} ms", elapsed_ms(quit_start));
    return true;
  }
  std::string labels;
  for (const auto& l : not_finished) labels += (labels.empty() ? "" : ", ") + l;
  VIRETH_WARN(kLogTarget, "Exit: {} not finished after {} ms; exiting without the engine teardown", labels,
              elapsed_ms(quit_start));
  return false;
}

}  // namespace vireth::quit
