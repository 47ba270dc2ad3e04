// The reading-aloud commands (stopping is a general command): stand-ins until the voice is part of this build.
#include "core/bridge/stand_in.h"
#include "pages/commands/stand_in_owners.h"

namespace vireth::commands {
namespace {

using enum ResultForm;

constexpr CommandRow kReadingAloudDeclared[] = {
    {.name = "voice_speak", .form = plain, .arguments = "id: uint64", .result = "boolean"},
    {.name = "voice_pause", .form = plain, .result = "boolean"},
    {.name = "voice_resume", .form = plain, .result = "boolean"},
    {.name = "voice_natural_info", .form = plain, .result = "VoiceInfoPayload"},
    {.name = "voice_preview", .form = plain, .arguments = "text: string", .result = "boolean"},
    {.name = "voice_natural_download", .form = plain, .result = "boolean"},
};

constexpr auto kReadingAloudRows = stand_in_rows<kReadingAloudDeclared>();

}  // namespace

std::span<const CommandRow> reading_aloud_command_rows() { return kReadingAloudRows; }

}  // namespace vireth::commands
