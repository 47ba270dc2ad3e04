// The AI editor on the local model server "Vireth AI" with hub chat models, as a user installs
// them (scripts/install-editor-model):
//   quality  the dictations of editor_quality.tsv through the program's own text steps and the
//            editor's real path in Clean mode (its prompt, request, server and guards), per model:
//            the share the guards pass, the share equal to the expected edit after normalising
//            (case, spaces around punctuation), and the words changed that should not have been;
//            a row for the program's rules alone beside them
//   speed    prompt and generated tokens per second of the server's model slot on 1, 2 and 4
//            threads, F16 and Q8_0, and whether a second editor prompt reuses the cache rows of
//            the fixed instructions
//   latency  a 30-word dictation's text to its edited text through the editor's real path, the
//            server on 2 threads (goal: at most 1.5 s with the default model)
// Usage: ai-editor-bench [quality|speed|latency]... [--models REPO,REPO] [--types f16,q8_0] [--verbose]
//   Without a section: all three. Models: those given, else the chat models of scripts/models.lock
//   (quality, in the weights of --types, F16 when not given) and the default editor model (speed,
//   latency, F16 and Q8_0). The bench's own files go into <build>/ai-editor-bench.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/runtime.h"
#include "core/settings/builtin_modes.h"
#include "core/settings/editor_speed.h"
#include "dictation/actions/editor_app.h"
#include "dictation/actions/editor_request.h"
#include "dictation/actions/post_process.h"
#include "models/ai_server/model_slot.h"
#include "models/ai_server/request_fields.h"
#include "models/ai_server/server.h"
#include "models/llm_client/chat_completion.h"
#include "models/ollama_manager/sidecar_manager.h"
#include "models/ollama_manager/tests/sidecar_layout.h"
#include "text/inline_commands.h"
#include "transcription/transcript_filter/transcript_filter.h"

namespace {

namespace fs = std::filesystem;
using namespace vireth;
using Clock = std::chrono::steady_clock;

constexpr const char* kDefaultModel = "HuggingFaceTB/SmolLM2-360M-Instruct";
constexpr double kLatencyGoalMs = 1500.0;

// Dictations of 30 words each, as the speech engine writes them.
constexpr const char* kThirtyWords[] = {
    "Um, so I wanted to let you know that the quarterly report is almost done, and I think we can send it "
    "to the board on Thursday after lunch.",
    "Basically the new printer arrived this morning but nobody has set it up yet, so could you ask the IT team "
    "to install it before the end of the day?",
    "I was thinking we should move the team lunch to the Italian place near the station because the usual "
    "restaurant is closed for repairs until next month.",
    "Uh, please remind everyone that the office will close early on Friday, and that the parking garage will be "
    "cleaned over the weekend, so park outside.",
    "Could you send me the slides from yesterday's meeting, like the ones with the sales figures, because I need "
    "them for my presentation tomorrow?",
};

struct Shell {
  int code;
  std::string out;
};

Shell shell(const std::string& command, const fs::path& out) {
  const int status = std::system(("{ " + command + "; } > '" + out.string() + "' 2>&1").c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ollama::testing::read_text(out)};
}

std::string last_line(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  const auto cut = t.rfind('\n');
  return cut == std::string::npos ? t : t.substr(cut + 1);
}

// The hub chat models scripts/fetch-models fetches a chat template for, in the lock's order.
std::vector<std::string> locked_chat_models() {
  std::ifstream lock(fs::path(VIRETH_SOURCE_ROOT) / "scripts" / "models.lock");
  std::vector<std::string> repos;
  for (std::string line; std::getline(lock, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string repo, file;
    std::getline(fields, repo, '\t');
    std::getline(fields, file, '\t');
    if (file == "tokenizer_config.json" && std::find(repos.begin(), repos.end(), repo) == repos.end())
      repos.push_back(repo);
  }
  return repos;
}

// --- Comparing texts ---------------------------------------------------------------------------

bool is_mark(char c) { return c == ',' || c == '.' || c == ';' || c == ':' || c == '!' || c == '?'; }

// Lower case, no space around , . ; : ! ?, every other run of white space one space.
std::string normalised(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty() && !is_mark(c) && !is_mark(out.back())) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The words in lower case without the punctuation around them.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) {
    std::string core;
    for (char c : w) core += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!core.empty() && std::ispunct(static_cast<unsigned char>(core.front()))) core.erase(core.begin());
    while (!core.empty() && std::ispunct(static_cast<unsigned char>(core.back()))) core.pop_back();
    if (!core.empty()) out.push_back(core);
  }
  return out;
}

