// A language-model server on 127.0.0.1 for tests. It answers the chat-completions path (any path
// ending in "/chat/completions"), the local server's model list "/api/tags" and generation
// "/api/generate", and any other path a test scripts, or relays a path to another such server. Replies come from a script per path: a
// status, headers and a body, or a list of pieces sent one by one with pauses (server-sent
// events); a delay before the status line; a redirect. Every request is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vireth::test_servers {

struct ScriptedReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;                                   // sent whole when `pieces` is empty
  std::vector<std::string> pieces;                    // sent one by one, chunked
  std::chrono::milliseconds delay_before{0};          // before the status line
  std::chrono::milliseconds delay_between{0};         // between two pieces
  std::vector<std::pair<std::string, std::string>> headers;
};

// One row of a reply table: a chat completion whose last user message contains `match` is
// answered with `content`, whole or, when the request asks for a stream, streamed a word per
// event with `delay_between` between them; a row with an empty `match` answers every request
// that no earlier row matched. A status other than 200 answers with an error body instead.
struct TableRow {
  std::string match;
  std::string content;
  int status = 200;
  std::chrono::milliseconds delay_before{0};
  std::chrono::milliseconds delay_between{0};
};

// The reply a table row gives to a request with this body.
ScriptedReply table_reply(const TableRow& row, const std::string& request_body);

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> headers;    // names lower-cased
  std::string body;
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const;
};

// The default replies: a chat completion whose content is "ok", {"models": []} for the model
// list, a generation reply with eval_count 20 and eval_duration 200 000 000.
ScriptedReply default_reply(const std::string& path);

// One chat-completions reply with this content and finish reason.
std::string chat_reply_body(const std::string& content, const std::string& finish_reason = "stop");
// One server-sent event line carrying a delta content (and a finish reason when given).
std::string stream_event(const std::string& content, const std::string& finish_reason = "");

class TestLlmServer {
 public:
  // Listens on 127.0.0.1: on `port`, or on a port the system picks when 0. With `serve_now`
  // false, connections wait in the socket's queue until serve() is called, so the replies can be
  // scripted before the first request is answered.
  explicit TestLlmServer(std::uint16_t port = 0, bool serve_now = true);
  ~TestLlmServer();
  TestLlmServer(const TestLlmServer&) = delete;
  TestLlmServer& operator=(const TestLlmServer&) = delete;

  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  std::string base_url() const;  // "http://127.0.0.1:<port>/v1"

  // Queues a reply for the next request whose path ends in `path_suffix`; once the queue of a
  // path is empty, `always` replies (or the default) serve it.
  void script(const std::string& path_suffix, ScriptedReply reply);
  void always(const std::string& path_suffix, ScriptedReply reply);
  // Chooses the reply by the request instead of by order: requests whose path ends in
  // `path_suffix` and whose queue is empty get the first row of `rows` that matches (see
  // TableRow); a request no row matches falls through to `always` or the default.
  void table(const std::string& path_suffix, std::vector<TableRow> rows);
  // Relays requests whose path ends in `path_suffix` to the server on 127.0.0.1:`port` (same
  // method, path, headers and body) and answers with its status, content type and body.
  void forward(const std::string& path_suffix, std::uint16_t port);

  std::vector<ReceivedRequest> requests() const;
  // Waits until `count` requests have arrived; false after `timeout`.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // True once the connection of a streamed reply was closed by the client mid-stream.
  bool stream_abandoned() const;

  // Called with each request as it arrives (the program prints a line per request).
  void on_request(std::function<void(const ReceivedRequest&)> observer);

  // Starts answering (once; the constructor does it unless told otherwise).
  void serve();
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace vireth::test_servers
