// The comparison of two answers (see the header).
#include "assistant/ask/answer_comparison.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "text/pushback/pushback.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::string_view kCompareSystem =
    "You compare two answers to the same question. Answer only yes or no: do they agree on the main point (the same "
    "verdict and the same key facts)? If one says something the other contradicts, answer no.";
constexpr std::uint32_t kCompareTokens = 3;

}  // namespace

AnswerAgreement agreement_of_reply(std::string_view reply) {
  std::string_view rest = text::trim_white_space(reply);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '"' || rest.front() == '*')) rest.remove_prefix(1);
  const std::string low = text::lowercase_full(rest);
  if (low.starts_with("yes")) return AnswerAgreement::Agree;
  if (low.starts_with("no")) return AnswerAgreement::Disagree;
  return AnswerAgreement::Unclear;
}

AnswerAgreement compare_answers(const ModelRequest& request, std::string_view question, std::string_view answer_a,
                                std::string_view answer_b, std::chrono::milliseconds limit) {
  const std::string message = "Question: " + std::string(text::trim_white_space(question)) +
                              "\nAnswer A: " + text::pushback::strip_markdown_marks(answer_a) +
                              "\nAnswer B: " + text::pushback::strip_markdown_marks(answer_b) +
                              "\nDo A and B agree? Answer yes or no.";
  const auto token = llm_client::new_request_cancel_token();
  // The time limit: a watcher sets the request's token unless the request ends first.
  std::mutex mutex;
  std::condition_variable_any ended;
  std::jthread watcher([&](std::stop_token stop) {
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, stop, limit, [] { return false; })) {
      if (!stop.stop_requested()) token->set();
    }
  });
  const auto reply = request(std::string(kCompareSystem), {{"user", message}}, {}, kCompareTokens,
                             [](const std::string&) {}, token);
  watcher.request_stop();
  watcher.join();
  llm_client::clear_request_slot(token);
  if (!reply || token->is_set()) return AnswerAgreement::Unclear;
  return agreement_of_reply(*reply);
}

std::string remove_chars(std::string_view text, char a, char b, char c) {
  std::string out;
  for (char ch : text)
    if (ch != a && ch != b && ch != c) out += ch;
  return out;
}

}  // namespace vireth::command::ask
