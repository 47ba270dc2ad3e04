// The streaming interface: the stream state machine of a session and the split of each
// whole-utterance hypothesis into committed text (never changes again) and tentative text.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "log.h"
#include "model.h"
#include "utf8.h"

namespace transcribe {
namespace {

// Rows that report how much of their hypothesis is final; others use the agreement rule.
struct StablePolicy {
  const char* arch;
  int policy;  // 0 agreement rule, 1 and 2 stable counts
};
constexpr StablePolicy kStablePolicies[] = {{"parakeet", 2}, {"moonshine_streaming", 1}};

int stable_policy(const transcribe_session& s) {
  const char* name = s.model && s.model->ops ? s.model->ops->name : nullptr;
  if (name == nullptr) return 0;
  for (const auto& p : kStablePolicies)
    if (std::strcmp(p.arch, name) == 0) return p.policy;
  return 0;
}

size_t common_prefix(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return back_to_char_start(a, i);
}

size_t stable_by_counts(const transcribe_session& s) {
  if (s.stable_tokens >= 1) {
    if (s.tokens.empty()) return 0;
    std::string prefix;
    const size_t k = std::min<size_t>(static_cast<size_t>(s.stable_tokens), s.tokens.size());
    for (size_t i = 0; i < k; ++i) prefix += s.tokens[i].text;
    if (!prefix.empty() && prefix[0] == ' ' && (s.text.empty() || s.text[0] != ' ')) prefix.erase(0, 1);
    if (s.text.compare(0, prefix.size(), prefix) == 0) return prefix.size();
    return common_prefix(s.text, prefix);
  }
  if ((s.stable_words > 0 && static_cast<size_t>(s.stable_words) >= s.words.size()) ||
      (s.stable_segments > 0 && static_cast<size_t>(s.stable_segments) >= s.segments.size()))
    return s.text.size();
  return 0;
}

size_t stable_by_agreement(transcribe_session& s) {
  if (s.agreement == 1) return s.text.size();
  const size_t n = s.agreement == 0 ? 3 : s.agreement;
  s.history.push_back(s.text);
  while (s.history.size() > n) s.history.pop_front();
  if (s.history.size() < n) return 0;
  size_t len = s.history.front().size();
  for (size_t i = 1; i < s.history.size(); ++i)
    len = std::min(len, common_prefix(s.history[0], s.history[i]));
  return len;
}

size_t stable_length(transcribe_session& s) {
  if (!s.has_result || s.commit_mode == 1) return 0;
  size_t len = 0;
  switch (stable_policy(s)) {
    case 0: len = stable_by_agreement(s); break;
    case 1:
    case 2: len = stable_by_counts(s); break;
    default: len = 0;
  }
  return back_to_char_start(s.text, std::min(len, s.text.size()));
}

struct RefreshFlags {
  bool committed = false;
  bool tentative = false;
};

RefreshFlags refresh_feed(transcribe_session& s) {
  const std::string before_c = s.committed, before_t = s.tentative;
  if (s.has_result) {
    const size_t c = back_to_char_start(s.text, std::min<size_t>(s.committed_pos, s.text.size()));
    const size_t st = stable_length(s);
    if (st > c && s.committed.size() == c && s.text.compare(0, c, s.committed) == 0) {
      s.committed.append(s.text, c, st - c);
      s.committed_pos = st;
    }
    const size_t from = back_to_char_start(s.text, std::min<size_t>(s.committed_pos, s.text.size()));
    s.tentative = s.text.substr(from);
  } else {
    s.tentative.clear();
  }
  return {s.committed != before_c, s.tentative != before_t};
}

// Word starts of `s`: positions at 0 or after a space, not themselves a space.
std::vector<size_t> word_starts(const std::string& s) {
  std::vector<size_t> out;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] != ' ' && (i == 0 || s[i - 1] == ' ')) out.push_back(i);
  return out;
}

// Where the final hypothesis continues a committed part it no longer starts with: after the
// longest word-aligned suffix of `committed` found word-aligned in `text` (its last occurrence),
// else after as many words of `text` as `committed` holds.
size_t continuation(const std::string& committed, const std::string& text) {
  for (size_t p : word_starts(committed)) {
    const std::string_view sfx(committed.data() + p, committed.size() - p);
    for (size_t q = text.rfind(sfx); q != std::string::npos; q = q == 0 ? std::string::npos : text.rfind(sfx, q - 1))
      if (q == 0 || text[q - 1] == ' ') return q + sfx.size();
  }
  const auto starts = word_starts(text);
  const size_t words = word_starts(committed).size();
  return words < starts.size() ? starts[words] : text.size();
}

