// The fields of the local model server's requests (see the header).
#include "models/ai_server/request_fields.h"

#include "models/ai_server/model_store.h"

#include <algorithm>
#include <random>

namespace vireth::ai_server {
namespace {

using nlohmann::json;

constexpr float kDefaultTemperature = 0.8f;
constexpr float kDefaultTopP = 0.9f;
constexpr std::size_t kMostStops = 4;
constexpr std::size_t kMostMessages = 1000;

HttpFailure bad(const std::string& message) { return {400, message}; }

HttpFailure too_long() {
  return bad("the messages hold more than " + std::to_string(kMostPromptBytes) + " bytes of text");
}

std::expected<json, HttpFailure> parse_object(std::string_view body) {
  const json j = json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(bad("the request body is not a JSON object"));
  if (!j.contains("model") || !j["model"].is_string() || j["model"].get<std::string>().empty())
    return std::unexpected(bad("\"model\" is required"));
  return j;
}

// The sampling and length fields of `from` (the request or its "options"), named as given.
std::expected<void, HttpFailure> read_options(const json& from, const char* length_key, RequestFields& out) {
  auto& o = out.options;
  o.sampling.temperature = kDefaultTemperature;
  o.sampling.top_p = kDefaultTopP;
  o.sampling.seed = std::random_device{}() | (static_cast<std::uint64_t>(std::random_device{}()) << 32);
  for (const char* key : {length_key, "max_completion_tokens"}) {
    if (!from.contains(key) || from[key].is_null()) continue;
    if (!from[key].is_number_integer()) return std::unexpected(bad(std::string("\"") + key + "\" must be an integer"));
    const auto n = from[key].get<std::int64_t>();
    if (n >= 0) o.max_tokens = static_cast<std::int32_t>(std::min<std::int64_t>(n, 1 << 20));
  }
  if (from.contains("temperature") && !from["temperature"].is_null()) {
    const auto& t = from["temperature"];
    if (!t.is_number() || t.get<double>() < 0 || t.get<double>() > 2)
      return std::unexpected(bad("\"temperature\" must be a number from 0 to 2"));
    o.sampling.temperature = t.get<float>();
  }
  if (from.contains("top_p") && !from["top_p"].is_null()) {
    const auto& p = from["top_p"];
    if (!p.is_number() || p.get<double>() <= 0 || p.get<double>() > 1)
      return std::unexpected(bad("\"top_p\" must be a number above 0 and at most 1"));
    o.sampling.top_p = p.get<float>();
  }
  if (from.contains("seed") && !from["seed"].is_null()) {
    if (!from["seed"].is_number_integer()) return std::unexpected(bad("\"seed\" must be an integer"));
    o.sampling.seed = static_cast<std::uint64_t>(from["seed"].get<std::int64_t>());
  }
  if (from.contains("stop") && !from["stop"].is_null()) {
    const auto& s = from["stop"];
    if (s.is_string()) o.stops = {s.get<std::string>()};
    else if (s.is_array() && s.size() <= kMostStops && std::all_of(s.begin(), s.end(), [](const json& e) { return e.is_string(); }))
      for (const auto& e : s) o.stops.push_back(e.get<std::string>());
    else
      return std::unexpected(bad("\"stop\" must be a string or a list of at most 4 strings"));
  }
  if (from.contains("num_thread") && from["num_thread"].is_number_integer() && from["num_thread"].get<std::int64_t>() > 0)
    o.threads = static_cast<std::int32_t>(std::min<std::int64_t>(from["num_thread"].get<std::int64_t>(), 64));
  return {};
}

// A message's content: a text, or a list of text parts joined.
std::expected<std::string, HttpFailure> content_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  if (content.is_null()) return std::string();
  if (!content.is_array()) return std::unexpected(bad("a message's \"content\" must be a text or a list of parts"));
  std::string text;
  for (const auto& part : content) {
    if (!part.is_object() || text_member(part, "type") != "text" || !part.contains("text") || !part["text"].is_string())
      return std::unexpected(bad("this server's models read text only: every part of a message must be a text part"));
    text += part["text"].get<std::string>();
  }
  return text;
}

// The members of the reply object a "json_schema" response format asks for: an object whose
// properties are all texts. No format, or a "text" one: none.
std::expected<std::vector<std::string>, HttpFailure> schema_keys(const json& request, bool stream) {
  if (!request.contains("response_format") || request["response_format"].is_null()) return std::vector<std::string>{};
  const auto& format = request["response_format"];
  const std::string type = text_member(format, "type");
  if (type == "text") return std::vector<std::string>{};
  const auto unserved = [] {
    return std::unexpected(bad("this server follows only a \"json_schema\" response format of an object whose "
                               "properties are all strings"));
  };
  if (type != "json_schema" || !format.contains("json_schema") || !format["json_schema"].is_object()) return unserved();
  const json schema = format["json_schema"].value("schema", json());
  if (!schema.is_object() || text_member(schema, "type") != "object" || !schema.contains("properties") ||
      !schema["properties"].is_object() || schema["properties"].empty())
    return unserved();
  std::vector<std::string> keys;
  for (const auto& [key, property] : schema["properties"].items()) {
    if (text_member(property, "type") != "string") return unserved();
    keys.push_back(key);
  }
  // The members in the order "required" lists them, when it lists them all.
  if (schema.contains("required") && schema["required"].is_array() && schema["required"].size() == keys.size()) {
    std::vector<std::string> ordered;
    for (const auto& key : schema["required"])
      if (key.is_string() && std::find(keys.begin(), keys.end(), key.get<std::string>()) != keys.end())
        ordered.push_back(key.get<std::string>());
    if (ordered.size() == keys.size()) keys = std::move(ordered);
  }
  if (stream) return std::unexpected(bad("a reply to a JSON schema is served whole only: send \"stream\": false"));
  return keys;
}

}  // namespace

