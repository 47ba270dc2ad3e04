// What the card's page and the History page ask of the answer card: copying, inserting and
// replacing an answer, the browser's web search, translation and look-up, and History's answer
// rows. Each gives its result as the command returns it; failures are false, never errors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/app/app_handle.h"
#include "core/json_wire/wire.h"
#include "core/runtime/runtime.h"

namespace vireth::answer_card {

bool answer_copy(std::uint64_t id);
bool answer_copy_subject(std::uint64_t id);
std::optional<std::string> answer_text(std::uint64_t id);
bool answer_insert_option(const app::AppHandle& app, std::uint32_t index);
bool answer_replace(const app::AppHandle& app, std::uint64_t id);
// The browser's web search for the question of the answer `id` (the card's current answer or a
// turn of its thread); `done` is told whether the browser opened. The card is read once, at the
// call: without a live card or a question, `done` hears false at once. The query is the one
// prepared for `id`; while there is none, it is looked for again on `runtime`'s timer every 100 ms
// for up to 3 s (no thread waits meanwhile), then the question's own query is taken.
void answer_search_web(runtime::Runtime& runtime, std::uint64_t id, std::function<void(bool opened)> done);
bool answer_translate_online(const app::AppHandle& app);
bool answer_lookup_online();
bool history_continue(const app::AppHandle& app, std::int64_t row);
bool history_insert(const app::AppHandle& app, std::int64_t row);
bool history_listen(const app::AppHandle& app, std::int64_t row);
// A rectangle of the card page as the page reports it: an object {name, x, y, w, h} or the five
// values as an array; false when it is neither.
bool is_test_rect(const wire::OrderedJson& rect);

}  // namespace vireth::answer_card
