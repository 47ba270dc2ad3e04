// The answer card's, the Ask page's and the screen reading's commands. The card's own commands
// on its answer, its pill, its conversation, the pointer's, the Ask page's and History's answer
// rows are the card's; the screen reading's ask the platform's screen capture.
#include <algorithm>
#include <vector>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_commands.h"
#include "assistant/answer_card/conversation_commands.h"
#include "core/bridge/stand_in.h"
#include "platform/platform.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;
using wire::OrderedJson;

constexpr CommandRow kAnswerDeclared[] = {
    {.name = "answer_copy", .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "answer_copy_subject", .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "answer_insert", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "answer_discard", .task = true, .form = nothing},
    {.name = "answer_more", .task = true, .form = nothing},
    {.name = "answer_chip", .task = true, .form = plain, .arguments = "code: string, language: string or null", .result = "boolean"},
    {.name = "answer_card_typing", .task = true, .form = plain, .arguments = "on: boolean", .result = "boolean"},
    {.name = "answer_follow_up", .task = true, .form = plain, .arguments = "text: string", .result = "boolean"},
    {.name = "answer_card_mic", .task = true, .form = nothing},
    {.name = "ask_page_open", .form = nothing, .arguments = "on: boolean"},
    {.name = "ask_page_send", .task = true, .form = plain, .arguments = "text: string", .result = "boolean"},
    {.name = "ask_page_new", .form = nothing},
    {.name = "ask_page_continue", .task = true, .form = plain, .arguments = "historyId: int64", .result = "boolean"},
    {.name = "ask_page_mic", .form = nothing},
    {.name = "answer_replace", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "answer_reopen", .task = true, .form = nothing},
    {.name = "answer_search_web", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "answer_translate_online", .form = plain, .result = "boolean"},
    {.name = "answer_insert_option", .task = true, .form = plain, .arguments = "index: uint32", .result = "boolean"},
    {.name = "answer_text", .form = plain, .arguments = "id: int64", .result = "string or null"},
    {.name = "answer_minimise", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_bring_back", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_undo_discard", .task = true, .form = plain, .result = "boolean"},
    {.name = "answer_lookup_online", .form = plain, .result = "boolean"},
    {.name = "answer_card_pointer", .form = nothing, .arguments = "inside: boolean, clicked: boolean"},
    {.name = "answer_card_test_rects", .task = true, .form = plain, .result = "list of TestRect"},
    {.name = "answer_card_report_rects", .form = nothing, .arguments = "seq: int64, rects: list of TestRect"},
    {.name = "history_continue", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "history_insert", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "history_listen", .task = true, .form = plain, .arguments = "id: int64", .result = "boolean"},
    {.name = "screen_permission_status", .form = plain, .result = "string"},
    {.name = "screen_request_permission", .form = plain, .result = "boolean"},
    {.name = "screen_open_permission_settings", .form = plain, .result = "boolean"},
};

// The declarations with stand-in bodies; answer_command_rows gives each its body below.
constexpr auto kAnswerStandIns = stand_in_rows<kAnswerDeclared>();

using Value = wire::Result<OrderedJson>;

// Runs `body` with the application and the decoded arguments of the row `name`.
template <class Body>
Value with_app(const Arguments& a, std::string_view declared, Body&& body) {
  if (auto decoded = decode_declared(a, declared); !decoded) return std::unexpected(decoded.error());
  VIRETH_SERVICE(app, app::AppHandle, "app");
  return body(static_cast<const app::AppHandle&>(app));
}

template <class T>
T arg(const Arguments& a, std::string_view key) {
  return a.value<T>(key).value_or(T{});  // decoded already
}

// The request id the page names: a signed integer as the page holds it; a negative one is no
// card's id.
std::uint64_t answer_id(const Arguments& a) { return static_cast<std::uint64_t>(arg<std::int64_t>(a, "id")); }

