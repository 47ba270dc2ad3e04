// The recording overlay's command: a stand-in until the overlay is part of this build.
#include "commands/stand_in.h"
#include "commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kOverlayDeclared[] = {
    {.name = "overlay_hold_result", .form = nothing, .arguments = "ms: uint32"},
};

constexpr auto kOverlayRows = stand_in_rows<kOverlayDeclared>();

}  // namespace

std::span<const CommandRow> overlay_command_rows() { return kOverlayRows; }

}  // namespace vireth::commands
