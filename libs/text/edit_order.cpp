// The class of an edit command and the stable sort of a list of commands by class.
#include "text/edit_order.h"

#include <algorithm>

namespace vireth::text {

std::uint8_t edit_command_class(const EditStep& command) {
  if (const auto* edit = std::get_if<TextEdit>(&command)) return std::holds_alternative<FormatPhrase>(*edit) ? 4 : 2;
  if (std::holds_alternative<FormatStep>(command)) return 4;
  if (const auto* transform = std::get_if<TransformStep>(&command))
    return transform->kind == TransformKind::Bullets || transform->kind == TransformKind::Numbered ? 4 : 3;
  return std::holds_alternative<KindTranslate>(edit_command_from_label(command)) ? 1 : 0;
}

std::vector<EditStep> order_edit_commands(std::vector<EditStep> commands) {
  std::stable_sort(commands.begin(), commands.end(), [](const EditStep& a, const EditStep& b) {
    return edit_command_class(a) < edit_command_class(b);
  });
  return commands;
}

}  // namespace vireth::text