Value card_copy(const Arguments& a) {
  return with_app(a, "id: int64", [&](const app::AppHandle&) { return OrderedJson(answer_card::answer_copy(answer_id(a))); });
}
Value card_copy_subject(const Arguments& a) {
  return with_app(a, "id: int64",
                  [&](const app::AppHandle&) { return OrderedJson(answer_card::answer_copy_subject(answer_id(a))); });
}
Value card_insert(const Arguments& a) {
  return with_app(a, "id: int64", [&](const app::AppHandle& app) {
    return OrderedJson(answer_card::insert_answer(app, answer_id(a), std::nullopt));
  });
}
Value card_insert_option(const Arguments& a) {
  return with_app(a, "index: uint32", [&](const app::AppHandle& app) {
    return OrderedJson(answer_card::answer_insert_option(app, arg<std::uint32_t>(a, "index")));
  });
}
Value card_replace(const Arguments& a) {
  return with_app(a, "id: int64",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::answer_replace(app, answer_id(a))); });
}
Value card_text(const Arguments& a) {
  return with_app(a, "id: int64", [&](const app::AppHandle&) {
    const auto text = answer_card::answer_text(answer_id(a));
    return text ? OrderedJson(*text) : OrderedJson(nullptr);
  });
}
Value card_pointer(const Arguments& a) {
  return with_app(a, "inside: boolean, clicked: boolean", [&](const app::AppHandle& app) {
    answer_card::answer_card_pointer(app, arg<bool>(a, "inside"), arg<bool>(a, "clicked"));
    return OrderedJson(nullptr);
  });
}
// Answers once the browser was handed the search, which may wait for the prepared query on the
// runtime's timer.
void card_search_web(const Arguments& a, CommandReply reply) {
  const auto refused = [&]() -> wire::Status {
    if (auto decoded = decode_declared(a, "id: int64"); !decoded) return decoded;
    VIRETH_SERVICE(runtime, runtime::Runtime, "runtime");
    answer_card::answer_search_web(runtime, answer_id(a), [reply](bool opened) { reply(OrderedJson(opened)); });
    return {};
  }();
  if (!refused) reply(std::unexpected(refused.error()));
}
Value card_lookup_online(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle&) { return OrderedJson(answer_card::answer_lookup_online()); });
}
Value card_translate_online(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle& app) { return OrderedJson(answer_card::answer_translate_online(app)); });
}
// The page's rectangles are measured only for the self-tests, which this build does not have.
Value card_test_rects(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle&) { return OrderedJson::array(); });
}
Value card_report_rects(const Arguments& a) {
  if (auto decoded = decode_declared(a, "seq: int64, rects: list of TestRect"); !decoded) return std::unexpected(decoded.error());
  const auto& rects = a.call().arguments["rects"];
  if (!rects.is_array() || !std::ranges::all_of(rects, answer_card::is_test_rect))
    return std::unexpected(invalid_args("rects", a.command(), "a TestRect is an object {name, x, y, w, h} or five values"));
  return OrderedJson(nullptr);  // decoded and discarded
}
Value history_continue_row(const Arguments& a) {
  return with_app(a, "id: int64",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::history_continue(app, arg<std::int64_t>(a, "id"))); });
}
Value history_insert_row(const Arguments& a) {
  return with_app(a, "id: int64",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::history_insert(app, arg<std::int64_t>(a, "id"))); });
}
Value history_listen_row(const Arguments& a) {
  return with_app(a, "id: int64",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::history_listen(app, arg<std::int64_t>(a, "id"))); });
}

// The pill and bringing the card back, as the card page's minimise button and its pill ask.
Value card_minimise(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle& app) { return OrderedJson(answer_card::minimise_answer_card(app)); });
}
Value card_bring_back(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle& app) { return OrderedJson(answer_card::bring_back_card(app)); });
}
Value card_reopen(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle& app) {
    (void)answer_card::bring_back_card(app);
    return OrderedJson(nullptr);
  });
}

// Screen capture access: "granted", "not_granted", or "not_needed" where the system asks none.
Value screen_permission_status(const Arguments& a) {
  if (auto decoded = decode_declared(a, ""); !decoded) return std::unexpected(decoded.error());
  VIRETH_SERVICE(platform, platform::Platform, "app");
  return OrderedJson(platform.screen_capture().permission_status());
}
// The system shows no prompt of its own here: the answer is whether capture may go ahead.
Value screen_request_permission(const Arguments& a) {
  if (auto decoded = decode_declared(a, ""); !decoded) return std::unexpected(decoded.error());
  VIRETH_SERVICE(platform, platform::Platform, "app");
  return OrderedJson(platform.screen_capture().permission_status() != "not_granted");
}
// There is no privacy pane for screen capture to open: nothing is started.
Value screen_open_permission_settings(const Arguments& a) {
  if (auto decoded = decode_declared(a, ""); !decoded) return std::unexpected(decoded.error());
  return OrderedJson(false);
}

