// The rich path of a dictation's paste.
#include "dictation/clipboard/rich_paste.h"

#include <mutex>

#include "text/html_transforms.h"
#include "text/utf8_chars.h"
#include "textops/applied_formats.h"
#include "textops/caret_style.h"
#include "textops/format_actions.h"
#include "textops/hands_off.h"

namespace vireth::clipboard {
namespace {

std::mutex rich_mutex;
std::optional<std::chrono::steady_clock::time_point> LAST_RICH_PASTE_AT;

}  // namespace

std::optional<std::chrono::steady_clock::time_point> take_last_rich_paste_at() {
  std::lock_guard lock(rich_mutex);
  auto out = LAST_RICH_PASTE_AT;
  LAST_RICH_PASTE_AT.reset();
  return out;
}

PasteResult rich_paste(OutputApp& app, std::string text, const std::string& html) {
  if (textops::hands_off()) return {};
  if (app.settings().append_trailing_space) text += ' ';
  auto sim = lock_simulator(app);
  if (!sim) return std::unexpected(sim.error());
  textops::note_last_paste_instant();
  const std::string html2 = text::strip_docs_guid(html);
  if (const auto front = textops::get_frontmost_app(app.platform.desktop())) {
    textops::rich_paste_text(*front, textops::apply_format_actions(html2).any);
  }
  {
    std::lock_guard rich(rich_mutex);
    LAST_RICH_PASTE_AT = std::chrono::steady_clock::now();
  }
  textops::PasteboardRestore restore;
  const auto r = textops::html_with_caret_style(*sim->second, app.platform, text, html2, std::nullopt,
                                                std::chrono::milliseconds(40), restore);
  if (restore.state != textops::PasteboardRestore::State::None) {
    restore_clipboard_later(app, std::move(restore));
  }
  if (!r) return std::unexpected(fmt::format("Failed to paste: {}", text::to_scalars(r.error()).size()));
  return {};
}

}  // namespace vireth::clipboard
