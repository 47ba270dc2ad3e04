// The fields of the requests the local model server answers, read and checked: the warm-up
// generation's (model, prompt, system, stream, options) and the chat completion's (model,
// messages, stream, max_tokens, temperature, top_p, seed, stop). A field of the wrong kind or out
// of range is a 400 that names it; fields the server has no use for are left alone.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "models/ai_server/model_slot.h"

namespace vireth::ai_server {

struct RequestFields {
  std::string model;
  nlohmann::json messages = nlohmann::json::array();  // [{"role", "content"}] with text content
  bool stream = false;
  ReplyOptions options;
  // No limit on the reply was asked for ("max_tokens", "max_completion_tokens", a generation's
  // "num_predict", where -1 asks for the rest of the context): the server's own applies
  // (ModelSlot::reply_limit).
  bool default_limit = false;
};

// The generation's fields; an empty prompt leaves `messages` empty (the model is only loaded).
std::expected<RequestFields, HttpFailure> generate_fields(std::string_view body, std::int32_t threads);
std::expected<RequestFields, HttpFailure> chat_fields(std::string_view body, std::int32_t threads);

}  // namespace vireth::ai_server