// At the end of an utterance nothing may be lost: when the committed part still prefixes the final
// hypothesis the rest is appended; when it no longer does, the committed part is kept and the
// final hypothesis from where it continues the committed part on is appended.
RefreshFlags refresh_finalize(transcribe_session& s) {
  const std::string before_c = s.committed, before_t = s.tentative;
  if (s.has_result) {
    if (s.commit_mode != 1 && !s.committed.empty()) {
      if (s.text.compare(0, s.committed.size(), s.committed) == 0) {
        s.committed.append(s.text, s.committed.size());
      } else {
        const size_t from = continuation(s.committed, s.text);
        if (from < s.text.size()) {
          const bool needs_space = s.committed.back() != ' ' && s.text[from] != ' ';
          if (needs_space) s.committed += ' ';
          s.committed.append(s.text, from);
        }
      }
      s.committed_pos = s.text.size();
    } else {
      s.committed = s.text;
      s.committed_pos = s.text.size();
    }
  }
  s.tentative.clear();
  return {s.committed != before_c, s.tentative != before_t};
}

void zero_update(transcribe_stream_update* u) {
  std::memset(reinterpret_cast<char*>(u) + 8, 0, static_cast<size_t>(std::min<uint64_t>(u->struct_size, 48) - 8));
}

struct Remembered {
  uint32_t revision;
  std::string text;
  uint8_t has_result;
};

void fill_change_fields(transcribe_session& s, const Remembered& r, RefreshFlags f, transcribe_stream_update* u) {
  const bool changed = s.has_result != r.has_result || s.text != r.text || f.committed || f.tentative;
  if (changed || (u != nullptr && u->changed == 1)) {
    if (s.revision == r.revision) ++s.revision;
    if (u != nullptr) {
      u->changed = 1;
      u->revision = s.revision;
    }
  } else if (u != nullptr) {
    u->changed = s.revision != r.revision;
    u->revision = s.revision;
  }
  if (u != nullptr && u->struct_size >= 41) u->committed_changed = f.committed;
  if (u != nullptr && u->struct_size >= 42) u->tentative_changed = f.tentative;
}

bool has_stream_slots(const transcribe_arch_ops* ops) {
  return ops != nullptr && ops->stream_init != nullptr && ops->stream_feed != nullptr &&
         ops->stream_finalize != nullptr;
}

}  // namespace
}  // namespace transcribe

using namespace transcribe;

