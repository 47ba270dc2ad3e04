// Shared fixture of the tests of a Write insertion's undo: the Write fixture with a last insertion
// put into the front field, the count of undo key presses, the caret moved by hand, and the
// undo's services over the simulated desktop with the log captured.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "assistant/write/tests/write_fixture.h"
#include "assistant/write/undo.h"
#include "core/logging/log.h"

namespace vireth::command::write::testing {

class UndoFixture : public WriteFixture {
 protected:
  void insert(const std::string& field, const std::string& written, std::uint32_t steps = 1) {
    desktop().edit([&](platform::SimDesktopState& s) {
      s.apps.front() = platform::sim_text_app(100, "com.example.notes", "Notes", field);
    });
    LastInsertion record;
    record.text = written;
    record.bundle_id = "com.example.notes";
    record.pid = 100;
    record.time = world.clock_.now();
    record.undo_steps = steps;
    record.by_command = true;
    records.remember_last_insertion(record);
    slot.store({written, world.clock_.now(), 100});
  }
  int undo_clicks() {
    return desktop().edit([](platform::SimDesktopState& s) {
      return static_cast<int>(std::count_if(s.key_log.begin(), s.key_log.end(),
                                            [](const std::string& l) { return l.starts_with("click key"); }));
    });
  }
  void move_caret(std::int64_t at) {
    desktop().edit([&](platform::SimDesktopState& s) { s.apps.front().fields[0].anchor = s.apps.front().fields[0].focus = at; });
  }

  LastWriteInsertion slot;
  UndoServices services{sim.platform().desktop(), records, keys, world.clock_, slot};
  log::Capture capture{log::Level::info};
};

}  // namespace vireth::command::write::testing
