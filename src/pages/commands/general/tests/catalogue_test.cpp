// The declarations of the catalogue's rows: what the pages' bindings are generated from.
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "pages/commands/first_run/first_run_commands.h"
#include "pages/commands/general/general_commands.h"
#include "pages/commands/history/history_commands.h"
#include "pages/commands/history/replay_command.h"
#include "pages/commands/shortcuts/shortcut_commands.h"
#include "pages/commands/dictionary/dictionary_commands.h"
#include "pages/commands/dictionary/learn_commands.h"
#include "pages/commands/knowledge/knowledge_commands.h"
#include "pages/commands/stand_in_owners.h"
#include "pages/commands/updates/update_commands.h"

namespace vireth::commands {
namespace {

TEST(CatalogueDeclarations, EveryRowDeclaresItsFormArgumentsAndResult) {
  const std::regex pair("([a-z][A-Za-z0-9]*): ([A-Za-z0-9 ]+)");
  std::set<std::string_view> names;
  std::size_t rows = 0;
  for (const auto owner : {general_command_rows(), history_command_rows(), replay_command_rows(), shortcut_command_rows(),
                           first_run_command_rows(), update_command_rows(), overlay_command_rows(), dictionary_command_rows(), learn_command_rows(),
                           voice_command_rows(), knowledge_command_rows(), answer_command_rows(), reading_aloud_command_rows()}) {
    for (const auto& row : owner) {
      ++rows;
      EXPECT_TRUE(names.insert(row.name).second) << row.name << " is declared twice";
      EXPECT_NE(row.run == nullptr, row.run_deferred == nullptr) << row.name << ": one body, answering now or later";
      EXPECT_EQ(row.form == ResultForm::nothing, row.result.empty()) << row.name << ": only a nothing result has no type";
      std::string_view rest = row.arguments;
      while (!rest.empty()) {
        const auto end = rest.find(", ");
        const std::string one(rest.substr(0, end));
        EXPECT_TRUE(std::regex_match(one, pair)) << row.name << ": `" << one << "` is no camelCase key with its type";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      }
    }
  }
  // 19 general, 18 History, 1 replay, 14 shortcut, 24 first-run, 7 update and 62 rows of the
  // overlay, voice-command, answer-card and reading-aloud owners.
  EXPECT_EQ(rows, 145u);
}

}  // namespace
}  // namespace vireth::commands