// How often each word occurs.
std::map<std::string, int> counted(const std::vector<std::string>& ws) {
  std::map<std::string, int> n;
  for (const auto& w : ws) ++n[w];
  return n;
}

// Words the edit changed that should have stayed: words of the dictation that the expected edit
// keeps and the edit lost, and words of the edit that are neither the dictation's nor the
// expected edit's (each word as often as it occurs, wherever it stands).
int wrongly_changed(std::string_view said, std::string_view expected, std::string_view got) {
  const auto s = counted(words(said)), e = counted(words(expected)), g = counted(words(got));
  const auto in = [](const std::map<std::string, int>& m, const std::string& w) {
    const auto it = m.find(w);
    return it == m.end() ? 0 : it->second;
  };
  int wrong = 0;
  for (const auto& [w, n] : s) wrong += std::max(0, std::min(n, in(e, w)) - in(g, w));
  for (const auto& [w, n] : g) wrong += std::max(0, n - std::max(in(s, w), in(e, w)));
  return wrong;
}

// --- The program's side ------------------------------------------------------------------------

// The text steps a dictation's transcript goes through before the AI editor: the transcript
// filter (fillers, stutters, numbers) and the inline spoken commands.
std::string before_editor(const std::string& transcript, const settings::AppSettings& s) {
  std::string text = actions::filter_transcript(transcript, s, false);
  if (auto said = text::apply_inline_commands(text)) text = std::move(said->text);
  return text;
}

// The first `n` CPUs this process may run on, for a server of half as many threads.
std::optional<cpu_set_t> first_cpus(int n) {
  cpu_set_t allowed, chosen;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return std::nullopt;
  CPU_ZERO(&chosen);
  for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c)
    if (CPU_ISSET(c, &allowed)) {
      CPU_SET(c, &chosen);
      ++taken;
    }
  if (CPU_COUNT(&chosen) < n) return std::nullopt;
  return chosen;
}

// One installed editor model with the server running it as the program starts it.
struct Editor {
  ollama::testing::Layout layout;
  std::string repo, type, model, why;
  std::int32_t server_threads = 0;
  std::optional<double> ms_per_token;
  std::unique_ptr<ollama::SidecarManager> manager;
  runtime::Runtime runtime{runtime::Runtime::Options{2, 2}};
  actions::EditorApp app{layout.app, runtime};

  Editor(const std::string& repo_name, const std::string& weight_type, const std::string& name)
      : layout(name), repo(repo_name), type(weight_type) {}
  ~Editor() {
    if (manager) manager->stop_sidecar();
  }

  bool install() {
    const fs::path bin(VIRETH_BINARY_ROOT);
    const auto s = shell((fs::path(VIRETH_SOURCE_ROOT) / "scripts" / "install-editor-model").string() + " --build '" +
                             bin.string() + "' --data-dir '" + layout.data_dir().string() + "' --type " + type + " " +
                             repo,
                         layout.root / "install.out");
    if (s.code != 0) {
      why = s.out;
      return false;
    }
    model = last_line(s.out);
    const auto set = layout.store.update_settings([](settings::AppSettings& st) {
      st.post_process_enabled = true;
      st.post_process_selected_prompt_id = std::string(settings::kCleanPromptId);
      // The speed is printed, not judged: the quality of a slower model is measured too.
      st.ai_editing_on_slow_computers = true;
      return true;
    });
    if (!set) why = "the settings could not be written";
    return bool(set);
  }

