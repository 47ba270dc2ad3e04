// Formatting with read-back (see format_steps.h).
#include "assistant/command/format_steps.h"

#include <algorithm>
#include <mutex>

#include "assistant/command/paste_steps.h"
#include "text/utf8_chars.h"
#include "textops/applied_formats.h"
#include "textops/caret_style.h"
#include "textops/format_actions.h"
#include "textops/selection.h"

namespace vireth::command {
namespace {

using namespace std::chrono_literals;

constexpr auto kBrowserCopyWait = 400ms;
constexpr auto kOtherCopyWait = 150ms;

bool html_route(StepContext& context) {
  return textops::is_browser_app(context.focus.app.bundle_id) || context_format_profile(context).name == "google docs";
}

// The selection copied as HTML, read as formats (all or any of the text); none when the copy gave
// no HTML.
std::optional<textops::FormatVerdict> copied_formats(StepContext& context) {
  std::lock_guard lock(context.keys.mutex);
  if (!context.keys.keyboard) return std::nullopt;
  textops::note_last_paste_instant();
  const auto wait = textops::is_browser_app(context.focus.app.bundle_id) ? kBrowserCopyWait : kOtherCopyWait;
  const auto copy = textops::copy_selection(*context.keys.keyboard, context.platform.pasteboard(), context.clipboard, wait);
  if (copy.kind != textops::CopyResult::Kind::Copied || !copy.html) return std::nullopt;
  return textops::apply_format_actions(*copy.html);
}

std::optional<textops::SelectionStyle> accessible_style(StepContext& context) {
  auto style = textops::selection_style(context.platform.desktop(), context.focus);
  if (!style || text::is_blank(style->text)) return std::nullopt;
  return style;
}

bool wanted(std::uint8_t state, bool remove) { return state == (remove ? kFormatOff : kFormatOn); }

void add_once(std::vector<std::uint8_t>& list, std::uint8_t style) {
  if (std::find(list.begin(), list.end(), style) == list.end()) list.push_back(style);
}

}  // namespace

const AppFormatProfile& context_format_profile(StepContext& context) {
  return app_format_shortcut(context.focus.app.bundle_id, context.focus.app.window_title, [&context]() -> std::optional<std::string> {
    if (!context.focus.element) return std::nullopt;
    return textops::read_string_attribute(*context.focus.element, "AXURL");
  });
}

std::uint8_t format_state(StepContext& context, std::uint8_t style, bool for_removal) {
  if (const auto read = accessible_style(context)) {
    if (for_removal && read->mixed) {
      if (read->flags.at(style)) return kFormatOn;
      const auto any = textops::selection_style_flags(context.platform.desktop(), context.focus);
      return any ? static_cast<std::uint8_t>(any->at(style)) : kFormatUndetermined;
    }
    return static_cast<std::uint8_t>(read->flags.at(style));
  }
  if (!html_route(context)) return kFormatUndetermined;
  const auto copied = copied_formats(context);
  if (!copied) return kFormatUndetermined;
  return static_cast<std::uint8_t>((for_removal ? copied->any : copied->all).at(style));
}

std::optional<textops::FormatFlags> selection_formats(StepContext& context, bool for_removal) {
  if (for_removal) {
    if (auto any = textops::selection_style_flags(context.platform.desktop(), context.focus)) return any;
  } else if (const auto read = accessible_style(context)) {
    return read->flags;
  }
  if (!html_route(context)) return std::nullopt;
  const auto copied = copied_formats(context);
  if (!copied) return std::nullopt;
  return copied->all;
}

std::optional<std::string> clear_formats_shortcut(StepContext& context, const std::vector<std::uint8_t>& removing) {
  const auto& chord = context_format_profile(context).chords[8];
  if (!chord) return std::nullopt;
  const auto flags = selection_formats(context, true);
  if (!flags) return std::nullopt;
  for (std::uint8_t s = 0; s < 4; ++s)
    if (flags->at(s) && std::find(removing.begin(), removing.end(), s) == removing.end()) return std::nullopt;
  return std::string(*chord);
}

FormatResult apply_format_steps(StepContext& context, const std::vector<FormatStep>& steps) {
  FormatApplied done;
  std::vector<std::uint8_t> removing;
  for (const auto& step : steps)
    if (step.remove && step.style <= 3) add_once(removing, step.style);
  std::vector<const FormatStep*> checked;
  for (const auto& step : steps) {
    auto& list = step.remove ? done.removed : done.applied;
    if (step.style > 3) {
      if (!send_shortcut(context, step.shortcut)) return FormatShortcutFailed{done.applied};
      add_once(list, step.style);
      continue;
    }
    const bool r = step.remove;
    auto state = format_state(context, step.style, r);
    if (state == kFormatUndetermined) {
      if (r) return FormatNotApplied{r, step.style, done.applied};
      if (!send_shortcut(context, step.shortcut)) return FormatShortcutFailed{done.applied};
      add_once(list, step.style);
      continue;
    }
    checked.push_back(&step);
    if (!wanted(state, r)) {
      if (!send_shortcut(context, step.shortcut)) return FormatShortcutFailed{done.applied};
      state = format_state(context, step.style, r);
      if (!wanted(state, r)) {
        if (!r) {
          if (state == kFormatOff) {
            if (!send_shortcut(context, step.shortcut)) return FormatShortcutFailed{done.applied};
            state = format_state(context, step.style, r);
          }
        } else if (state == kFormatOn || format_state(context, step.style, false) == kFormatOn) {
          if (!send_shortcut(context, step.shortcut)) return FormatShortcutFailed{done.applied};
          state = format_state(context, step.style, r);
        } else if (clear_formats_shortcut(context, removing)) {
          const auto again = clear_formats_shortcut(context, removing);
          if (!again || !send_shortcut(context, *again)) return FormatShortcutFailed{done.applied};
          state = format_state(context, step.style, r);
        }
        if (!wanted(state, r)) return FormatNotApplied{r, step.style, done.applied};
      }
    }
    add_once(list, step.style);
  }
  if (checked.size() >= 2) {
    const auto on = selection_formats(context, false);
    const auto anywhere = selection_formats(context, true);
    for (const auto* step : checked) {
      const auto& flags = step->remove ? anywhere : on;
      if (!flags) continue;
      if (flags->at(step->style) == !step->remove) continue;
      FormatNotApplied failed{step->remove, step->style, done.applied};
      if (!step->remove) std::erase(failed.applied, step->style);
      return failed;
    }
  }
  return done;
}

const std::vector<std::uint8_t>& applied_styles(const FormatResult& result) {
  return std::visit([](const auto& r) -> const std::vector<std::uint8_t>& { return r.applied; }, result);
}

void remember_applied_formats(StepContext& context, const std::vector<std::uint8_t>& styles) {
  textops::FormatFlags flags;
  for (const auto s : styles)
    if (s <= 3) flags.at(s) = true;
  textops::rich_paste_text(context.focus.app, flags);
}

}  // namespace vireth::command
