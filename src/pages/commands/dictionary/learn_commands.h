// The Fix panel's and the learning's commands on the command bridge: the panel of one
// dictation, saving a word fix typed there and its Undo, "Don't change it again", the Undo of
// the last learning proof line, the zero-edit number and Home's "Your Vireth" card, and whether
// learning can run. Each runs synchronously on the dispatching thread with connections of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <span>

#include "core/bridge/dispatcher.h"
#include "learning/learn/outcomes.h"

namespace vireth::commands {

// The service these commands declare; its members must outlive every call.
struct LearnCommandContext {
  learn::FixStore& store;
  learn::LearnOutcomes& outcomes;
  events::EventBus& events;
  std::filesystem::path history_db;
  std::function<bool()> dictation_owns_overlay;  // empty: no dictation ever owns it
  std::function<void()> hide_overlay;            // empty: no overlay
};

std::span<const CommandRow> learn_command_rows();

// The present parts in order, joined with single spaces (an empty but present text still gives
// its empty piece and its space).
std::string join_context_words(const std::optional<std::string>& before, std::span<const std::string_view> words,
                               const std::optional<std::string>& after);

}  // namespace vireth::commands