  // Starts the server as the editor does, on `cpus` CPUs when given (it computes on half of them).
  bool start(std::optional<int> cpus) {
    cpu_set_t before;
    const bool narrowed = cpus && sched_getaffinity(0, sizeof(before), &before) == 0;
    if (narrowed) {
      const auto chosen = first_cpus(*cpus);
      if (!chosen || sched_setaffinity(0, sizeof(*chosen), &*chosen) != 0) {
        why = "this computer has fewer than " + std::to_string(*cpus) + " CPUs";
        return false;
      }
    }
    server_threads = ai_server::default_threads();
    manager = std::make_unique<ollama::SidecarManager>(layout.app, layout.sim.platform().paths(), [] {},
                                                       ollama::SidecarTimings{});
    app.local_server = manager.get();
    app.locale = &layout.sim.platform().locale();
    manager->start_sidecar(model);
    if (narrowed) sched_setaffinity(0, sizeof(before), &before);
    if (!manager->sidecar_port()) {
      why = "the server did not start; its log:\n" + ollama::testing::read_text(layout.sidecar_log());
      return false;
    }
    const auto s = layout.store.get_settings();
    if (s && s->ai_editor_speed) ms_per_token = s->ai_editor_speed->ms_per_token;
    return true;
  }

  settings::AppSettings settings() { return layout.store.get_settings().value(); }

  std::string speed_line() const {
    char line[160];
    std::snprintf(line, sizeof line, "%s %s (%s): server on %d threads, warm-up %.1f ms per token (the editor's limit %.0f)",
                  repo.c_str(), type.c_str(), model.c_str(), server_threads, ms_per_token.value_or(-1),
                  settings::kSlowEditorMsPerToken);
    return line;
  }
};

// --- quality -----------------------------------------------------------------------------------

struct Case {
  std::string kind, said, expected;
};

std::vector<Case> read_cases() {
  std::ifstream in(fs::path(VIRETH_SOURCE_ROOT) / "src" / "dictation" / "actions" / "bench" / "editor_quality.tsv");
  std::vector<Case> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos) continue;
    cases.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return cases;
}

struct Tally {
  int cases = 0, passed = 0, echoed = 0, rejected = 0, failed = 0, equal = 0, wrong_words = 0;
  double ms = 0;
};

void print_row(const std::string& name, const Tally& t, bool editor) {
  const auto share = [&](int n) { return 100.0 * n / std::max(1, t.cases); };
  if (editor)
    std::printf("| %s | %.0f %% (%d rejected, %d echoed, %d failed) | %.0f %% | %d (%.2f a dictation) | %.0f ms |\n",
                name.c_str(), share(t.passed), t.rejected, t.echoed, t.failed, share(t.equal), t.wrong_words,
                double(t.wrong_words) / std::max(1, t.cases), t.ms / std::max(1, t.cases));
  else
    std::printf("| %s | – | %.0f %% | %d (%.2f a dictation) | – |\n", name.c_str(), share(t.equal), t.wrong_words,
                double(t.wrong_words) / std::max(1, t.cases));
  std::fflush(stdout);
}

