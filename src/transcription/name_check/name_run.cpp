// The re-check of one utterance: candidate sites from the capture, scoring within the budget,
// and the choice of at most one name per place.
#include "transcription/name_check/name_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "transcription/name_check/name_keys.h"
#include "transcription/name_check/name_spans.h"
#include "transcription/sentence_marks/word_key.h"
#include "text/char_classes.h"
#include "text/shape/matching.h"
#include "text/utf8_chars.h"
#include "vireth_rescore.h"

namespace vireth::name_check {
namespace {

constexpr double kStartRate = 6.0;
constexpr std::size_t kEncodeCacheLimit = 4096;
constexpr std::size_t kNamesPerSpan = 8;
constexpr std::size_t kAlternativeNames = 7;
constexpr float kVariantLimit = 0.4f;
constexpr float kReachBelowHeard = 12.0f;
constexpr float kClearLead = 10.0f;

std::mutex g_rate_mutex;
double g_rate = kStartRate;

std::mutex g_cache_mutex;
std::map<std::pair<std::uintptr_t, std::string>, std::optional<std::vector<std::int32_t>>> g_cache;

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

template <typename Words>
std::string join_blank(const Words& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Checks that every index of the capture stays inside its lists.
bool capture_consistent(const HookCapture& c) {
  const std::size_t tokens = c.token_ids.size();
  if (c.frame_indices.size() != tokens || !c.names || !c.snapshot) return false;
  for (const HeardWord& w : c.words)
    if (!(w.first_token <= w.core_end && w.core_end <= w.end_token && w.end_token <= tokens)) return false;
  for (std::size_t u : c.unknown_words)
    if (u >= c.words.size()) return false;
  for (const PartMatch& m : c.part_matches)
    if (m.first_word > m.last_word || m.last_word >= c.words.size() || m.missed_first > m.missed_end ||
        m.missed_end > c.words.size() || m.entry >= c.names->entries.size() ||
        m.missed_part >= std::max<std::size_t>(c.names->entries[m.entry].parts.size(), 1))
      return false;
  for (const JoinMatch& m : c.join_matches)
    if (m.first_word > m.last_word || m.last_word >= c.words.size() || m.entry >= c.names->entries.size()) return false;
  return true;
}

std::vector<std::int32_t> token_slice(const HookCapture& c, std::size_t from, std::size_t to) {
  return {c.token_ids.begin() + static_cast<std::ptrdiff_t>(from), c.token_ids.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::string span_text(const HookCapture& c, std::size_t first, std::size_t last) {
  std::vector<std::string> cores;
  for (std::size_t i = first; i <= last; ++i) cores.push_back(c.words[i].core);
  return join_blank(cores);
}

// A site with its token contexts and frame window; candidates are added by the caller.
CheckSite site_frame(const HookCapture& c, std::size_t first, std::size_t last, SiteKind kind, std::uint64_t key) {
  CheckSite site;
  site.span_text = span_text(c, first, last);
  site.first_word = first;
  site.last_word = last;
  site.kind = kind;
  site.key = key;
  const HeardWord& fw = c.words[first];
  const HeardWord& lw = c.words[last];
  if (first > 0) site.left_tokens = token_slice(c, c.words[first - 1].first_token, c.words[first - 1].end_token);
  site.heard_tokens = token_slice(c, fw.first_token, lw.core_end);
  site.right_tokens = token_slice(c, lw.core_end, lw.end_token);
  std::size_t last_context = lw.end_token > 0 ? lw.end_token - 1 : 0;
  if (last + 1 < c.words.size()) {
    const HeardWord& after = c.words[last + 1];
    const auto more = token_slice(c, after.first_token, after.end_token);
    site.right_tokens.insert(site.right_tokens.end(), more.begin(), more.end());
    if (after.end_token > 0) last_context = after.end_token - 1;
  }
  if (kind == SiteKind::WithPrevious) site.neighbour_tokens = token_slice(c, fw.first_token, fw.core_end);
  if (kind == SiteKind::WithNext) site.neighbour_tokens = token_slice(c, lw.first_token, lw.core_end);
  const std::size_t context = first > 0 ? c.words[first - 1].first_token : fw.first_token;
  site.context_token = static_cast<std::int32_t>(context);
  const auto frame = [&](std::size_t t) { return t < c.frame_indices.size() ? c.frame_indices[t] : 0; };
  site.frame_lo = frame(context) - 2;
  site.frame_hi = frame(last_context) + 2;
  return site;
}

void add_candidate(CheckSite& site, const Scorer& scorer, const std::string& text, std::string_view encode_text) {
  if (auto tokens = cached_encode(scorer, encode_text)) site.candidates.push_back({text, std::move(*tokens)});
}

struct Scored {
  std::size_t name;
  float score;
};

std::vector<Scored> rank_names(const NameList& names, const PhoneticKeys& span_keys, const std::string& span_letters) {
  std::vector<Scored> out;
  for (std::size_t i = 0; i < names.entries.size(); ++i) {
    const NameEntry& e = names.entries[i];
    float score = phonetic_ratio(span_keys, {e.skeleton, e.key});
    for (const NameVariant& v : e.variants)
      if (letters_ratio(name_letters(without_spaces(v.text)), span_letters) <= kVariantLimit)
        score = std::min(score, phonetic_ratio(span_keys, {v.skeleton, v.key}));
    out.push_back({i, score});
  }
  std::stable_sort(out.begin(), out.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
  return out;
}

void suspect_sites(const HookCapture& c, std::size_t w, std::vector<CheckSite>& sites, std::vector<std::pair<float, std::size_t>>& bests) {
  float suspect_best = std::numeric_limits<float>::infinity();
  std::vector<std::pair<std::size_t, SiteKind>> spans = {{w, SiteKind::Single}};
  if (w > 0 && c.words[w - 1].suffix.empty()) spans.emplace_back(w - 1, SiteKind::WithPrevious);
  if (w + 1 < c.words.size() && c.words[w].suffix.empty()) spans.emplace_back(w, SiteKind::WithNext);
  for (const auto& [first, kind] : spans) {
    const std::size_t last = kind == SiteKind::Single ? w : first + 1;
    const std::string text = span_text(c, first, last);
    const std::string compact = without_spaces(text);
    const std::string letters = name_letters(compact);
    const PhoneticKeys keys = name_phonetic_keys(compact);
    const auto ranked = rank_names(*c.names, keys, letters);
    const float best = ranked.empty() ? std::numeric_limits<float>::infinity() : ranked.front().score;
    if (kind == SiteKind::Single) suspect_best = best;
    else if (!(best < suspect_best)) continue;
    CheckSite site = site_frame(c, first, last, kind, w);
    for (std::size_t r = 0; r < std::min(kNamesPerSpan, ranked.size()); ++r) {
      const NameEntry& e = c.names->entries[ranked[r].name];
      const std::string own = match_first_capital(e.text, text);
      add_candidate(site, *c.snapshot, own, own);
      std::vector<std::pair<float, const NameVariant*>> close;
      for (const NameVariant& v : e.variants) {
        const float ratio = letters_ratio(name_letters(without_spaces(v.text)), letters);
        if (ratio <= kVariantLimit) close.emplace_back(ratio, &v);
      }
      std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (std::size_t v = 0; v < std::min<std::size_t>(2, close.size()); ++v)
        add_candidate(site, *c.snapshot, own, match_first_capital(close[v].second->text, text));
    }
    if (!site.candidates.empty()) sites.push_back(std::move(site));
  }
  bests.emplace_back(suspect_best, w);
}

// Candidates from a first text and other names ranked by their sound distance to `heard`.
void named_site(const HookCapture& c, CheckSite site, const std::string& first_text,
                const std::vector<std::string>& others, std::vector<CheckSite>& sites) {
  add_candidate(site, *c.snapshot, first_text, first_text);
  if (site.candidates.empty()) return;
  for (const auto& t : others) add_candidate(site, *c.snapshot, t, t);
  sites.push_back(std::move(site));
}

std::vector<std::size_t> nearest_names(const NameList& names, const PhoneticKeys& heard, auto&& keep) {
  std::vector<Scored> ranked;
  for (std::size_t i = 0; i < names.entries.size(); ++i)
    if (keep(i)) ranked.push_back({i, phonetic_ratio(heard, {names.entries[i].skeleton, names.entries[i].key})});
  std::stable_sort(ranked.begin(), ranked.end(), [](const Scored& a, const Scored& b) { return a.score < b.score; });
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < std::min(kAlternativeNames, ranked.size()); ++r) out.push_back(ranked[r].name);
  return out;
}

int kind_class(SiteKind k) {
  switch (k) {
    case SiteKind::PartialName: return 0;
    case SiteKind::Single: return 1;
    case SiteKind::WithPrevious:
    case SiteKind::WithNext: return 2;
    case SiteKind::WholeName: return 3;
  }
  return 2;
}

std::vector<std::int32_t> sequence(const CheckSite& s, std::span<const std::int32_t> middle) {
  std::vector<std::int32_t> seq = s.left_tokens;
  seq.insert(seq.end(), middle.begin(), middle.end());
  seq.insert(seq.end(), s.right_tokens.begin(), s.right_tokens.end());
  return seq;
}

struct Batch {
  std::size_t site;
  std::vector<std::vector<std::int32_t>> sequences;
};

enum class ScoreStatus { Scored, TimedOut, Failed };
struct ScoreResult {
  ScoreStatus status = ScoreStatus::Failed;
  std::vector<std::vector<ScorePair>> pairs;
  std::uint64_t work = 0;
  double elapsed_us = 0;
};

ScoreResult score_groups(double budget_ms, const Scorer& scorer, const std::vector<Batch>& batches, const std::vector<CheckSite>& sites) {
  ScoreResult out;
  if (!(budget_ms > 0)) {
    out.status = ScoreStatus::TimedOut;
    return out;
  }
  std::vector<std::vector<std::int32_t>> lengths(batches.size()), ids(batches.size());
  std::vector<RescoreGroupInput> groups;
  std::size_t total = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    for (const auto& seq : batches[b].sequences) {
      lengths[b].push_back(static_cast<std::int32_t>(seq.size()));
      ids[b].insert(ids[b].end(), seq.begin(), seq.end());
    }
    const CheckSite& site = sites[batches[b].site];
    groups.push_back({site.context_token, site.frame_lo, site.frame_hi, static_cast<std::int32_t>(batches[b].sequences.size()),
                      lengths[b].data(), ids[b].data()});
    total += batches[b].sequences.size();
  }
  std::vector<float> acoustic(total, -std::numeric_limits<float>::infinity()), prior(total, 0);
  std::size_t work = 0;
  const auto t0 = Clock::now();
  const auto budget_us = static_cast<std::int64_t>(std::max(budget_ms * 1000.0, 1.0));
  const std::int32_t rc = scorer.score(groups.data(), static_cast<std::int32_t>(groups.size()), acoustic.data(), prior.data(), &work, budget_us);
  out.elapsed_us = ms_since(t0) * 1000.0;
  if (rc == -2) {
    out.status = ScoreStatus::TimedOut;
    return out;
  }
  if (rc != 0) return out;
  out.status = ScoreStatus::Scored;
  out.work = work;
  std::size_t at = 0;
  for (const Batch& b : batches) {
    auto& list = out.pairs.emplace_back();
    for (std::size_t k = 0; k < b.sequences.size(); ++k, ++at) list.push_back({acoustic[at], prior[at]});
  }
  return out;
}

}  // namespace

std::string match_first_capital(std::string_view name, std::string_view heard) {
  if (name.empty() || heard.empty()) return std::string(name);
  const auto h = text::decode_char(heard, 0);
  const auto n = text::decode_char(name, 0);
  if (text::is_letter(h.ch) && text::is_upper_letter(h.ch) && text::is_letter(n.ch) && text::is_lowercase(n.ch))
    return text::uppercase_char(n.ch) + std::string(name.substr(n.len));
  return std::string(name);
}

std::optional<std::vector<std::int32_t>> cached_encode(const Scorer& scorer, std::string_view text) {
  const auto key = std::make_pair(scorer.model_identity(), std::string(text));
  {
    std::lock_guard lock(g_cache_mutex);
    if (const auto it = g_cache.find(key); it != g_cache.end()) return it->second;
  }
  std::vector<std::string> forms = {std::string(text)};
  const std::string folded = fold_name_text(text);
  if (!folded.empty() && folded != forms[0]) forms.push_back(folded);
  std::string dehyphened = folded;
  std::replace(dehyphened.begin(), dehyphened.end(), '-', ' ');
  dehyphened = join_blank(text::shape::split_words(dehyphened));
  if (!dehyphened.empty() && std::find(forms.begin(), forms.end(), dehyphened) == forms.end()) forms.push_back(dehyphened);
  std::optional<std::vector<std::int32_t>> result;
  for (const auto& form : forms) {
    if (form.find('\0') != std::string::npos) continue;
    if (auto ids = scorer.encode(form); ids && !ids->empty() && ids->size() <= static_cast<std::size_t>(kEncodeCapacity)) {
      result = std::move(ids);
      break;
    }
  }
  std::lock_guard lock(g_cache_mutex);
  if (g_cache.size() > kEncodeCacheLimit) g_cache.clear();
  g_cache[key] = result;
  return result;
}

CheckSites build_check_sites(const HookCapture& c, std::span<const stitcher::DecodedWord> words) {
  CheckSites out;
  if (!capture_consistent(c) || c.words.size() != words.size()) return out;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (sentence_marks::word_key(c.words[i].whole) != sentence_marks::word_key(words[i].text)) return out;
  std::vector<std::pair<float, std::size_t>> bests;
  for (std::size_t w : c.unknown_words) suspect_sites(c, w, out.sites, bests);
  std::stable_sort(bests.begin(), bests.end());
  for (std::size_t r = 0; r < bests.size(); ++r) out.ranks.emplace_back(bests[r].second, r);
  const NameList& names = *c.names;
  for (std::size_t e = 0; e < c.part_matches.size(); ++e) {
    const PartMatch& m = c.part_matches[e];
    const NameEntry& entry = names.entries[m.entry];
    CheckSite site = site_frame(c, m.first_word, m.last_word, SiteKind::PartialName, kPartialKeyBase + e);
    std::string heard;
    for (std::uint64_t i = m.missed_first; i < m.missed_end; ++i) heard += c.words[i].core;
    auto near_all = nearby_names(names, m, name_phonetic_keys(heard));
    std::stable_sort(near_all.begin(), near_all.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
    std::vector<std::size_t> near;
    for (std::size_t r = 0; r < std::min(kAlternativeNames, near_all.size()); ++r) near.push_back(near_all[r].first);
    std::vector<std::string> others;
    for (std::size_t i : near) {
      auto views = text::shape::split_words(entry.text);
      std::vector<std::string> parts(views.begin(), views.end());
      if (m.missed_part < parts.size()) parts[m.missed_part] = names.entries[i].text;
      others.push_back(match_first_capital(join_blank(parts), site.span_text));
    }
    named_site(c, std::move(site), match_first_capital(entry.text, span_text(c, m.first_word, m.last_word)), others, out.sites);
  }
  for (std::size_t e = 0; e < c.join_matches.size(); ++e) {
    const JoinMatch& m = c.join_matches[e];
    CheckSite site = site_frame(c, m.first_word, m.last_word, SiteKind::WholeName, kWholeKeyBase + e);
    std::string heard;
    for (std::uint64_t i = m.first_word; i <= m.last_word; ++i) heard += name_letters(c.words[i].core);
    const auto near = nearest_names(names, name_phonetic_keys(heard), [&](std::size_t i) { return i != m.entry; });
    std::vector<std::string> others;
    for (std::size_t i : near) others.push_back(match_first_capital(names.entries[i].text, site.span_text));
    const std::string first = match_first_capital(names.entries[m.entry].text, site.span_text);
    named_site(c, std::move(site), first, others, out.sites);
  }
  return out;
}

double estimate_scoring_cost(std::int32_t first_frame, std::int32_t last_frame, std::span<const std::vector<std::int32_t>> alternatives) {
  if (alternatives.empty()) return 0;
  std::set<std::vector<std::int32_t>> prefixes;
  for (const auto& alt : alternatives)
    for (std::size_t n = 0; n <= alt.size(); ++n) prefixes.insert(std::vector<std::int32_t>(alt.begin(), alt.begin() + static_cast<std::ptrdiff_t>(n)));
  const double nodes = static_cast<double>(prefixes.size());
  const double frames = std::max<std::int64_t>(static_cast<std::int64_t>(last_frame) - first_frame + 1, 1);
  return nodes * frames + nodes;
}

double scoring_rate() {
  std::lock_guard lock(g_rate_mutex);
  return g_rate;
}

void record_scoring_rate(std::int64_t work_units, double elapsed_us) {
  if (work_units < 1) return;
  const double per_unit = elapsed_us / static_cast<double>(work_units);
  std::lock_guard lock(g_rate_mutex);
  g_rate = g_rate == kStartRate ? per_unit : 0.5 * per_unit + 0.5 * g_rate;
}

void reset_scoring_rate() {
  std::lock_guard lock(g_rate_mutex);
  g_rate = kStartRate;
}

bool scoring_order(std::span<const CheckSite> sites, const std::map<std::uint64_t, std::size_t>& ranks, std::size_t a, std::size_t b) {
  const int ca = kind_class(sites[a].kind), cb = kind_class(sites[b].kind);
  if (ca != cb) return ca < cb;
  const auto rank_of = [&](const CheckSite& s) {
    const auto it = ranks.find(s.key);
    return it == ranks.end() ? SIZE_MAX : it->second;
  };
  const std::size_t ra = rank_of(sites[a]), rb = rank_of(sites[b]);
  if (ra != rb) return ra < rb;
  return a < b;
}

std::optional<Replacement> decide_replacement(const CheckSite& site) {
  if (!site.scored) return std::nullopt;
  struct Group {
    std::string_view text;
    std::size_t index;
    float value;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < site.candidate_scores.size() && i < site.candidates.size(); ++i) {
    const ScorePair& p = site.candidate_scores[i];
    if (!std::isfinite(p.acoustic)) continue;
    const float value = p.value();
    auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.text == site.candidates[i].text; });
    if (it == groups.end()) groups.push_back({site.candidates[i].text, i, value});
    else if (value > it->value) {
      it->index = i;
      it->value = value;
    }
  }
  if (groups.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t g = 1; g < groups.size(); ++g)
    if (groups[g].value > groups[best].value) best = g;
  float second = -std::numeric_limits<float>::infinity();
  for (std::size_t g = 0; g < groups.size(); ++g)
    if (g != best) second = std::max(second, groups[g].value);
  const float base = site.heard_score.value();
  const float top = groups[best].value;
  if (!(top >= base - kReachBelowHeard)) return std::nullopt;
  if (std::isfinite(second) && !(top > second && top - second >= kClearLead)) return std::nullopt;
  if (groups[best].text == site.span_text) return std::nullopt;
  return Replacement{groups[best].index, top - base};
}

NameCheckOutcome name_check_run(std::unique_ptr<HookCapture> capture, std::span<const stitcher::DecodedWord> words, double budget_ms) {
  const auto t0 = Clock::now();
  NameCheckOutcome outcome;
  outcome.suspicious_words = capture->unknown_words.size() + capture->part_matches.size() + capture->join_matches.size();
  CheckSites built = build_check_sites(*capture, words);
  if (built.sites.empty()) return outcome;
  std::vector<CheckSite>& sites = built.sites;
  const std::map<std::uint64_t, std::size_t> ranks(built.ranks.begin(), built.ranks.end());
  std::vector<std::size_t> order(sites.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scoring_order(sites, ranks, a, b); });
  const Scorer& scorer = *capture->snapshot;
  const auto run_pass = [&](std::vector<Batch>& batches, bool keep_over_budget) {
    double accepted = 0;
    std::vector<Batch> taken;
    for (Batch& b : batches) {
      const double predicted = estimate_scoring_cost(sites[b.site].frame_lo, sites[b.site].frame_hi, b.sequences) * scoring_rate() / 1000.0;
      if (accepted + ms_since(t0) + predicted > budget_ms) {
        outcome.cut_short = true;
        if (!keep_over_budget) break;
        b.sequences.clear();
      }
      accepted += predicted;
      taken.push_back(std::move(b));
    }
    batches = std::move(taken);
  };
  // First pass: the heard tokens and every candidate.
  std::vector<Batch> first;
  for (std::size_t s : order) {
    Batch b{s, {sequence(sites[s], sites[s].heard_tokens)}};
    for (const auto& cand : sites[s].candidates) b.sequences.push_back(sequence(sites[s], cand.tokens));
    first.push_back(std::move(b));
  }
  run_pass(first, false);
  if (!first.empty()) {
    const ScoreResult r = score_groups(budget_ms - ms_since(t0), scorer, first, sites);
    if (r.status == ScoreStatus::Scored) {
      record_scoring_rate(static_cast<std::int64_t>(r.work), r.elapsed_us);
      for (std::size_t b = 0; b < first.size(); ++b) {
        CheckSite& site = sites[first[b].site];
        site.scored = true;
        site.heard_score = r.pairs[b].front();
        site.candidate_scores.assign(r.pairs[b].begin() + 1, r.pairs[b].end());
        site.alternative_scores.assign(site.candidates.size(), {false, ScorePair{}});
      }
    } else if (r.status == ScoreStatus::TimedOut) {
      outcome.cut_short = true;
    }
  }
  // Second pass: a two-word winner against the same name with the other word kept.
  std::vector<Batch> second;
  for (std::size_t s : order) {
    CheckSite& site = sites[s];
    if ((site.kind != SiteKind::WithPrevious && site.kind != SiteKind::WithNext) || !site.scored) continue;
    const auto win = decide_replacement(site);
    if (!win) continue;
    std::vector<std::int32_t> middle;
    const auto& tokens = site.candidates[win->index].tokens;
    if (site.kind == SiteKind::WithPrevious) {
      middle = site.neighbour_tokens;
      middle.insert(middle.end(), tokens.begin(), tokens.end());
    } else {
      middle = tokens;
      middle.insert(middle.end(), site.neighbour_tokens.begin(), site.neighbour_tokens.end());
    }
    second.push_back({s, {sequence(site, middle)}});
  }
  run_pass(second, true);
  std::vector<Batch> submitted;
  for (const Batch& b : second)
    if (!b.sequences.empty()) submitted.push_back(b);
  if (!submitted.empty()) {
    const ScoreResult r = score_groups(budget_ms - ms_since(t0), scorer, submitted, sites);
    if (r.status == ScoreStatus::Scored) {
      record_scoring_rate(static_cast<std::int64_t>(r.work), r.elapsed_us);
      for (std::size_t b = 0; b < submitted.size(); ++b) {
        CheckSite& site = sites[submitted[b].site];
        if (const auto win = decide_replacement(site)) site.alternative_scores[win->index] = {true, r.pairs[b].front()};
      }
    } else if (r.status == ScoreStatus::TimedOut) {
      outcome.cut_short = true;
    }
  }
  // Choice.
  std::set<std::uint64_t> rechecked;
  std::map<std::uint64_t, std::pair<std::size_t, Replacement>> best_per_key;
  for (std::size_t s = 0; s < sites.size(); ++s) {
    const CheckSite& site = sites[s];
    if (!site.scored) continue;
    rechecked.insert(site.key);
    const auto win = decide_replacement(site);
    if (!win) continue;
    if (site.kind == SiteKind::WholeName && !(win->margin > 0)) continue;
    if (site.kind == SiteKind::WithPrevious || site.kind == SiteKind::WithNext) {
      const auto& alt = site.alternative_scores[win->index];
      if (!alt.first || !(alt.second.value() < win->margin + site.heard_score.value())) continue;
    }
    const auto it = best_per_key.find(site.key);
    if (it == best_per_key.end() || win->margin > it->second.second.margin) best_per_key[site.key] = {s, *win};
  }
  outcome.rechecked_words = rechecked.size();
  std::vector<std::pair<std::size_t, Replacement>> kept;
  for (const auto& [key, v] : best_per_key) kept.push_back(v);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second.margin != b.second.margin) return a.second.margin > b.second.margin;
    return a.first < b.first;
  });
  std::vector<std::pair<std::size_t, std::size_t>> taken_words;
  for (const auto& [s, win] : kept) {
    const CheckSite& site = sites[s];
    const bool overlaps = std::any_of(taken_words.begin(), taken_words.end(), [&](const auto& r) {
      return site.first_word <= r.second && r.first <= site.last_word;
    });
    if (overlaps) continue;
    taken_words.emplace_back(site.first_word, site.last_word);
    NameDecision d;
    d.text = site.candidates[win.index].text;
    for (std::size_t i = site.first_word; i <= site.last_word; ++i) d.heard_words.push_back(capture->words[i].core);
    d.first_word = site.first_word;
    d.last_word = site.last_word;
    d.margin = win.margin;
    outcome.decisions.push_back(std::move(d));
  }
  std::stable_sort(outcome.decisions.begin(), outcome.decisions.end(),
                   [](const NameDecision& a, const NameDecision& b) { return a.first_word < b.first_word; });
  outcome.elapsed_ms = ms_since(t0);
  return outcome;
}

}  // namespace vireth::name_check
