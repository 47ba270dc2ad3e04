// The card's commands on the answer it shows, and History's answer rows.
#include "assistant/answer_card/card_commands.h"

#include <memory>

#include "assistant/answer_card/card.h"
#include "assistant/answer_card/card_links.h"
#include "assistant/answer_card/field_snapshot.h"
#include "core/logging/log.h"
#include "text/html_transforms.h"
#include "text/markdown.h"
#include "text/search/web_search.h"
#include "text/utf8_chars.h"
#include "textops/selection.h"

namespace vireth::answer_card {
namespace {

std::string_view opened_word(bool opened) { return opened ? "opened" : "failed"; }

bool replace_failed(std::string_view reason) {
  VIRETH_INFO(kLogTarget, "Answer card: replace failed ({})", reason);
  return false;
}

constexpr auto kSearchQueryLook = std::chrono::milliseconds(100);
constexpr int kSearchQueryLooks = 30;

// A web search waiting for its prepared query.
struct SearchWait {
  runtime::Runtime& runtime;
  std::uint64_t id = 0;
  std::string question;
  std::function<void(bool opened)> done;
  int looks = 0;
  runtime::Timer timer;
};

// Opens the search for the prepared query, once there is one or the looks are used up (then the
// question's own query); otherwise looks again when the runtime's timer next fires.
void look_for_search_query(const std::shared_ptr<SearchWait>& wait) {
  auto query = search_query_for(wait->id);
  if (!query && wait->looks < kSearchQueryLooks) {
    ++wait->looks;
    wait->timer = wait->runtime.run_after(kSearchQueryLook, [wait] { look_for_search_query(wait); });
    return;
  }
  if (!query) query = text::search::web_search_query(wait->question);
  const bool opened = open_link(search_link(*query));
  VIRETH_INFO(kLogTarget, "Answer card: search the web {}", opened_word(opened));
  wait->done(opened);
}

}  // namespace

bool answer_copy(std::uint64_t id) {
  const auto text = card_answer_for(id);
  if (!text) return false;
  touch_card();
  return card_host().copy_to_pasteboard(text::markdown_to_text(*text, false), text::markdown_copy_html(*text));
}

void card_key_action(const app::AppHandle& app, std::string_view word) {
  const auto& shared = card_shared();
  // While the user types into the follow-up field, its Return asks there: never the card's insert.
  if (!shared.card_keys_taken.load() || !shared.pointer_in_card.load() || shared.card_typing.load()) return;
  std::uint64_t id = 0;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card || slot.card->state != CardState::open || !slot.card->done) return;
    id = slot.card->id;
  }
  if (word == "copy") {
    emit_key_result(app, "copy", answer_copy(id));
  } else if (word == "insert") {
    card_host().clock->sleep_for(std::chrono::milliseconds(80));
    emit_key_result(app, "insert", insert_answer(app, id, std::nullopt));
  }
}

bool answer_copy_subject(std::uint64_t id) {
  const auto subject = card_subject_for(id);
  if (!subject) return false;
  touch_card();
  return card_host().copy_to_pasteboard(*subject, std::nullopt);
}

std::optional<std::string> answer_text(std::uint64_t id) { return card_answer_for(id); }

bool answer_insert_option(const app::AppHandle& app, std::uint32_t index) {
  std::optional<std::string> option;
  std::uint64_t id = 0;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (card_is_live(slot.card) && index < slot.card->options.size()) {
      option = slot.card->options[index];
      id = slot.card->answer_id;
    }
  }
  return option && insert_answer(app, id, std::move(option));
}

