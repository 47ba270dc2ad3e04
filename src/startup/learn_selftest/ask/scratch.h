// The scratch documents of the Ask and conversation self-tests: plain text files in the self-test
// scratch folder, opened in the user's text editor (the default application for plain text), and
// the checks and keys that bring one in front and select its text.
//
// The scratch folder is VIRETH_SELFTEST_SCRATCH, else the runner's working folder. It is made
// private (0700, with its parents) whenever it is asked for; a link or a folder of another user is
// not used, so the documents cannot be written there. Documents are never written through a link
// and are created 0600.
//
// A document counts as in front when the title of the focused window of the frontmost other
// application holds its name. Every wait is on the host's clock.
//
// Thread rules: called from the runner's thread; the keys run on the main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "startup/learn_selftest/host.h"

namespace vireth::learn_selftest {

// The scratch folder, made when it is missing (a failure is left to the writes).
std::filesystem::path selftest_scratch_env();

// Writes "{name}.txt" with `text` into the scratch folder and opens it in the text editor; polls the
// front title every 250 ms and, once it holds the name, waits 500 ms more and gives the name. None
// after 15 s, or at once when the file cannot be written.
std::optional<std::string> open_scratch_document(const SelftestHost& host, std::string_view name, std::string_view text);

// True at once when the document is in front; else opens it again and polls every 200 ms for up
// to 5 s (300 ms more once it is in front).
bool bring_scratch_document_front(const SelftestHost& host, std::string_view name);

// With the document in front: Ctrl+A on the main thread, 300 ms, then true when the focused
// element's selection can be read through accessibility.
bool select_all_in_document(const SelftestHost& host, std::string_view name);

// The front title holds `name`.
bool document_in_front(const SelftestHost& host, std::string_view name);

}  // namespace vireth::learn_selftest
