// Script evaluation in the application's pages (see eval_channel.h).
#include "startup/learn_selftest/eval_channel.h"

#include <algorithm>

namespace vireth::learn_selftest {
namespace {

using namespace std::chrono_literals;
constexpr auto kReceiveSlice = 100ms;
constexpr auto kEvalWait = 3s;

// A nonce as the wrapper writes it: a JSON integer that is not negative.
bool has_nonce(const nlohmann::json& reply, std::uint64_t nonce) {
  const auto it = reply.find("nonce");
  if (it == reply.end()) return false;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>() == nonce;
  if (it->is_number_integer()) return it->get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(it->get<std::int64_t>()) == nonce;
  return false;
}

}  // namespace

class ReplyChannel::Listener final : public events::Sink {
 public:
  Listener(std::string event, std::shared_ptr<Queue> queue) : event_(std::move(event)), queue_(std::move(queue)) {}

  std::expected<void, std::string> deliver(const events::Event& event) override {
    if (event.name != event_) return {};
    std::string text = event.payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    {
      std::lock_guard lock(queue_->mutex);
      queue_->replies.push_back(std::move(text));
    }
    queue_->arrived.notify_all();
    return {};
  }

 private:
  std::string event_;
  std::shared_ptr<Queue> queue_;
};

ReplyChannel::ReplyChannel(std::string event)
    : event_(std::move(event)), queue_(std::make_shared<Queue>()), listener_(std::make_shared<Listener>(event_, queue_)) {}

void ReplyChannel::drain() {
  std::lock_guard lock(queue_->mutex);
  queue_->replies.clear();
}

std::optional<std::string> ReplyChannel::receive(runtime::Clock& clock, runtime::Clock::duration limit) {
  const auto until = clock.now() + limit;
  std::unique_lock lock(queue_->mutex);
  while (queue_->replies.empty()) {
    const auto now = clock.now();
    if (now >= until) return std::nullopt;
    clock.wait_for(lock, queue_->arrived, until - now);
  }
  std::string reply = std::move(queue_->replies.front());
  queue_->replies.pop_front();
  return reply;
}

std::optional<nlohmann::json> ReplyChannel::wait_reply(runtime::Clock& clock, runtime::Clock::time_point start,
                                                       runtime::Clock::duration limit, std::uint64_t nonce,
                                                       ErrorReplies errors) {
  while (true) {
    const auto passed = clock.now() - start;
    if (passed >= limit) return std::nullopt;
    const auto text = receive(clock, std::min<runtime::Clock::duration>(kReceiveSlice, limit - passed));
    if (!text) continue;
    auto reply = nlohmann::json::parse(*text, nullptr, false);
    if (reply.is_discarded() || !reply.is_object() || !has_nonce(reply, nonce)) continue;
    if (errors == ErrorReplies::Skip && reply.contains("error")) continue;
    return reply;
  }
}

std::string eval_wrapper_script(std::string_view event, std::uint64_t nonce, std::string_view body) {
  const std::string name = nlohmann::json(std::string(event)).dump(-1, ' ', true);
  const std::string n = std::to_string(nonce);
  std::string script = "(async () => {\n";
  script += "const send = (payload) => { try { Promise.resolve(globalThis.__vireth_emit(" + name +
            ", payload)).catch(() => undefined); } catch (_) {} };\n";
  script += "try {\nconst r = await (async () => {\n";
  script += body;
  script += "\n})();\nsend(r === undefined ? {nonce: " + n + "} : {nonce: " + n + ", r});\n} catch (e) {\nsend({nonce: " + n + ", error: String(e)});\n}\n})();";
  return script;
}

ReplyChannel& eval_channel(events::EventBus& bus) {
  static ReplyChannel* channel = [&bus] {
    auto* made = new ReplyChannel(std::string(kEvalEvent));  // lives until the process ends
    bus.add_sink(made->listener());
    return made;
  }();
  return *channel;
}

std::optional<nlohmann::json> evaluate_in_window(const SelftestHost& host, std::string_view label, std::string_view body) {
  if (!host.events) return std::nullopt;
  ReplyChannel& channel = eval_channel(*host.events);
  if (!host.has_page(label)) return std::nullopt;
  const std::uint64_t nonce = channel.next_nonce();
  const auto lock = channel.lock_receiver();
  channel.drain();
  if (!host.evaluate_script(label, eval_wrapper_script(channel.event(), nonce, body))) return std::nullopt;
  const auto start = host.clock->now();
  auto reply = channel.wait_reply(*host.clock, start, kEvalWait, nonce, ReplyChannel::ErrorReplies::End);
  if (!reply || !reply->contains("r")) return std::nullopt;
  return std::move((*reply)["r"]);
}

}  // namespace vireth::learn_selftest
