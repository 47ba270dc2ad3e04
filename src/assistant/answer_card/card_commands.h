// What the card's page and the History page ask of the answer card: copying, inserting and
// replacing an answer, the browser's web search, translation and look-up, and History's answer
// rows. Each gives its result as the command returns it; failures are false, never errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/app_handle.h"
#include "core/json_wire/wire.h"

namespace vireth::answer_card {

bool answer_copy(std::uint64_t id);
bool answer_copy_subject(std::uint64_t id);
std::optional<std::string> answer_text(std::uint64_t id);
bool answer_insert_option(const app::AppHandle& app, std::uint32_t index);
bool answer_replace(const app::AppHandle& app, std::uint64_t id);
bool answer_search_web(std::uint64_t id);
bool answer_translate_online(const app::AppHandle& app);
bool answer_lookup_online();
bool history_continue(const app::AppHandle& app, std::int64_t row);
bool history_insert(const app::AppHandle& app, std::int64_t row);
bool history_listen(const app::AppHandle& app, std::int64_t row);
// A rectangle of the card page as the page reports it: an object {name, x, y, w, h} or the five
// values as an array; false when it is neither.
bool is_test_rect(const wire::OrderedJson& rect);

}  // namespace vireth::answer_card
