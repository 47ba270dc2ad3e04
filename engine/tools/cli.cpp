// transcribe-cli: the engine developer's command line (version, status texts, devices, model
// facts, GGUF contents, mel features, tokenization, one-shot and streamed transcription, and the
// conversion of hub checkpoint folders to model files).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "mel.h"
#include "tensor/gguf/file.h"
#include "chat_lm.h"
#include "chat_template.h"
#include "llama_convert.h"
#include "tokenizer.h"
#include "transcribe.h"
#include "transcribe_whisper.h"
#include "wav.h"
#include "whisper_convert.h"

namespace {

using transcribe::tools::Audio;

int fail(transcribe_status st, const std::string& what) {
  std::fprintf(stderr, "%s: %s (status %u)\n", what.c_str(), transcribe_status_string(st), st);
  return static_cast<int>(st);
}

bool load_audio(const std::string& path, Audio& audio) {
  std::string error;
  if (!transcribe::tools::read_audio(path, audio, error)) {
    std::fprintf(stderr, "%s: cannot read audio: %s\n", path.c_str(), error.c_str());
    return false;
  }
  return true;
}

// Model plus session, freed in the right order.
struct Loaded {
  transcribe_model* model = nullptr;
  transcribe_session* session = nullptr;
  ~Loaded() {
    transcribe_session_free(session);
    transcribe_model_free(model);
  }
};

// With `threads` above 0 the session computes on that many threads (0: the engine chooses).
int open_model(const std::string& path, Loaded& l, bool with_session, int threads = 0) {
  if (const transcribe_status st = transcribe_model_load_file(path.c_str(), nullptr, &l.model))
    return fail(st, "load " + path);
  transcribe_session_params sp;
  transcribe_session_params_init(&sp);
  sp.n_threads = threads;
  if (with_session)
    if (const transcribe_status st = transcribe_session_init(l.model, &sp, &l.session))
      return fail(st, "session init");
  return 0;
}

// The model takes audio at its own sample rate; this tool does not resample, so audio at another
// rate is refused with both rates.
int check_sample_rate(const Loaded& l, const std::string& wav, const Audio& audio) {
  transcribe_capabilities c;
  transcribe_capabilities_init(&c);
  transcribe_model_get_capabilities(l.model, &c);
  if (audio.sample_rate == c.sample_rate) return 0;
  return fail(TRANSCRIBE_ERR_SAMPLE_RATE, wav + ": the audio is " + std::to_string(audio.sample_rate) +
                                              " Hz, the model takes " + std::to_string(c.sample_rate) + " Hz");
}

int cmd_devices() {
  const int32_t n = transcribe_backend_device_count();
  for (int32_t i = 0; i < n; ++i) {
    transcribe_backend_device d;
    transcribe_backend_device_init(&d);
    if (transcribe_get_backend_device(i, &d) != TRANSCRIBE_OK) continue;
    std::printf("%d\t%s\t%s\t%s\t%llu MiB\n", i, d.kind, d.name, d.description,
                static_cast<unsigned long long>(d.memory_total >> 20));
  }
  return 0;
}

const char* timestamp_kind_name(int32_t kind) {
  static const char* kNames[] = {"none", "default", "segment", "word", "token"};
  return kind >= 0 && kind < 5 ? kNames[kind] : "unknown";
}

int cmd_info(const std::string& path) {
  Loaded l;
  if (int rc = open_model(path, l, false)) return rc;
  transcribe_capabilities c;
  transcribe_capabilities_init(&c);
  transcribe_model_get_capabilities(l.model, &c);
  std::printf("architecture: %s\nvariant: %s\nbackend: %s\nsample_rate: %d\nstreaming: %d\ntranslate: %d\n",
              transcribe_model_arch_string(l.model), transcribe_model_variant_string(l.model),
              transcribe_model_backend(l.model), c.sample_rate, c.streaming, c.translate);
  std::printf("timestamps: %s\nlang_detect: %d\n", timestamp_kind_name(c.timestamps), c.lang_detect);
  std::printf("languages:");
  for (int32_t i = 0; i < c.n_languages; ++i) std::printf(" %s", c.languages[i]);
  std::printf("\n");
  // The vocabulary's size and the output head, for families that name one
  // ("stt.<architecture>.head_kind").
  if (auto f = vt::gguf::open(path)) {
    const std::string arch = transcribe_model_arch_string(l.model);
    const auto id = f->find_key("stt." + arch + ".head_kind");
    if (id && f->kv_type(*id) == vt::gguf::ValueType::STRING)
      std::printf("head: %s\n", std::string(*f->get_string(*id)).c_str());
    else if (arch == "parakeet")
      std::printf("head: tdt\n");
    if (const auto tokens = f->find_key("tokenizer.ggml.tokens"))
      if (const auto n = f->array_size(*tokens)) std::printf("tokens: %zu\n", *n);
  }
  return 0;
}

std::string value_text(const vt::gguf::File& f, size_t id) {
  using vt::gguf::ValueType;
  switch (f.kv_type(id)) {
    case ValueType::STRING: return "\"" + std::string(*f.get_string(id)) + "\"";
    case ValueType::UINT32: return std::to_string(*f.get<uint32_t>(id));
    case ValueType::INT32: return std::to_string(*f.get<int32_t>(id));
    case ValueType::FLOAT32: return std::to_string(*f.get<float>(id));
    case ValueType::BOOL: return *f.get<bool>(id) ? "true" : "false";
    case ValueType::UINT64: return std::to_string(*f.get<uint64_t>(id));
    case ValueType::INT64: return std::to_string(*f.get<int64_t>(id));
    case ValueType::ARRAY: {
      auto n = f.array_size(id);
      auto t = f.array_type(id);
      std::string s = "[" + std::string(vt::gguf::value_type_name(t ? *t : ValueType::UINT8)) + " × " +
                      std::to_string(n ? *n : 0) + "]";
      if (t && *t == ValueType::STRING && n)
        for (size_t i = 0; i < std::min<size_t>(*n, 8); ++i) s += " \"" + std::string(*f.get_array_string(id, i)) + "\"";
      return s;
    }
    default: return "(" + std::string(vt::gguf::value_type_name(f.kv_type(id))) + ")";
  }
}

int cmd_gguf_dump(const std::string& path) {
  auto f = vt::gguf::open(path);
  if (!f) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), f.error().message.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  std::printf("version %u, %zu keys, %zu tensors, alignment %u\n", f->version(), f->kv_count(), f->tensor_count(),
              f->alignment());
  for (size_t i = 0; i < f->kv_count(); ++i)
    std::printf("%s: %s\n", std::string(f->key(i)).c_str(), value_text(*f, i).c_str());
  for (size_t i = 0; i < f->tensor_count(); ++i) {
    const auto& t = f->tensor(i);
    std::printf("tensor %s %s [", t.name.c_str(), std::string(vt::type_name(t.type)).c_str());
    for (uint32_t d = 0; d < t.n_dims; ++d) std::printf("%s%lld", d ? ", " : "", static_cast<long long>(t.ne[d]));
    std::printf("]\n");
  }
  return 0;
}