extern "C" {

transcribe_status transcribe_stream_begin(transcribe_session* s, const transcribe_run_params* rp,
                                          const transcribe_stream_params* sp) {
  return guarded("transcribe_stream_begin", [&]() -> transcribe_status {
    if (s == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (rp != nullptr && rp->struct_size < 56) return TRANSCRIBE_ERR_STRUCT_SIZE;
    if (sp != nullptr && sp->struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
    transcribe_run_params run = copy_run_params(rp);
    const transcribe_stream_params stream = copy_stream_params(sp);
    if (stream.commit_mode > 2 || stream.agreement > 32) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (s->stream_state == 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    transcribe_model* m = s->model;
    if (m == nullptr || m->caps.streaming != 1 || !has_stream_slots(m->ops)) return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    if (const transcribe_status st = validate_run_params(*m, run)) return st;
    if (run.task == 1) return TRANSCRIBE_ERR_UNSUPPORTED_TASK;
    if (stream.ext != nullptr) {
      if (stream.ext->struct_size < 16) return TRANSCRIBE_ERR_STRUCT_SIZE;
      if (m->ops->ext_accepts == nullptr || !m->ops->ext_accepts(m, 1, stream.ext->kind))
        return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    warn_pnc_itn(*m, run);
    const transcribe_stream_params* sp_arch = sp ? sp : &stream;
    const transcribe_run_params* rp_arch = rp ? rp : &run;
    if (m->ops->stream_begin != nullptr)
      if (const transcribe_status st = m->ops->stream_begin(s, rp_arch, sp_arch)) return st;
    s->clear_result();
    s->aborted = s->truncated = 0;
    s->mel_us = s->encode_us = s->decode_us = 0;
    s->stream_state = 1;
    s->commit_mode = stream.commit_mode;
    s->agreement = stream.agreement;
    s->stream_language = run.language ? run.language : "";
    s->stream_target_language = run.target_language ? run.target_language : "";
    run.language = run.language ? s->stream_language.c_str() : nullptr;
    run.target_language = run.target_language ? s->stream_target_language.c_str() : nullptr;
    run.ext = nullptr;
    if (const transcribe_status st = m->ops->stream_init(s, &run, sp_arch)) {
      s->stream_state = 3;
      s->stream_error = static_cast<int32_t>(st);
      return st;
    }
    return TRANSCRIBE_OK;
  });
}

transcribe_status transcribe_stream_feed(transcribe_session* s, const float* samples, int32_t n,
                                         transcribe_stream_update* u) {
  return guarded("transcribe_stream_feed", [&]() -> transcribe_status {
    if (u != nullptr) {
      if (u->struct_size < 40) return TRANSCRIBE_ERR_STRUCT_SIZE;
      zero_update(u);
    }
    if (s == nullptr || samples == nullptr || n < 1 || s->stream_state != 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (s->model == nullptr || s->model->ops == nullptr || s->model->ops->stream_feed == nullptr)
      return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    const Remembered r{s->revision, s->text, s->has_result};
    if (const transcribe_status st = s->model->ops->stream_feed(s, samples, n, u)) {
      s->stream_state = 3;
      s->stream_error = static_cast<int32_t>(st);
      return st;
    }
    const RefreshFlags f = refresh_feed(*s);
    if (s->commit_mode == 1) s->stable_segments = s->stable_words = s->stable_tokens = 0;
    fill_change_fields(*s, r, f, u);
    if (u != nullptr && s->commit_mode == 1) u->processed_ms = 0;
    return TRANSCRIBE_OK;
  });
}

transcribe_status transcribe_stream_finalize(transcribe_session* s, transcribe_stream_update* u) {
  return guarded("transcribe_stream_finalize", [&]() -> transcribe_status {
    if (u != nullptr) {
      if (u->struct_size < 40) return TRANSCRIBE_ERR_STRUCT_SIZE;
      zero_update(u);
    }
    if (s == nullptr || s->stream_state != 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    if (s->model == nullptr || s->model->ops == nullptr || s->model->ops->stream_finalize == nullptr)
      return TRANSCRIBE_ERR_NOT_IMPLEMENTED;
    const Remembered r{s->revision, s->text, s->has_result};
    const transcribe_status st = s->model->ops->stream_finalize(s, u);
    if (u != nullptr) u->final = 1;
    if (st != TRANSCRIBE_OK) {
      s->stream_state = 3;
      s->stream_error = static_cast<int32_t>(st);
      return st;
    }
    const RefreshFlags f = refresh_finalize(*s);
    fill_change_fields(*s, r, f, u);
    s->stream_state = 2;
    return TRANSCRIBE_OK;
  });
}

void transcribe_stream_reset(transcribe_session* s) {
  if (s == nullptr) return;
  const char* name = "transcribe_stream_reset";
  try {
    if (s->model != nullptr && s->model->ops != nullptr && s->model->ops->stream_reset != nullptr)
      s->model->ops->stream_reset(s);
  } catch (const std::exception& e) {
    log(TRANSCRIBE_LOG_WARN, "%s: caught backend exception during teardown: %s", name, e.what());
    return;
  } catch (...) {
    log(TRANSCRIBE_LOG_WARN, "%s: caught unknown backend exception during teardown", name);
    return;
  }
  s->clear_result();
  s->stream_state = 0;
  s->aborted = 0;
}

transcribe_status transcribe_stream_get_text(const transcribe_session* s, transcribe_stream_text* out) {
  if (out == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (out->struct_size < 64) return TRANSCRIBE_ERR_STRUCT_SIZE;
  if (s == nullptr || !s->has_result) {
    out->text = out->committed = out->tentative = "";
    out->text_len = out->committed_len = out->tentative_len = 0;
    out->committed_bytes = 0;
    return TRANSCRIBE_OK;
  }
  out->text = s->text.c_str();
  out->text_len = s->text.size();
  out->committed = s->committed.c_str();
  out->committed_len = s->committed.size();
  out->tentative = s->tentative.c_str();
  out->tentative_len = s->tentative.size();
  out->committed_bytes = std::min<uint64_t>(s->text.size(), s->committed_pos);
  return TRANSCRIBE_OK;
}

}  // extern "C"
