// chat-bench: a llama-family chat model file as the model server runs it, timed the way the peer
// bench (scripts/peer-bench) times another runtime on the same file. Loads the model, renders two
// fixed user messages with the file's chat template, then (after one warm-up of each) `repeats`
// times: reads the first prompt from an empty cache (the prompt figure) and generates greedily up
// to `max_new` tokens after the second (the generation figure). Prints one JSON object: the load
// time, both prompts' ids (so that the peer reads exactly the same tokens), each prompt pass's
// time, each generation's steps (tokens computed after the first) and time, and the process's
// peak resident memory.
// Usage: chat-bench MODEL THREADS [REPEATS] [MAX_NEW]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "chat_lm.h"
#include "chat_template.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// About 300 tokens of ordinary prose to read, as a dictation with its instructions would be.
constexpr const char* kReadMessage =
    "Please clean up the following dictated note without changing its meaning. Keep every name, number and date. "
    "So I wanted to write down a few thoughts about the garden before the weekend, because there is a lot to do "
    "and I keep forgetting what we agreed on. First the tomatoes along the south wall need new stakes, the old "
    "ones are rotten at the bottom and two of them already broke in the wind last Tuesday. Then the hedge by the "
    "gate, which has grown far past the post box, so the postman has to push through it every morning, and he "
    "mentioned it twice now. We said we would cut it back to about one metre and take the clippings to the green "
    "waste site on Saturday, which opens at eight and closes at four. Also the shed roof is leaking again at the "
    "back corner, probably the same place as last winter, so somebody should climb up with the ladder and check "
    "the felt before the rain comes on Sunday. And finally, the apple tree needs pruning, but that can wait until "
    "the leaves are down, maybe in November, when it is easier to see which branches are crossing. Thanks.";
// A request whose greedy reply runs long.
constexpr const char* kWriteMessage =
    "Write a long, detailed story about a lighthouse keeper who finds a message in a bottle, in at least five "
    "paragraphs.";

bool prompt_ids(transcribe::chat::Model& m, const char* message, std::vector<int32_t>& ids) {
  const nlohmann::json messages = nlohmann::json::array({{{"role", "user"}, {"content", message}}});
  auto text = transcribe::chat::render(m.chat_template(), messages, {{"add_generation_prompt", true}});
  if (!text) {
    std::fprintf(stderr, "chat-bench: %s\n", text.error().message.c_str());
    return false;
  }
  return m.tokenizer().encode_with_control(*text, ids) == TRANSCRIBE_OK && !ids.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: chat-bench MODEL THREADS [REPEATS] [MAX_NEW]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int threads = std::atoi(argv[2]);
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  const int max_new = argc > 4 ? std::atoi(argv[4]) : 128;
  if (threads < 1 || repeats < 1 || max_new < 2) {
    std::fprintf(stderr, "chat-bench: THREADS, REPEATS and MAX_NEW are positive (MAX_NEW at least 2)\n");
    return 2;
  }
  std::string error;
  const auto t0 = Clock::now();
  auto m = transcribe::chat::Model::open(path, 2048, error);
  if (!m) {
    std::fprintf(stderr, "chat-bench: %s\n", error.c_str());
    return 1;
  }
  const double load_ms = ms_since(t0);
  std::vector<int32_t> read, write;
  if (!prompt_ids(*m, kReadMessage, read) || !prompt_ids(*m, kWriteMessage, write)) return 1;
  std::vector<double> prompt_ms, gen_ms;
  std::vector<int> gen_steps;
  for (int run = 0; run <= repeats; ++run) {  // run 0 warms up
    int32_t next = -1;
    const auto p0 = Clock::now();
    if (m->next_token(read, threads, next) != TRANSCRIBE_OK) {
      std::fprintf(stderr, "chat-bench: the prompt pass failed\n");
      return 1;
    }
    const double p_ms = ms_since(p0);
    // The generation prompt is read from an empty cache too (next_token kept nothing of the first).
    transcribe::chat::GenerationTimes times;
    int emitted = 0;
    const auto sink = [&](int32_t) { return ++emitted > 0; };
    if (m->generate(write, max_new, threads, transcribe::chat::Sampling{}, sink, &times) != TRANSCRIBE_OK) {
      std::fprintf(stderr, "chat-bench: the generation failed\n");
      return 1;
    }
    if (run == 0) continue;
    prompt_ms.push_back(p_ms);
    gen_ms.push_back(static_cast<double>(times.eval_us) / 1000.0);
    // Every token after the first took a step, and so did the end token when it came first.
    gen_steps.push_back(emitted >= max_new ? emitted - 1 : emitted);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const nlohmann::json out = {{"threads", threads},     {"load_ms", load_ms},     {"read_ids", read},
                              {"write_ids", write},     {"prompt_ms", prompt_ms}, {"gen_ms", gen_ms},
                              {"gen_steps", gen_steps}, {"max_new", max_new},     {"peak_rss_kb", usage.ru_maxrss}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}