bool answer_replace(const app::AppHandle& app, std::uint64_t id) {
  std::string answer, replace;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!card_is_live(slot.card) || slot.card->answer_id != id) return replace_failed("gone");
    if (!slot.card->replace) return replace_failed("no_highlight");
    answer = slot.card->answer;
    replace = *slot.card->replace;
  }
  if (text::is_blank(answer)) return replace_failed("gone");
  if (const auto code = bring_target_back(); code != kTargetInFront) return replace_failed(insert_code_name(code));
  if (const auto front = card_host().frontmost_app(); front && !card_host().is_this_app(*front) &&
                                                       !give_keys_to_target(front->pid))
    return replace_failed("not_back");
  if (const auto focus = card_host().focused_element(); focus && focus->has_element) {
    const auto read = textops::get_selected_text(*focus);
    using Kind = textops::SelectionRead::Kind;
    if (read.kind == Kind::Text || read.kind == Kind::Empty || read.kind == Kind::Refused) {
      if (read.kind != Kind::Text || fold_alnum(read.text) != fold_alnum(replace)) return replace_failed("not_selected");
    }
  }
  if (!insert_answer(app, id, std::nullopt)) return replace_failed("paste_failed");
  VIRETH_INFO(kLogTarget, "Answer card: replaced the selection");
  return true;
}

void answer_search_web(runtime::Runtime& runtime, std::uint64_t id, std::function<void(bool opened)> done) {
  std::optional<std::string> question;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (card_is_live(slot.card)) {
      if (slot.card->answer_id == id) question = slot.card->question;
      for (const auto& turn : slot.card->thread)
        if (!question && turn.id == id) question = turn.question;
    }
  }
  if (!question || text::is_blank(*question)) {
    done(false);
    return;
  }
  look_for_search_query(std::make_shared<SearchWait>(SearchWait{runtime, id, std::move(*question), std::move(done)}));
}

bool answer_translate_online(const app::AppHandle& app) {
  std::string language, text;
  std::uint64_t id = 0;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (!slot.card || !slot.card->notice || slot.card->notice->kind != CardNotice::Kind::translation_not_ready)
      return false;
    language = slot.card->notice->language;
    text = slot.card->notice->text;
    id = slot.card->id;
  }
  const auto link = translate_link(language, text);
  if (link.text_on_pasteboard) (void)card_host().copy_to_pasteboard(text, std::nullopt);
  const bool opened = open_link(link.url);
  if (opened && link.text_on_pasteboard) set_card_hint(app, id, "translate_on_clipboard");
  VIRETH_INFO(kLogTarget, "Answer card: translate online {}{}", opened_word(opened),
              link.text_on_pasteboard ? " (text on the clipboard)" : "");
  return opened;
}

bool answer_lookup_online() {
  std::optional<std::string> lookup;
  {
    auto& slot = card_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.card) lookup = slot.card->lookup;
  }
  if (!lookup) return false;
  const bool opened = open_link(*lookup);
  VIRETH_INFO(kLogTarget, "Answer card: look it up online {}", opened_word(opened));
  return opened;
}

bool history_continue(const app::AppHandle& app, std::int64_t row) {
  const auto entry = card_host().history_row(row);
  return entry && open_card_from_history(app, *entry);
}

bool history_insert(const app::AppHandle& app, std::int64_t row) {
  const auto entry = card_host().history_row(row);
  if (!entry) return false;
  const auto text = history_text_for_reuse(*entry);
  if (text::is_blank(text)) return false;
  std::optional<std::string> subject;
  if (entry->subject && !text::is_blank(*entry->subject)) subject = entry->subject;
  return insert_history_text(app, text, subject);
}

bool history_listen(const app::AppHandle& app, std::int64_t row) {
  if (app.is_recording && app.is_recording()) return false;
  const auto entry = card_host().history_row(row);
  if (!entry) return false;
  const auto text = history_text_for_reuse(*entry);
  if (text::is_blank(text)) return false;
  return card_host().read_aloud(app, text);
}

bool is_test_rect(const wire::OrderedJson& rect) {
  if (rect.is_array())
    return rect.size() == 5 && rect[0].is_string() &&
           std::all_of(rect.begin() + 1, rect.end(), [](const auto& v) { return v.is_number(); });
  if (!rect.is_object()) return false;
  const auto name = rect.find("name");
  if (name == rect.end() || !name->is_string()) return false;
  for (const auto* key : {"x", "y", "w", "h"}) {
    const auto v = rect.find(key);
    if (v == rect.end() || !v->is_number()) return false;
  }
  return true;
}

}  // namespace vireth::answer_card
