// The greedy decoding guard.
#include "onnx-speech/decode/greedy.h"

#include "onnx-speech/log.h"

namespace onnx_speech {

GreedyStep GreedyGuard::accept(std::int64_t token) {
  if (token == end_id) return GreedyStep::Stop;
  if (last_id == token) {
    ++run_length;
    if (run_length > repeat_limit) {
      log(LogLevel::Warn, "onnx_speech::decode::greedy", "Greedy decode: token {} repeated {} consecutive times, stopping",
          token, run_length);
      return GreedyStep::Stop;
    }
  } else {
    run_length = 1;
    last_id = token;
  }
  return GreedyStep::Keep;
}

}  // namespace onnx_speech