int cmd_mel(const std::string& wav) {
  Audio audio;
  if (!load_audio(wav, audio)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  transcribe::FrontendConfig config;
  config.sample_rate = audio.sample_rate;
  transcribe::MelFrontend fe(config);
  std::vector<float> out;
  int mels = 0, frames = 0;
  if (const transcribe_status st = fe.compute(audio.samples.data(), audio.samples.size(), out, mels, frames, 0))
    return fail(st, "mel");
  double sum = 0;
  float lo = out.empty() ? 0 : out[0], hi = lo;
  for (float v : out) {
    sum += v;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  std::printf("mels %d frames %d min %.4f max %.4f mean %.4f\n", mels, frames, lo, hi,
              out.empty() ? 0.0 : sum / double(out.size()));
  return 0;
}

int cmd_tokenize(const std::string& path, const std::string& text) {
  auto f = vt::gguf::open(path);
  if (!f) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), f.error().message.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  transcribe::Tokenizer tok;
  if (const transcribe_status st = tok.load(&*f)) return fail(st, "tokenizer.load");
  std::vector<int32_t> ids;
  if (const transcribe_status st = tok.encode(text, ids)) return fail(st, "tokenizer.encode");
  for (size_t i = 0; i < ids.size(); ++i) std::printf("%s%d", i ? " " : "", ids[i]);
  std::printf("\n%s\n", tok.detokenize(ids.data(), static_cast<int32_t>(ids.size())).c_str());
  return 0;
}

// The greedy reply of a chat model to one user message (after a system message when one is given):
// the reply's ids on the first line, its text on the second.
int cmd_chat(const std::string& path, const std::string& system, const std::string& user, int max_tokens, int threads) {
  std::string error;
  auto m = transcribe::chat::Model::open(path, 0, error);
  if (!m) {
    std::fprintf(stderr, "chat: %s\n", error.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  nlohmann::json messages = nlohmann::json::array();
  if (!system.empty()) messages.push_back({{"role", "system"}, {"content", system}});
  messages.push_back({{"role", "user"}, {"content", user}});
  auto prompt = transcribe::chat::render(m->chat_template(), messages, {{"add_generation_prompt", true}});
  if (!prompt) {
    std::fprintf(stderr, "chat: %s\n", prompt.error().message.c_str());
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  std::vector<int32_t> ids, reply;
  if (const transcribe_status st = m->tokenizer().encode_with_control(*prompt, ids)) return fail(st, "chat: encode");
  if (const transcribe_status st = m->generate(ids, max_tokens, threads, reply)) return fail(st, "chat: generate");
  for (size_t i = 0; i < reply.size(); ++i) std::printf("%s%d", i ? " " : "", reply[i]);
  std::printf("\n%s\n", m->tokenizer().detokenize(reply.data(), static_cast<int32_t>(reply.size())).c_str());
  return 0;
}

void print_words(transcribe_session* s) {
  for (int32_t i = 0; i < transcribe_n_words(s); ++i) {
    transcribe_word w;
    transcribe_word_init(&w);
    if (transcribe_get_word(s, i, &w) == TRANSCRIBE_OK)
      std::printf("%lld-%lld ms\t%s\n", static_cast<long long>(w.t0_ms), static_cast<long long>(w.t1_ms), w.text);
  }
}

// What `run` is asked for besides the files.
struct RunOptions {
  bool json = false, words = false, tokens = false, no_fallback = false, no_timestamps = false;
  std::string language;
  int threads = 0;
};

// One audio file of `run` and the language it is decoded in (empty: --language's, else the
// model's own or the one it detects).
struct RunFile {
  std::string wav, language;
};

// The lines of a --list file: an audio file, then optionally a tab and a language code; empty
// lines are skipped. False, with the reason on standard error, when the file cannot be read or
// names no audio file.
bool read_run_list(const std::string& path, std::vector<RunFile>& files) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "--list: cannot read %s\n", path.c_str());
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    files.push_back({line.substr(0, tab), tab == std::string::npos ? std::string() : line.substr(tab + 1)});
  }
  if (files.empty()) std::fprintf(stderr, "--list: %s names no audio file\n", path.c_str());
  return !files.empty();
}

void print_tokens(transcribe_session* s) {
  std::printf("tokens:");
  for (int32_t i = 0; i < transcribe_n_tokens(s); ++i) {
    transcribe_token t;
    transcribe_token_init(&t);
    if (transcribe_get_token(s, i, &t) == TRANSCRIBE_OK) std::printf(" %d", t.id);
  }
  std::printf("\n");
}

nlohmann::ordered_json result_json(transcribe_session* s, transcribe_status st, bool tokens) {
  nlohmann::ordered_json j;
  j["text"] = transcribe_full_text(s);
  j["language"] = transcribe_detected_language(s);
  j["status"] = st;
  j["segments"] = nlohmann::json::array();
  for (int32_t i = 0; i < transcribe_n_segments(s); ++i) {
    transcribe_segment seg;
    transcribe_segment_init(&seg);
    transcribe_get_segment(s, i, &seg);
    j["segments"].push_back({{"t0_ms", seg.t0_ms}, {"t1_ms", seg.t1_ms}, {"text", seg.text ? seg.text : ""}});
  }
  j["words"] = nlohmann::json::array();
  for (int32_t i = 0; i < transcribe_n_words(s); ++i) {
    transcribe_word w;
    transcribe_word_init(&w);
    transcribe_get_word(s, i, &w);
    j["words"].push_back({{"t0_ms", w.t0_ms}, {"t1_ms", w.t1_ms}, {"text", w.text ? w.text : ""}});
  }
  if (tokens) {
    j["tokens"] = nlohmann::json::array();
    for (int32_t i = 0; i < transcribe_n_tokens(s); ++i) {
      transcribe_token t;
      transcribe_token_init(&t);
      transcribe_get_token(s, i, &t);
      j["tokens"].push_back({{"id", t.id}, {"text", t.text ? t.text : ""}, {"p", t.p}});
    }
  }
  return j;
}

// Every file through one loaded model, in order, each in its own language when it names one; the
// status is the first failing file's (the files after it still run).
int cmd_run(const std::string& model, const std::vector<RunFile>& wavs, const RunOptions& o) {
  Loaded l;
  if (int rc = open_model(model, l, true, o.threads)) return rc;
  // With --words a model that gives word times is asked for them; any other runs as it would without.
  transcribe_capabilities caps;
  transcribe_capabilities_init(&caps);
  transcribe_model_get_capabilities(l.model, &caps);
  transcribe_run_params params;
  transcribe_run_params_init(&params);
  if (o.words && (caps.timestamps == TRANSCRIBE_TIMESTAMPS_WORD || caps.timestamps == TRANSCRIBE_TIMESTAMPS_TOKEN))
    params.timestamps = TRANSCRIBE_TIMESTAMPS_WORD;
  if (o.no_timestamps) params.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  transcribe_whisper_run_ext ext;
  transcribe_whisper_run_ext_init(&ext);
  if (o.no_fallback) {
    if (std::string(transcribe_model_arch_string(l.model)) != "whisper")
      return fail(TRANSCRIBE_ERR_INVALID_ARGUMENT, "--no-fallback: only whisper models decode again at higher temperatures");
    ext.temperature_increment = 0.0f;
    params.ext = reinterpret_cast<const transcribe_ext_header*>(&ext);
  }
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  int rc = 0;
  for (const auto& [wav, language] : wavs) {
    const std::string& spoken = language.empty() ? o.language : language;
    params.language = spoken.empty() ? nullptr : spoken.c_str();
    Audio audio;
    int file_rc = load_audio(wav, audio) ? check_sample_rate(l, wav, audio) : TRANSCRIBE_ERR_INVALID_ARGUMENT;
    transcribe_status st = TRANSCRIBE_OK;
    if (file_rc == 0) {
      st = transcribe_run(l.session, audio.samples.data(), static_cast<int32_t>(audio.samples.size()), &params);
      if (st != TRANSCRIBE_OK && st != TRANSCRIBE_ERR_ABORTED && st != TRANSCRIBE_ERR_OUTPUT_TRUNCATED)
        file_rc = fail(st, wavs.size() > 1 ? "run " + wav : "run");
      else file_rc = static_cast<int>(st);
    }
    if (rc == 0) rc = file_rc;
    if (file_rc != 0 && file_rc != TRANSCRIBE_ERR_ABORTED && file_rc != TRANSCRIBE_ERR_OUTPUT_TRUNCATED) continue;
    if (o.json) {
      nlohmann::ordered_json j = result_json(l.session, st, o.tokens);
      if (wavs.size() > 1) j["file"] = wav;
      all.push_back(std::move(j));
      continue;
    }
    if (wavs.size() > 1) std::printf("%s\t", wav.c_str());
    std::printf("%s\n", transcribe_full_text(l.session));
    if (o.words) print_words(l.session);
    if (o.tokens) print_tokens(l.session);
  }
  // A transcript need not be UTF-8 (byte tokens that form no character): each invalid sequence is
  // written as U+FFFD.
  if (o.json) {
    const auto& out = wavs.size() > 1 ? all : all.empty() ? nlohmann::ordered_json::object() : all[0];
    if (!all.empty()) std::printf("%s\n", out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  }
  return rc;
}

int cmd_convert(const std::string& folder, const std::string& out, const std::string& type, bool legacy) {
  transcribe::convert::WhisperConvertOptions o;
  o.folder = folder;
  o.out = out;
  o.legacy = legacy;
  if (!transcribe::convert::parse_weight_type(type, o.type)) {
    std::fprintf(stderr, "convert-hf: --type is \"%s\", not f32, f16 or q8_0\n", type.c_str());
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  if (legacy && transcribe::convert::is_llama_folder(o.folder)) {
    std::fprintf(stderr, "convert-hf: --legacy holds only whisper models\n");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const auto r = transcribe::convert::is_llama_folder(o.folder)
                     ? transcribe::convert::convert_llama({o.folder, o.out, o.type})
                     : transcribe::convert::convert_whisper(o);
  if (!r) {
    std::fprintf(stderr, "convert-hf: %s\n", r.error().message.c_str());
    std::error_code ec;
    std::filesystem::remove(o.out, ec);  // no half-written file is left behind
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  for (const std::string& warning : *r) std::fprintf(stderr, "convert-hf: warning: %s\n", warning.c_str());
  std::printf("%s\n", out.c_str());
  return 0;
}

int cmd_stream(const std::string& model, const std::string& wav) {
  Audio audio;
  if (!load_audio(wav, audio)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  Loaded l;
  if (int rc = open_model(model, l, true)) return rc;
  if (int rc = check_sample_rate(l, wav, audio)) return rc;
  if (const transcribe_status st = transcribe_stream_begin(l.session, nullptr, nullptr)) return fail(st, "stream begin");
  const size_t piece = static_cast<size_t>(audio.sample_rate / 10);
  transcribe_stream_update u;
  transcribe_stream_update_init(&u);
  transcribe_stream_text t;
  transcribe_stream_text_init(&t);
  for (size_t at = 0; at < audio.samples.size(); at += piece) {
    const int32_t n = static_cast<int32_t>(std::min(piece, audio.samples.size() - at));
    if (const transcribe_status st = transcribe_stream_feed(l.session, audio.samples.data() + at, n, &u))
      return fail(st, "stream feed");
    if (u.changed && transcribe_stream_get_text(l.session, &t) == TRANSCRIBE_OK)
      std::printf("[%u] %s | %s\n", u.revision, t.committed, t.tentative);
  }
  if (const transcribe_status st = transcribe_stream_finalize(l.session, &u)) return fail(st, "stream finalize");
  transcribe_stream_get_text(l.session, &t);
  std::printf("final: %s\n", t.committed);
  transcribe_stream_reset(l.session);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"transcribe engine developer tool"};
  app.require_subcommand(1);
  int rc = 0;
  std::string model, wav, text, folder, out, type = "f16";
  std::vector<std::string> wavs;
  std::string run_list;
  unsigned status = 0;
  bool legacy = false, print_version = false;
  RunOptions run_options;

  app.add_subcommand("version", "print the engine version")->callback([&] { std::printf("%s\n", transcribe_version()); });
  auto* st = app.add_subcommand("status", "print the text of a status code");
  st->add_option("N", status)->required();
  st->callback([&] { std::printf("%s\n", transcribe_status_string(status)); });
  app.add_subcommand("devices", "list back-end devices")->callback([&] { rc = cmd_devices(); });
  auto* info = app.add_subcommand("info", "load a model and print its facts");
  info->add_option("MODEL", model)->required();
  info->callback([&] { rc = cmd_info(model); });
  auto* dump = app.add_subcommand("gguf-dump", "print the keys and tensors of a GGUF file");
  dump->add_option("MODEL", model)->required();
  dump->callback([&] { rc = cmd_gguf_dump(model); });
  auto* mel = app.add_subcommand("mel", "compute log-mel features of an audio file");
  mel->add_option("WAV", wav)->required();
  mel->callback([&] { rc = cmd_mel(wav); });
  auto* tok = app.add_subcommand("tokenize", "encode text with a model's tokenizer");
  tok->add_option("MODEL", model)->required();
  tok->add_option("TEXT", text)->required();
  tok->callback([&] { rc = cmd_tokenize(model, text); });
  std::string system, user;
  int max_tokens = 64, threads = 2;
  auto* chat = app.add_subcommand("chat", "the greedy reply of a llama-family chat model to one message");
  chat->add_option("MODEL", model)->required();
  chat->add_option("MESSAGE", user)->required();
  chat->add_option("--system", system, "a system message before it");
  chat->add_option("--max-tokens", max_tokens, "the most tokens of the reply (default 64)");
  chat->add_option("--threads", threads, "compute threads (default 2)");
  chat->callback([&] { rc = cmd_chat(model, system, user, max_tokens, threads); });
  auto* run = app.add_subcommand("run", "transcribe an audio file in one run");
  run->add_option("MODEL", model)->required();
  auto* run_wavs = run->add_option("WAV", wavs, "one or more audio files, run one after the other on the one loaded model");
  run->add_option("--list", run_list,
                  "a file naming the audio files instead, one a line, each optionally followed by a tab and the "
                  "language it is spoken in (over --language)")
      ->excludes(run_wavs);
  run->add_flag("--json", run_options.json, "print the result as JSON (an array of results for several files)");
  run->add_flag("--words", run_options.words, "print each word with its times after the text");
  run->add_flag("--tokens", run_options.tokens, "print the ids of the decoded tokens");
  run->add_option("--language", run_options.language, "the spoken language's code (otherwise detected or the model's own)");
  run->add_option("--threads", run_options.threads, "compute threads (0: the engine chooses)")->check(CLI::NonNegativeNumber);
  run->add_flag("--no-fallback", run_options.no_fallback, "whisper: decode once at temperature 0, never again hotter");
  run->add_flag("--no-timestamps", run_options.no_timestamps, "decode the text alone, without segment times")
      ->excludes("--words");
  run->callback([&] {
    std::vector<RunFile> files;
    for (const std::string& w : wavs) files.push_back({w, {}});
    if (!run_list.empty() && !read_run_list(run_list, files)) {
      rc = TRANSCRIBE_ERR_INVALID_ARGUMENT;
    } else if (files.empty()) {
      std::fprintf(stderr, "run: name one or more audio files, or --list\n");
      rc = TRANSCRIBE_ERR_INVALID_ARGUMENT;
    } else {
      rc = cmd_run(model, files, run_options);
    }
  });
  auto* stream = app.add_subcommand("stream", "transcribe an audio file as a stream of 100 ms pieces");
  stream->add_option("MODEL", model)->required();
  stream->add_option("WAV", wav)->required();
  stream->callback([&] { rc = cmd_stream(model, wav); });

  auto* convert = app.add_subcommand("convert-hf", "convert a hub whisper or llama-family chat checkpoint folder to a model file");
  convert->add_option("HUB_FOLDER", folder);
  convert->add_option("OUT", out);
  convert->add_option("--type", type, "weight type of the matrices: f32, f16 or q8_0 (default f16)");
  convert->add_flag("--legacy", legacy, "write the older single-file whisper format instead of GGUF");
  convert->add_flag("--converter-version", print_version, "print the converter's version and exit");
  convert->callback([&] {
    if (print_version) {
      // The version of the converter the folder would go through, when one is named.
      const bool llama = !folder.empty() && transcribe::convert::is_llama_folder(folder);
      std::printf("%d\n", llama ? transcribe::convert::kLlamaConverterVersion : transcribe::convert::kWhisperConverterVersion);
    } else if (folder.empty() || out.empty()) {
      std::fprintf(stderr, "convert-hf: HUB_FOLDER and OUT are required\n");
      rc = TRANSCRIBE_ERR_INVALID_ARGUMENT;
    } else {
      rc = cmd_convert(folder, out, type, legacy);
    }
  });

  CLI11_PARSE(app, argc, argv);
  return rc;
}