std::expected<RequestFields, HttpFailure> generate_fields(std::string_view body, std::int32_t threads) {
  auto j = parse_object(body);
  if (!j) return std::unexpected(j.error());
  RequestFields out;
  out.model = (*j)["model"].get<std::string>();
  out.options.threads = threads;
  if (j->contains("stream") && (*j)["stream"] != false)
    return std::unexpected(bad("only whole replies are served here: send \"stream\": false"));
  const json options = j->contains("options") && (*j)["options"].is_object() ? (*j)["options"] : json::object();
  if (auto read = read_options(options, "num_predict", out); !read) return std::unexpected(read.error());
  if (options.contains("num_predict") && options["num_predict"].is_number_integer() &&
      options["num_predict"].get<std::int64_t>() < 0)
    out.options.max_tokens.reset();
  else
    out.default_limit = !out.options.max_tokens;
  const auto text = [&](const char* key) -> std::expected<std::string, HttpFailure> {
    if (!j->contains(key) || (*j)[key].is_null()) return std::string();
    if (!(*j)[key].is_string()) return std::unexpected(bad(std::string("\"") + key + "\" must be a text"));
    return (*j)[key].get<std::string>();
  };
  auto prompt = text("prompt");
  auto system = text("system");
  if (!prompt) return std::unexpected(prompt.error());
  if (!system) return std::unexpected(system.error());
  if (prompt->empty()) return out;
  if (prompt->size() + system->size() > kMostPromptBytes) return std::unexpected(too_long());
  if (!system->empty()) out.messages.push_back({{"role", "system"}, {"content", *system}});
  out.messages.push_back({{"role", "user"}, {"content", *prompt}});
  return out;
}

std::expected<RequestFields, HttpFailure> chat_fields(std::string_view body, std::int32_t threads) {
  auto j = parse_object(body);
  if (!j) return std::unexpected(j.error());
  RequestFields out;
  out.model = (*j)["model"].get<std::string>();
  out.options.threads = threads;
  if (j->contains("stream") && !(*j)["stream"].is_null()) {
    if (!(*j)["stream"].is_boolean()) return std::unexpected(bad("\"stream\" must be true or false"));
    out.stream = (*j)["stream"].get<bool>();
  }
  if (j->contains("n") && (*j)["n"] != 1) return std::unexpected(bad("only one choice (\"n\": 1) is served"));
  if (auto read = read_options(*j, "max_tokens", out); !read) return std::unexpected(read.error());
  out.default_limit = !out.options.max_tokens;
  if (auto keys = schema_keys(*j, out.stream); !keys) return std::unexpected(keys.error());
  else out.options.object_keys = std::move(*keys);
  if (!j->contains("messages") || !(*j)["messages"].is_array() || (*j)["messages"].empty())
    return std::unexpected(bad("\"messages\" must be a list of at least one message"));
  if ((*j)["messages"].size() > kMostMessages)
    return std::unexpected(bad("\"messages\" holds more than " + std::to_string(kMostMessages) + " messages"));
  std::size_t text_bytes = 0;
  for (const auto& m : (*j)["messages"]) {
    if (!m.is_object() || !m.contains("role") || !m["role"].is_string())
      return std::unexpected(bad("every message needs a \"role\""));
    const std::string role = m["role"].get<std::string>();
    if (role != "system" && role != "user" && role != "assistant")
      return std::unexpected(bad("a message's role must be system, user or assistant, not '" + role + "'"));
    auto content = content_text(m.contains("content") ? m["content"] : json());
    if (!content) return std::unexpected(content.error());
    text_bytes += content->size();
    if (text_bytes > kMostPromptBytes) return std::unexpected(too_long());
    out.messages.push_back({{"role", role}, {"content", *content}});
  }
  return out;
}

}  // namespace vireth::ai_server
