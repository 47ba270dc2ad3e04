// The one loaded chat model of the local model server: loading it from the store by name (the
// weights checked against the manifest first), its prompt for a list of messages, and a reply
// generated with the request's options, its text handed on as it comes. The slot's lock is held
// by one request at a time, from loading to the end of its reply.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat_lm.h"

namespace vireth::ai_server {

// An HTTP status and what the body says.
struct HttpFailure {
  int status;
  std::string message;
};

struct ReplyOptions {
  std::optional<std::int32_t> max_tokens;
  // A reply as a JSON object of these text members, in this order (a JSON schema of an object of
  // text properties); empty: free text.
  std::vector<std::string> object_keys;
  transcribe::chat::Sampling sampling;
  std::vector<std::string> stops;
  std::int32_t threads = 2;
};

struct ReplyResult {
  std::string text;
  std::string finish;  // "stop" or "length"
  // The reply's token ids as the model chose them (an object's: its values' in order), the end
  // token not included.
  std::vector<std::int32_t> tokens;
  bool client_gone = false;  // the sink refused a piece, or the reply was no longer wanted
  transcribe::chat::GenerationTimes times;
};

// Receives each new piece of the reply's text; false ends the reply (the client has gone).
using TextSink = std::function<bool(std::string_view)>;
// Asked after each generated token of a reply that is sent whole: false ends the generation (the
// client has gone, so nobody would read the reply).
using StillWanted = std::function<bool()>;

// What is loaded, for the list of running models (read without waiting for a generation).
struct LoadedModel {
  std::string name, digest;
  std::int32_t context = 0;
};

// A loaded model's chat template and the variables it is rendered with, so that a request's
// prompt can be rendered before the request takes the slot's lock.
struct PromptForm {
  std::string digest, chat_template;
  nlohmann::json extra;
};

// The longest prompt a request's messages may render to; longer ones are refused before they
// hold the model (its context holds a small part of this).
inline constexpr std::size_t kMostPromptBytes = 1 << 20;

// `messages` rendered by `form`.
std::expected<std::string, HttpFailure> render_prompt(const PromptForm& form, const nlohmann::json& messages);

// The server's own limit on a reply whose request sets none: twice the tokens of the request's
// last message, plus this many. A reply that is about that message (an edit of a dictation, the
// numbers of its sentences, an answer to it) has room; a greedy reply that runs on without
// repeating itself (counting, a list that goes on) ends there instead of filling the model's
// whole context, minutes on a small processor, while its client waits.
inline constexpr std::int32_t kReplyLimitMargin = 64;

class ModelSlot {
 public:
  explicit ModelSlot(std::filesystem::path root) : root_(std::move(root)) {}

  std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }
  std::optional<LoadedModel> loaded() const {
    std::lock_guard guard(loaded_mutex_);
    return loaded_;
  }
  // The prompt form of the loaded model when it is the model `name` (read without waiting for a
  // generation).
  std::optional<PromptForm> form_of(std::string_view name) const;

  // With the lock held: the model `name` is the loaded one afterwards (another one is unloaded
  // first); returns the microseconds the loading took (0 when it was loaded already).
  std::expected<std::int64_t, HttpFailure> load(std::string_view name);
  // With the lock held and a model loaded: its tokenizer.
  const transcribe::Tokenizer& tokenizer() const { return model_->tokenizer(); }
  // With the lock held and a model loaded: the prompt's tokens for `messages`, rendered again
  // when `text` was rendered for another model (or not at all), checked to leave room in the
  // model's context for a reply.
  std::expected<std::vector<std::int32_t>, HttpFailure> prompt(const nlohmann::json& messages,
                                                                const std::optional<std::string>& text = std::nullopt,
                                                                const std::string& rendered_for = {});
  // With a model loaded: the limit on a reply to `messages` whose request sets none.
  std::int32_t reply_limit(const nlohmann::json& messages) const;
  // The loaded model's reply to `ids`, for a client of user `user`: the prompt rows it reuses
  // from the cache are reported only when the cache's last rows were also that user's.
  std::expected<ReplyResult, HttpFailure> reply(const std::vector<std::int32_t>& ids, const ReplyOptions& options,
                                                const TextSink& sink, const StillWanted& wanted = {},
                                                uid_t user = 0);
  // The reply as the JSON object of options.object_keys: the object's text up to each value is
  // written by the server, each value is the model's, ended by its closing quote.
  std::expected<ReplyResult, HttpFailure> reply_object(const std::vector<std::int32_t>& ids, const ReplyOptions& options,
                                                       const StillWanted& wanted = {}, uid_t user = 0);

 private:
  // What another user's request left in the cache is not reported as reused.
  void hide_others_rows(transcribe::chat::GenerationTimes& times, uid_t user);

  std::filesystem::path root_;
  std::mutex mutex_;
  std::string name_, digest_;
  std::unique_ptr<transcribe::chat::Model> model_;
  std::optional<uid_t> cache_user_;  // whose request left the cache's rows
  mutable std::mutex loaded_mutex_;  // guards the two below
  std::optional<LoadedModel> loaded_;
  std::optional<PromptForm> form_;
};

}  // namespace vireth::ai_server