// The Ask page's commands and the card's conversation.
Value with_nothing(const Arguments& a, std::string_view declared, void (*run)(const app::AppHandle&)) {
  return with_app(a, declared, [run](const app::AppHandle& app) {
    run(app);
    return OrderedJson(nullptr);
  });
}
Value page_open(const Arguments& a) {
  return with_app(a, "on: boolean", [&](const app::AppHandle& app) {
    answer_card::host_card_in_ask_page(app, arg<bool>(a, "on"));
    return OrderedJson(nullptr);
  });
}
Value page_send(const Arguments& a) {
  return with_app(a, "text: string",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::ask_page_send(app, arg<std::string>(a, "text"))); });
}
Value page_new(const Arguments& a) { return with_nothing(a, "", &answer_card::ask_page_new); }
Value page_continue(const Arguments& a) {
  return with_app(a, "historyId: int64", [&](const app::AppHandle& app) {
    return OrderedJson(answer_card::ask_page_continue(app, arg<std::int64_t>(a, "historyId")));
  });
}
Value page_mic(const Arguments& a) { return with_nothing(a, "", &answer_card::ask_page_mic); }
Value card_more(const Arguments& a) { return with_nothing(a, "", &answer_card::answer_more); }
Value card_chip(const Arguments& a) {
  return with_app(a, "code: string, language: string or null", [&](const app::AppHandle& app) {
    return OrderedJson(answer_card::answer_chip(app, arg<std::string>(a, "code"), a.optional<std::string>("language").value_or(std::nullopt)));
  });
}
Value card_follow_up(const Arguments& a) {
  return with_app(a, "text: string", [&](const app::AppHandle& app) {
    return OrderedJson(answer_card::answer_follow_up(app, arg<std::string>(a, "text")));
  });
}
Value card_typing(const Arguments& a) {
  return with_app(a, "on: boolean",
                  [&](const app::AppHandle& app) { return OrderedJson(answer_card::answer_card_typing(app, arg<bool>(a, "on"))); });
}
Value card_mic(const Arguments& a) { return with_nothing(a, "", &answer_card::answer_card_mic); }
Value card_discard(const Arguments& a) { return with_nothing(a, "", &answer_card::answer_discard); }
Value card_undo_discard(const Arguments& a) {
  return with_app(a, "", [](const app::AppHandle& app) { return OrderedJson(answer_card::answer_undo_discard(app)); });
}

struct CardBody {
  std::string_view name;
  Value (*run)(const Arguments&);
  void (*run_deferred)(const Arguments&, CommandReply) = nullptr;
};
constexpr CardBody kCardBodies[] = {
    {"answer_copy", &card_copy},
    {"answer_copy_subject", &card_copy_subject},
    {"answer_insert", &card_insert},
    {"answer_insert_option", &card_insert_option},
    {"answer_replace", &card_replace},
    {"answer_text", &card_text},
    {"answer_card_pointer", &card_pointer},
    {"answer_minimise", &card_minimise},
    {"answer_bring_back", &card_bring_back},
    {"answer_reopen", &card_reopen},
    {"answer_more", &card_more},
    {"answer_chip", &card_chip},
    {"answer_follow_up", &card_follow_up},
    {"answer_card_typing", &card_typing},
    {"answer_card_mic", &card_mic},
    {"answer_discard", &card_discard},
    {"answer_undo_discard", &card_undo_discard},
    {"ask_page_open", &page_open},
    {"ask_page_send", &page_send},
    {"ask_page_new", &page_new},
    {"ask_page_continue", &page_continue},
    {"ask_page_mic", &page_mic},
    {"answer_search_web", nullptr, &card_search_web},
    {"answer_lookup_online", &card_lookup_online},
    {"answer_translate_online", &card_translate_online},
    {"answer_card_test_rects", &card_test_rects},
    {"answer_card_report_rects", &card_report_rects},
    {"history_continue", &history_continue_row},
    {"history_insert", &history_insert_row},
    {"history_listen", &history_listen_row},
    {"screen_permission_status", &screen_permission_status},
    {"screen_request_permission", &screen_request_permission},
    {"screen_open_permission_settings", &screen_open_permission_settings},
};

}  // namespace

std::span<const CommandRow> answer_command_rows() {
  static const auto rows = [] {
    std::vector<CommandRow> out(kAnswerStandIns.begin(), kAnswerStandIns.end());
    for (auto& row : out)
      for (const auto& body : kCardBodies)
        if (row.name == body.name) {
          row.run = body.run;
          row.run_deferred = body.run_deferred;
        }
    return out;
  }();
  return rows;
}

}  // namespace vireth::commands