int quality(const std::vector<std::string>& repos, const std::vector<std::string>& types, bool verbose) {
  const auto cases = read_cases();
  if (cases.empty()) {
    std::fprintf(stderr, "ai-editor-bench: no dictations in editor_quality.tsv\n");
    return 1;
  }
  std::vector<std::pair<std::string, Tally>> rows;
  {
    const settings::AppSettings defaults;
    Tally t;
    for (const auto& c : cases) {
      const std::string text = before_editor(c.said, defaults);
      ++t.cases;
      t.equal += normalised(text) == normalised(c.expected);
      t.wrong_words += wrongly_changed(c.said, c.expected, text);
    }
    rows.emplace_back("the program's rules alone (no editor)", t);
  }
  int status = 0;
  std::vector<std::pair<std::string, std::string>> runs;  // model and weights
  for (const auto& repo : repos)
    for (const auto& type : types) runs.emplace_back(repo, type);
  for (const auto& [repo, type] : runs) {
    Editor editor(repo, type, "quality-" + fs::path(repo).filename().string() + "-" + type);
    if (!editor.install() || !editor.start(4)) {
      std::fprintf(stderr, "ai-editor-bench: %s: %s\n", repo.c_str(), editor.why.c_str());
      status = 1;
      continue;
    }
    std::printf("%s\n", editor.speed_line().c_str());
    const auto s = editor.settings();
    Tally t;
    std::map<std::string, Tally> kinds;
    for (const auto& c : cases) {
      const auto began = Clock::now();
      const auto r = actions::post_process_transcription(s, editor.app, before_editor(c.said, s), true, false);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
      const std::string notice = r.notice.value_or("");
      const bool equal = normalised(r.text) == normalised(c.expected);
      const int wrong = wrongly_changed(c.said, c.expected, r.text);
      for (Tally* k : {&t, &kinds[c.kind]}) {
        ++k->cases;
        k->rejected += notice == "rejected";
        k->echoed += notice == "echoed";
        k->failed += notice != "rejected" && notice != "echoed" && !notice.empty();
        k->passed += notice.empty() || notice == "echoed";
        k->equal += equal;
        k->wrong_words += wrong;
        k->ms += ms;
      }
      if (verbose)
        std::printf("  [%s%s, %d wrong, %.0f ms] %s\n      -> %s\n", notice.empty() ? "passed" : notice.c_str(),
                    equal ? ", equal" : "", wrong, ms, c.said.c_str(), r.text.c_str());
    }
    for (const auto& [kind, k] : kinds)
      std::printf("  %-12s guards pass %2d/%d, equal %2d/%d, wrongly changed words %d\n", kind.c_str(), k.passed,
                  k.cases, k.equal, k.cases, k.wrong_words);
    rows.emplace_back(fs::path(repo).filename().string() + (type == "f16" ? " (F16)" : " (Q8_0)"), t);
  }
  std::printf("\n%zu dictations (%s), Clean mode:\n\n", cases.size(), "fillers, self-corrections, lists, spoken punctuation");
  std::printf("| editor | guards pass | equal to the expected edit | words changed that should not have been | time a dictation |\n");
  std::printf("|---|---|---|---|---|\n");
  for (std::size_t i = 0; i < rows.size(); ++i) print_row(rows[i].first, rows[i].second, i > 0);
  std::printf("\n");
  return status;
}

// --- speed -------------------------------------------------------------------------------------

