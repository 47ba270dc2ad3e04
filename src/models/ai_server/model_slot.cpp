// The local model server's loaded model (see the header).
#include "models/ai_server/model_slot.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "chat_template.h"
#include "models/ai_server/model_store.h"
#include "models/ai_server/reply_text.h"

namespace vireth::ai_server {
namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HttpFailure store_failure(const StoreError& e) {
  switch (e.kind) {
    case StoreError::Kind::BadName: return {400, e.message};
    case StoreError::Kind::NotFound: return {404, e.message};
    case StoreError::Kind::Damaged: return {500, e.message};
  }
  return {500, e.message};
}

// A reply cut where it began to repeat itself, in the server's output.
void note_loop(std::size_t tokens) {
  std::printf("the reply repeated itself; the generation stopped after %zu tokens\n", tokens);
  std::fflush(stdout);
}

// Where the JSON string that `text` continues ends: the first quote not escaped by a backslash.
std::size_t string_end(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i;
  }
  return std::string_view::npos;
}

// The value of a JSON string's body, its escapes read leniently (an unknown one stays as written).
std::string string_value(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    switch (c) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case '"': case '\\': case '/': out += c; break;
      case 'u':
        if (i + 4 < body.size()) {
          const auto code = std::strtoul(std::string(body.substr(i + 1, 4)).c_str(), nullptr, 16);
          if (code < 0x80) out += static_cast<char>(code);
          else if (code < 0x800) out += {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
          else
            out += {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (code & 0x3F))};
          i += 4;
          break;
        }
        [[fallthrough]];
      default: out += '\\'; out += c;
    }
  }
  return out;
}

}  // namespace

void ModelSlot::hide_others_rows(transcribe::chat::GenerationTimes& times, uid_t user) {
  if (cache_user_ != user) times.prompt_reused = 0;
  cache_user_ = user;
}

std::expected<std::int64_t, HttpFailure> ModelSlot::load(std::string_view name) {
  auto found = find_model(root_, name);
  if (!found) return std::unexpected(store_failure(found.error()));
  if (model_ && name_ == found->name && digest_ == found->digest) return 0;
  const std::int64_t began = now_us();
  // A damaged model leaves the loaded one in place.
  if (auto whole = verify_weights(*found); !whole) return std::unexpected(store_failure(whole.error()));
  {
    std::lock_guard guard(loaded_mutex_);
    loaded_.reset();
    form_.reset();
  }
  model_.reset();
  cache_user_.reset();
  name_.clear();
  digest_.clear();
  std::string error;
  model_ = transcribe::chat::Model::open(found->blob.string(), 0, error);
  if (!model_) return std::unexpected(HttpFailure{500, "model '" + found->name + "' cannot be loaded: " + error});
  name_ = found->name;
  digest_ = found->digest;
  const auto& tok = model_->tokenizer();
  PromptForm form{digest_, model_->chat_template(), {{"add_generation_prompt", true}}};
  if (tok.bos_id() >= 0) form.extra["bos_token"] = tok.token_piece(tok.bos_id());
  form.extra["eos_token"] = tok.token_piece(tok.eos_id());
  {
    std::lock_guard guard(loaded_mutex_);
    loaded_ = LoadedModel{name_, digest_, model_->n_ctx()};
    form_ = std::move(form);
  }
  return now_us() - began;
}

std::optional<PromptForm> ModelSlot::form_of(std::string_view name) const {
  const auto parsed = parse_model_name(name);
  std::lock_guard guard(loaded_mutex_);
  if (!parsed || !loaded_ || loaded_->name != parsed->display()) return std::nullopt;
  return form_;
}

std::expected<std::string, HttpFailure> render_prompt(const PromptForm& form, const nlohmann::json& messages) {
  if (form.chat_template.empty()) return std::unexpected(HttpFailure{500, "the model has no chat template"});
  auto text = transcribe::chat::render(form.chat_template, messages, form.extra, {.output = kMostPromptBytes});
  if (!text) return std::unexpected(HttpFailure{500, "the model's chat template failed: " + text.error().message});
  return *text;
}

std::expected<std::vector<std::int32_t>, HttpFailure> ModelSlot::prompt(const nlohmann::json& messages,
                                                                         const std::optional<std::string>& text,
                                                                         const std::string& rendered_for) {
  std::optional<std::string> rendered = text;
  if (!rendered || rendered_for != digest_) {
    std::optional<PromptForm> form;
    {
      std::lock_guard guard(loaded_mutex_);
      form = form_;
    }
    auto again = render_prompt(*form, messages);
    if (!again) {
      again.error().message = "model '" + name_ + "': " + again.error().message;
      return std::unexpected(again.error());
    }
    rendered = std::move(*again);
  }
  const auto& tok = model_->tokenizer();
  std::vector<std::int32_t> ids;
  if (tok.encode_with_control(*rendered, ids) != TRANSCRIBE_OK || ids.empty())
    return std::unexpected(HttpFailure{400, "the messages cannot be turned into tokens"});
  if (static_cast<std::int64_t>(ids.size()) >= model_->n_ctx())
    return std::unexpected(HttpFailure{400, "the prompt is " + std::to_string(ids.size()) +
                                                " tokens, more than the model's context of " +
                                                std::to_string(model_->n_ctx()) + " leaves room for"});
  return ids;
}

