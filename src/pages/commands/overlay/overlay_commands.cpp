// The recording overlay's command: the page's request to keep a command result longer.
#include "core/bridge/stand_in.h"
#include "pages/commands/stand_in_owners.h"
#include "dictation/overlay/overlay.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kOverlayRows[] = {
    {.name = "overlay_hold_result",
     .run = [](const Arguments& a) -> wire::Result<wire::OrderedJson> {
       auto ms = a.value<std::uint32_t>("ms");
       if (!ms) return std::unexpected(ms.error());
       // A run without the overlay (headless, loopback pages) has no result to hold.
       if (auto found = a.service<overlay::Overlay>("overlay")) (*found)->overlay_hold_result(*ms);
       return wire::OrderedJson();
     },
     .form = nothing,
     .arguments = "ms: uint32"},
};

}  // namespace

std::span<const CommandRow> overlay_command_rows() { return kOverlayRows; }

}  // namespace vireth::commands