// The machine's load averages, printed beside the figures measured under them.
std::string load_text() {
  double load[3];
  if (getloadavg(load, 3) != 3) return "load unknown";
  char text[64];
  std::snprintf(text, sizeof text, "load %.1f %.1f %.1f", load[0], load[1], load[2]);
  return text;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The editor's request body for `dictation` as the chat-completions client writes it.
std::string editor_body(const std::string& model, const settings::AppSettings& s, const std::string& dictation,
                        bool structured, std::optional<std::uint32_t> max_tokens) {
  const auto prompt = std::find_if(s.post_process_prompts.begin(), s.post_process_prompts.end(),
                                   [](const auto& p) { return p.id == settings::kCleanPromptId; });
  const std::string system = actions::system_prompt_from_template(prompt->prompt);
  const auto reasoning = actions::reasoning_options_for(settings::kLocalEditorProvider);
  return llm_client::chat_completion_body(
      model, system, dictation, structured ? std::optional(actions::edit_reply_schema()) : std::nullopt,
      reasoning.reasoning_effort, reasoning.reasoning, llm_client::SamplingOptions{.seed = 42, .temperature = 0.0f, .top_p = 1.0f},
      max_tokens);
}

std::string chat_body(const std::string& model, const std::string& user, std::uint32_t max_tokens) {
  return llm_client::chat_completion_body(model, std::nullopt, user, std::nullopt, std::nullopt, std::nullopt,
                                          llm_client::SamplingOptions{.seed = 42, .temperature = 0.0f, .top_p = 1.0f},
                                          max_tokens);
}

// The server's slot: the request as the server reads it, the prompt and the reply.
std::optional<ai_server::ReplyResult> serve(ai_server::ModelSlot& slot, const std::string& body, std::int32_t threads) {
  auto fields = ai_server::chat_fields(body, threads);
  if (!fields) return std::nullopt;
  auto ids = slot.prompt(fields->messages);
  if (!ids) return std::nullopt;
  if (fields->default_limit) fields->options.max_tokens = slot.reply_limit(fields->messages);
  auto r = fields->options.object_keys.empty() ? slot.reply(*ids, fields->options, nullptr)
                                               : slot.reply_object(*ids, fields->options);
  return r ? std::optional(*r) : std::nullopt;
}

int speed(const std::string& repo) {
  std::printf("%s: the server's model slot, the editor's Clean prompt with a 30-word dictation read from "
              "the start; 128 tokens generated after a short prompt; medians of 3 (%s)\n\n",
              repo.c_str(), load_text().c_str());
  std::printf("| weights | threads | prompt tokens/s | generated tokens/s | the server's part of the next edit |\n"
              "|---|---|---|---|---|\n");
  int status = 0;
  for (const std::string type : {"f16", "q8_0"}) {
    Editor editor(repo, type, "speed-" + type);
    if (!editor.install()) {
      std::fprintf(stderr, "ai-editor-bench: %s %s: %s\n", repo.c_str(), type.c_str(), editor.why.c_str());
      status = 1;
      continue;
    }
    const auto s = editor.settings();
    ai_server::ModelSlot slot(ollama::sidecar_models_dir(editor.layout.data_dir()));
    {
      auto held = slot.lock();
      if (!slot.load(editor.model)) {
        std::fprintf(stderr, "ai-editor-bench: %s does not load\n", editor.model.c_str());
        status = 1;
        continue;
      }
    }
    const std::string other = chat_body(editor.model, "Hello.", 1);
    for (const int threads : {1, 2, 4}) {
      std::vector<double> prompt_rate, eval_rate, edit_ms, edit_eval_ms;
      for (int rep = 0; rep < 3; ++rep) {
        auto held = slot.lock();
        (void)serve(slot, other, threads);  // another prompt in the cache: the next is read whole
        const auto read = serve(slot, editor_body(editor.model, s, kThirtyWords[rep], false, 1), threads);
        // The next dictation's edit, as the editor asks for it, with the instructions in the cache.
        const auto edit = serve(slot, editor_body(editor.model, s, kThirtyWords[rep + 1], true, std::nullopt), threads);
        (void)serve(slot, other, threads);
        const auto wrote = serve(slot, chat_body(editor.model, "Write a long story about a lighthouse keeper.", 128), threads);
        if (!read || !edit || !wrote) {
          std::fprintf(stderr, "ai-editor-bench: a generation failed\n");
          return 1;
        }
        prompt_rate.push_back(1e6 * (read->times.prompt_tokens - read->times.prompt_reused) / double(read->times.prompt_us));
        eval_rate.push_back(1e6 * wrote->times.eval_tokens / double(std::max<std::int64_t>(1, wrote->times.eval_us)));
        edit_ms.push_back((edit->times.prompt_us + edit->times.eval_us) / 1e3);
        edit_eval_ms.push_back(edit->times.eval_us / 1e3 / std::max(1, edit->times.eval_tokens));
      }
      std::printf("| %s | %d | %.0f | %.1f | %.0f ms (%.1f ms a generated token) |\n", type == "f16" ? "F16" : "Q8_0",
                  threads, median(prompt_rate), median(eval_rate), median(edit_ms), median(edit_eval_ms));
      std::fflush(stdout);
    }
    if (type == "f16") {
      // Two dictations after one another: the second reads only what follows the fixed instructions.
      auto held = slot.lock();
      (void)serve(slot, other, 2);
      const auto first = serve(slot, editor_body(editor.model, s, kThirtyWords[0], true, std::nullopt), 2);
      const auto second = serve(slot, editor_body(editor.model, s, kThirtyWords[1], true, std::nullopt), 2);
      if (!first || !second) return 1;
      const auto& t = second->times;
      std::printf("\nprefix cache: the first editor prompt read %d of %d tokens, the next %d of %d (%d kept: %s);\n"
                  "  the next edit on 2 threads: its prompt %.0f ms, %d tokens generated in %.0f ms (%.1f ms a token)\n\n",
                  first->times.prompt_tokens - first->times.prompt_reused, first->times.prompt_tokens,
                  t.prompt_tokens - t.prompt_reused, t.prompt_tokens, t.prompt_reused,
                  t.prompt_reused >= 32 ? "hit" : "MISSED", t.prompt_us / 1e3, t.eval_tokens, t.eval_us / 1e3,
                  t.eval_us / 1e3 / std::max(1, t.eval_tokens));
      if (second->times.prompt_reused < 32) status = 1;
    }
  }
  return status;
}

// --- latency -----------------------------------------------------------------------------------

int latency(const std::string& repo, const std::string& type) {
  Editor editor(repo, type, "latency-" + type);
  if (!editor.install() || !editor.start(4)) {
    std::fprintf(stderr, "ai-editor-bench: %s: %s\n", repo.c_str(), editor.why.c_str());
    return 1;
  }
  std::printf("%s\n", editor.speed_line().c_str());
  const auto s = editor.settings();
  std::vector<double> times;
  for (std::size_t i = 0; i < std::size(kThirtyWords); ++i) {
    const auto began = Clock::now();
    const auto r = actions::post_process_transcription(s, editor.app, before_editor(kThirtyWords[i], s), true, false);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    std::printf("  %s%.0f ms (%s)%s\n", i == 0 ? "first after the start: " : "", ms,
                r.notice.value_or("passed the guards").c_str(), r.post_processed_text ? "" : ", not edited");
    if (i > 0) times.push_back(ms);
  }
  const double p50 = median(times);
  std::printf("editor_30_words_ms %s %s (2 threads, after the first): %.0f median, %.0f to %.0f; goal <= %.0f: %s; %s\n\n",
              fs::path(repo).filename().c_str(), type == "f16" ? "F16" : "Q8_0", p50,
              *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
              kLatencyGoalMs, p50 <= kLatencyGoalMs ? "met" : "MISSED", load_text().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::set<std::string> sections;
  std::vector<std::string> models, types = {"f16"};
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "quality" || a == "speed" || a == "latency") {
      sections.insert(a);
    } else if (a == "--types" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      types.clear();
      for (std::string t; std::getline(list, t, ',');)
        if (t == "f16" || t == "q8_0") types.push_back(t);
    } else if (a == "--verbose") {
      verbose = true;
    } else if (a == "--models" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string m; std::getline(list, m, ',');)
        if (!m.empty()) models.push_back(m.find('/') == std::string::npos ? "HuggingFaceTB/" + m : m);
    } else {
      std::fprintf(stderr, "usage: ai-editor-bench [quality|speed|latency]... [--models REPO,REPO] [--types f16,q8_0] "
                           "[--verbose]\n");
      return 2;
    }
  }
  if (sections.empty()) sections = {"quality", "speed", "latency"};
  // The bench's layouts live in the build folder; the user's caches of downloads and conversions
  // are shared with it.
  const fs::path root = fs::path(VIRETH_BINARY_ROOT) / "ai-editor-bench";
  fs::create_directories(root);
  const char* home = std::getenv("HOME");
  if (std::getenv("XDG_CACHE_HOME") == nullptr && home != nullptr)
    setenv("XDG_CACHE_HOME", (fs::path(home) / ".cache").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("VIRETH_TEST_SERVER", (fs::path(VIRETH_BINARY_ROOT) / "bin" / std::string(ollama::kServerFileName)).c_str(), 1);
  setenv("VIRETH_BINARY_DIR", VIRETH_BINARY_ROOT, 1);

  int status = 0;
  // Speed and latency: the models given, else the default editor model.
  const std::vector<std::string> timed = models.empty() ? std::vector<std::string>{kDefaultModel} : models;
  if (models.empty()) models = locked_chat_models();
  for (const auto& repo : timed) {
    if (sections.contains("speed")) status |= speed(repo);
    if (sections.contains("latency"))
      for (const std::string type : {"f16", "q8_0"}) status |= latency(repo, type);
  }
  if (sections.contains("quality")) status |= quality(models, types, verbose);
  return status;
}
