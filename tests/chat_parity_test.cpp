// The local model server's greedy replies against the hub's own implementation: the hub's
// SmolLM2-135M-Instruct installed by scripts/install-editor-model (its F16 file in the store, as
// a user gets it), loaded by the server's model slot, is given the conversations that the AI
// editor, Write and Ask send (vireth-chat-prompt-forms builds them with the program's code), one
// after another as the server gets them, and its first 32 greedy tokens must be those that the
// hub's implementation chose in float32 (engine/tools/tests/data/greedy_reference.json, written
// by `make reference`). The two may part only at a step where the reference's two best logits
// lay within 0.1 of each other; each such step is printed. Without the hub the tests fail in CI
// (CI=true) and skip elsewhere, naming the command that installs the model.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "models/ai_server/model_slot.h"
#include "test_fixtures.h"

namespace vireth {
namespace {

namespace fs = std::filesystem;
using test_fixtures::binary_dir;
using test_fixtures::source_dir;

constexpr const char* kModel = "smollm2:135m-instruct";
constexpr double kCloseMargin = 0.1;

struct Shell {
  int code;
  std::string out;
};

Shell shell(const std::string& command) {
  const fs::path out = fs::path(::testing::TempDir()) / "shell.out";
  const int status = std::system(("{ " + command + "; } > '" + out.string() + "' 2>&1").c_str());
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

nlohmann::json read_json(const fs::path& path) {
  std::ifstream in(path);
  return nlohmann::json::parse(in, nullptr, false);
}

// The model installed once for the whole program into a data folder of its own.
struct Installed {
  fs::path data = fs::path(::testing::TempDir()) / "greedy-parity" / "vireth";
  int status = -1;  // the install script's exit status
  std::string why;
  Installed() {
    fs::create_directories(data);
    const Shell s = shell((source_dir() / "scripts" / "install-editor-model").string() + " --build '" +
                          binary_dir().string() + "' --data-dir '" + data.string() +
                          "' --type f16 SmolLM2-135M-Instruct");
    status = s.code;
    why = s.out;
  }
};

const Installed& installed() {
  static const Installed i;
  return i;
}

#define REQUIRE_MODEL()                                    \
  VIRETH_REQUIRE_HUB_MODEL(installed().status, installed().why, \
                           "scripts/install-editor-model --type f16 SmolLM2-135M-Instruct")

const nlohmann::json& reference() {
  static const nlohmann::json r = read_json(source_dir() / "engine/tools/tests/data/greedy_reference.json");
  return r;
}

// The recorded conversations are the ones the program sends now: a change to a prompt needs a new
// reference (`make reference`).
TEST(GreedyParity, TheReferencesConversationsAreThoseTheProgramSends) {
  ASSERT_TRUE(reference().is_object());
  const Shell forms = shell("'" + (binary_dir() / "bin" / "vireth-chat-prompt-forms").string() + "' 2>/dev/null");
  ASSERT_EQ(forms.code, 0) << forms.out;
  const auto now = nlohmann::json::parse(forms.out, nullptr, false);
  ASSERT_TRUE(now.is_object()) << forms.out;
  const auto& recorded = reference()["forms"];
  ASSERT_EQ(now["forms"].size(), recorded.size()) << "the prompt forms changed: run make reference";
  ASSERT_EQ(recorded.size(), 20u);
  for (std::size_t i = 0; i < recorded.size(); ++i) {
    const auto& form = now["forms"][i];
    SCOPED_TRACE(form["name"].get<std::string>());
    EXPECT_EQ(form["name"], recorded[i]["name"]);
    EXPECT_EQ(form["messages"], recorded[i]["messages"]) << "the prompt changed: run make reference";
    EXPECT_EQ(form.value("object_keys", nlohmann::json()), recorded[i].value("object_keys", nlohmann::json()));
  }
}

// Where the server's reply parts from the reference's: the step and why it may or may not.
struct Parting {
  bool ok = true;
  bool parted = false;
  std::string line;
};

std::string text_of(const transcribe::Tokenizer& tok, const std::vector<std::int32_t>& ids) {
  return tok.detokenize(ids.data(), static_cast<std::int32_t>(ids.size()));
}

// The server's greedy tokens `ours` against the reference's `theirs` (with its margin at each
// step, the step that chose the end of the turn included): equal until both end, or a first
// difference where the reference's margin is under 0.1. A reply object ends where its value's
// closing quote comes; the reference, knowing nothing of the object, goes on past it. A step past
// the recorded margins has no margin to allow a difference by.
Parting compare(const std::vector<std::int32_t>& ours, const std::vector<std::int32_t>& theirs,
                const std::vector<double>& margins, bool ended, bool object, const transcribe::Tokenizer& tok) {
  const std::size_t common = std::min(ours.size(), theirs.size());
  std::size_t step = 0;
  while (step < common && ours[step] == theirs[step]) ++step;
  const auto at = [&](std::size_t k, const std::string& what) {
    const double margin = k < margins.size() ? margins[k] : std::numeric_limits<double>::infinity();
    Parting p;
    p.ok = margin < kCloseMargin;
    p.parted = true;
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s at step %zu, the reference's margin there %.4f", what.c_str(), k, margin);
    p.line = buf;
    return p;
  };
  if (step < common) return at(step, "first difference (" + std::to_string(ours[step]) + " for " + std::to_string(theirs[step]) + ")");
  if (ours.size() == theirs.size()) return {true, false, std::to_string(step) + " tokens equal" + (ended ? ", both ended the turn" : "")};
  if (ours.size() < theirs.size()) {
    if (object && text_of(tok, ours).find('"') != std::string::npos)
      return {true, false, std::to_string(step) + " tokens equal up to the value's closing quote"};
    return at(step, "the server ended the reply");
  }
  return at(step, "the reference ended the turn");
}

// The comparison itself, without the model: a difference passes only at a step whose recorded
// margin is under 0.1, and a step past the recorded margins has none.
TEST(GreedyParity, ADifferencePassesOnlyAtAStepWithACloseRecordedMargin) {
  const transcribe::Tokenizer none;  // read only for reply objects
  struct Case {
    const char* what;
    std::vector<std::int32_t> ours, theirs;
    std::vector<double> margins;
    bool ok, parted;
  };
  const std::vector<Case> cases = {
      {"equal", {1, 2, 3}, {1, 2, 3}, {0.5, 0.5, 0.5}, true, false},
      {"differs at a close step", {1, 2, 7}, {1, 2, 3}, {0.5, 0.5, 0.05}, true, true},
      {"differs at a clear step", {1, 2, 7}, {1, 2, 3}, {0.5, 0.5, 0.5}, false, true},
      {"the server ends at a close step", {1, 2}, {1, 2, 3}, {0.5, 0.5, 0.05}, true, true},
      {"the server ends at a clear step", {1, 2}, {1, 2, 3}, {0.5, 0.5, 0.5}, false, true},
      {"the server goes on past the recorded margins", {1, 2, 3, 4}, {1, 2, 3}, {0.5, 0.5, 0.5}, false, true},
      {"differs past the recorded margins", {1, 2, 7}, {1, 2, 3}, {0.5, 0.5}, false, true},
  };
  for (const auto& c : cases) {
    const Parting p = compare(c.ours, c.theirs, c.margins, false, false, none);
    EXPECT_EQ(p.ok, c.ok) << c.what << ": " << p.line;
    EXPECT_EQ(p.parted, c.parted) << c.what << ": " << p.line;
  }
}

TEST(GreedyParity, TheServersGreedyTokensAreTheReferences) {
  REQUIRE_MODEL();
  ASSERT_TRUE(reference().is_object());
  ai_server::ModelSlot slot(installed().data / "ollama" / "models");
  auto held = slot.lock();
  auto loaded = slot.load(kModel);
  ASSERT_TRUE(loaded) << loaded.error().message;
  const auto steps = reference()["steps"].get<std::int32_t>();
  std::size_t equal = 0, close = 0;
  for (const auto& form : reference()["forms"]) {
    const std::string name = form["name"];
    SCOPED_TRACE(name);
    auto ids = slot.prompt(form["messages"]);
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, form["prompt_ids"].get<std::vector<std::int32_t>>()) << "the prompt's tokens are not the hub's";
    ai_server::ReplyOptions options;
    options.max_tokens = steps;
    options.threads = 2;
    options.object_keys = form.value("object_keys", std::vector<std::string>());
    auto reply = options.object_keys.empty() ? slot.reply(*ids, options, nullptr) : slot.reply_object(*ids, options);
    ASSERT_TRUE(reply) << reply.error().message;
    const auto theirs = form["ids"].get<std::vector<std::int32_t>>();
    const Parting p = compare(reply->tokens, theirs, form["margins"].get<std::vector<double>>(), form["ended"].get<bool>(),
                              !options.object_keys.empty(), slot.tokenizer());
    std::printf("%s: %s\n  server:    %s\n  reference: %s\n", name.c_str(), p.line.c_str(),
                nlohmann::json(text_of(slot.tokenizer(), reply->tokens)).dump().c_str(),
                nlohmann::json(text_of(slot.tokenizer(), theirs)).dump().c_str());
    EXPECT_TRUE(p.ok) << p.line;
    if (p.ok) ++(p.parted ? close : equal);
  }
  std::printf("greedy parity: %zu of %zu replies equal the reference's, %zu part from it at a close step\n", equal,
              reference()["forms"].size(), close);
}

}  // namespace
}  // namespace vireth
