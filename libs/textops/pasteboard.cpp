// The clipboard operations and the write-and-restore protocol.
#include "textops/pasteboard.h"

#include <unistd.h>

#include <thread>

#include "text/utf8_chars.h"
#include "textops/detached.h"
#include "textops/hands_off.h"

namespace vireth::textops {

void PasteboardRestore::save_once(platform::Pasteboard& pb) {
  if (state != State::None) return;
  items = snapshot_pasteboard(pb);
  state = State::Saved;
}

void PasteboardRestore::written(std::int64_t count) {
  change_count = count;
  state = State::Written;
}

std::vector<PasteboardItem> snapshot_pasteboard(platform::Pasteboard& pb) {
  return pb.items().value_or(std::vector<PasteboardItem>{});
}

std::int64_t write_pasteboard(platform::Pasteboard& pb, const std::vector<PasteboardItem>& items) {
  return pb.write(items);
}

std::int64_t write_text_to_pasteboard(platform::Pasteboard& pb, std::string_view plain,
                                      const std::optional<std::string>& html, const std::optional<std::string>& rtf,
                                      bool transient) {
  if (hands_off()) return -1;
  PasteboardItem item;
  item.entries.push_back({platform::kPlainTextType, std::string(plain)});
  if (rtf) item.entries.push_back({platform::kRtfType, *rtf});
  if (html) item.entries.push_back({platform::kHtmlType, *html});
  if (transient) {
    item.entries.push_back({platform::kTransientType, ""});
    item.entries.push_back({platform::kConcealedType, ""});
  }
  return write_pasteboard(pb, {item});
}

std::int64_t pasteboard_change_count(platform::Pasteboard& pb) { return pb.change_count(); }

std::optional<std::string> pasteboard_data(platform::Pasteboard& pb, std::string_view type) {
  const auto items = pb.items();
  if (!items) return std::nullopt;
  for (const auto& item : *items) {
    for (const auto& e : item.entries) {
      if (e.type == type) return e.data;
    }
  }
  return std::nullopt;
}

std::string lenient_utf8(std::string_view bytes) { return text::from_scalars(text::to_scalars(bytes)); }

std::optional<std::string> pasteboard_plain_text(platform::Pasteboard& pb) {
  auto data = pasteboard_data(pb, platform::kPlainTextType);
  if (!data) return std::nullopt;
  return lenient_utf8(*data);
}

std::optional<std::string> pasteboard_html(platform::Pasteboard& pb) {
  auto data = pasteboard_data(pb, platform::kHtmlType);
  if (!data) return std::nullopt;
  return lenient_utf8(*data);
}

void restore_pasteboard_if_unchanged(platform::Pasteboard& pb, PasteboardRestore restore) {
  if (restore.state != PasteboardRestore::State::Written || hands_off()) return;
  if (pasteboard_change_count(pb) != restore.change_count) return;
  write_pasteboard(pb, restore.items);
}

void restore_pasteboard_later(platform::Pasteboard& pb, PasteboardRestore restore, std::chrono::nanoseconds wait) {
  restore_pasteboard_later(pb, std::move(restore), wait, [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
}

void restore_pasteboard_later(platform::Pasteboard& pb, PasteboardRestore restore, std::chrono::nanoseconds wait,
                              std::function<void(std::chrono::nanoseconds)> sleep) {
  run_detached([&pb, restore = std::move(restore), wait, sleep = std::move(sleep)]() mutable {
    sleep(wait);
    restore_pasteboard_if_unchanged(pb, std::move(restore));
  });
}

std::string probe_text() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const long long ns = since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return "\u2063vireth-probe-" + std::to_string(ns) + "-" + std::to_string(getpid()) + "\u2063";
}

}  // namespace vireth::textops