std::int32_t ModelSlot::reply_limit(const nlohmann::json& messages) const {
  std::vector<std::int32_t> ids;
  if (!messages.empty() && messages.back().contains("content") && messages.back()["content"].is_string() &&
      model_->tokenizer().encode(messages.back()["content"].get<std::string>(), ids) != TRANSCRIBE_OK)
    ids.clear();
  return 2 * static_cast<std::int32_t>(std::min<std::size_t>(ids.size(), 1 << 20)) + kReplyLimitMargin;
}

std::expected<ReplyResult, HttpFailure> ModelSlot::reply(const std::vector<std::int32_t>& ids,
                                                         const ReplyOptions& options, const TextSink& sink,
                                                         const StillWanted& wanted, uid_t user) {
  const auto& tok = model_->tokenizer();
  const std::int32_t room = model_->n_ctx() - static_cast<std::int32_t>(ids.size());
  const std::int32_t most = options.max_tokens ? std::min(*options.max_tokens, room) : room;
  ReplyText text(options.stops);
  std::vector<std::int32_t> out;
  bool ended = false, gone = false, looped = false;
  const bool greedy = options.sampling.temperature <= 0.0f;
  const auto on_token = [&](std::int32_t token) {
    if (wanted && !wanted()) {
      gone = true;
      return false;
    }
    if (tok.is_control_token(token)) {
      ended = true;  // an end-of-turn marker other than the end token
      return false;
    }
    out.push_back(token);
    if (greedy && loop_start(out)) {
      looped = true;
      return false;
    }
    const std::string piece = text.advance(tok.detokenize(out.data(), static_cast<std::int32_t>(out.size())));
    if (!piece.empty() && sink && !sink(piece)) {
      gone = true;
      return false;
    }
    return !text.stopped();
  };
  ReplyResult result;
  if (most > 0 && model_->generate(ids, most, options.threads, options.sampling, on_token, &result.times) != TRANSCRIBE_OK)
    return std::unexpected(HttpFailure{500, "the generation failed (see the server's log)"});
  hide_others_rows(result.times, user);
  if (!gone && !text.stopped()) {
    const std::string rest = text.finish();
    if (!rest.empty() && sink) sink(rest);
  }
  result.text = text.sent();
  result.tokens = std::move(out);
  result.client_gone = gone;
  const bool full = static_cast<std::int32_t>(result.tokens.size()) >= most;
  result.finish = !text.stopped() && !ended && (full || looped) ? "length" : "stop";
  if (looped) note_loop(result.tokens.size());
  return result;
}

std::expected<ReplyResult, HttpFailure> ModelSlot::reply_object(const std::vector<std::int32_t>& ids,
                                                                const ReplyOptions& options,
                                                                const StillWanted& wanted, uid_t user) {
  const auto& tok = model_->tokenizer();
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  std::string written = "{";
  ReplyResult result;
  result.finish = "stop";
  std::int32_t budget = options.max_tokens.value_or(model_->n_ctx());
  const bool greedy = options.sampling.temperature <= 0.0f;
  for (std::size_t k = 0; k < options.object_keys.size(); ++k) {
    written += (k > 0 ? ", " : "") + nlohmann::json(options.object_keys[k]).dump() + ": \"";
    std::vector<std::int32_t> prompt = ids, lead;
    if (tok.encode(written, lead) != TRANSCRIBE_OK)
      return std::unexpected(HttpFailure{500, "the reply's JSON cannot be turned into tokens"});
    prompt.insert(prompt.end(), lead.begin(), lead.end());
    const std::int32_t room = model_->n_ctx() - static_cast<std::int32_t>(prompt.size());
    if (room <= 0) return std::unexpected(HttpFailure{400, "the prompt leaves no room in the model's context for the reply"});
    std::vector<std::int32_t> out;
    std::string body;
    bool closed = false, looped = false;
    const auto on_token = [&](std::int32_t token) {
      if (wanted && !wanted()) {
        result.client_gone = true;
        return false;
      }
      if (tok.is_control_token(token)) return false;
      out.push_back(token);
      if (const auto start = greedy ? loop_start(out) : std::nullopt) {
        looped = true;  // the value ends where the loop began: its copies are the model's, not the text's
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(*start), out.end());
        body = tok.detokenize(out.data(), static_cast<std::int32_t>(out.size()));
        return false;
      }
      const std::string text = tok.detokenize(out.data(), static_cast<std::int32_t>(out.size()));
      const auto end = string_end(text);
      body = text.substr(0, end);
      closed = end != std::string::npos;
      return !closed;
    };
    transcribe::chat::GenerationTimes times;
    const std::int32_t most = std::min(budget, room);
    if (most > 0 && model_->generate(prompt, most, options.threads, options.sampling, on_token, &times) != TRANSCRIBE_OK)
      return std::unexpected(HttpFailure{500, "the generation failed (see the server's log)"});
    hide_others_rows(times, user);
    budget -= times.eval_tokens;
    result.times.prompt_tokens += times.prompt_tokens;
    result.times.prompt_reused += times.prompt_reused;
    result.times.prompt_us += times.prompt_us;
    result.times.eval_tokens += times.eval_tokens;
    result.times.eval_us += times.eval_us;
    if (!closed && (looped || static_cast<std::int32_t>(out.size()) >= most)) result.finish = "length";
    if (looped) note_loop(out.size());
    result.tokens.insert(result.tokens.end(), out.begin(), out.end());
    if (result.client_gone) return result;
    object[options.object_keys[k]] = string_value(body);
    written += body + "\"";
  }
  result.text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return result;
}

}  // namespace vireth::ai_server
