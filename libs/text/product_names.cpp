// The tables of known products with their heard forms, the words that show a product's field or
// a word's ordinary meaning, and the candidate search, acceptance and rewrite over them.
#include "text/product_names.h"

#include <algorithm>
#include <array>
#include <span>

#include "text/double_metaphone.h"
#include "text/char_classes.h"
#include "text/fold.h"
#include "text/phrase_lexicon.h"
#include "text/spelling_style.h"
#include "text/utf8_chars.h"

namespace vireth::text {

namespace {

using NameWords = std::span<const std::string_view>;

struct KnownName {
  std::string_view name;
  NameCategory category;
  NameWords heard;
};

constexpr std::string_view kClaudeCode[] = {"cloth code", "cloud code", "clawed code", "claud code",
                                            "clod code",  "clothe code", "close code", "clot code"};
constexpr std::string_view kCodex[] = {"codecs", "code x", "codex", "kodex", "coded x", "code ex"};
constexpr std::string_view kClaude[] = {"cloud", "clawed", "claud", "clod"};
constexpr std::string_view kChatGpt[] = {"chat gpt", "chad gpt", "chat gbt", "chat g p t",
                                         "chatgbt",  "chet gpt", "jack gpt"};
constexpr std::string_view kGemini[] = {"jeminy", "jemini", "gemany", "jim and i"};
constexpr std::string_view kCopilot[] = {"co pilot", "copy lot", "copilot"};
constexpr std::string_view kCursor[] = {"curser", "cursor"};
constexpr std::string_view kWindsurf[] = {"wind surf", "windsurf"};
constexpr std::string_view kPerplexity[] = {"perplexity", "perplex city"};
constexpr std::string_view kAnthropic[] = {"anthropic", "and tropic", "entropic", "anthropics"};
constexpr std::string_view kOpenAi[] = {"open ai", "open a i", "open eye"};
constexpr std::string_view kDeepSeek[] = {"deep seek", "deep sick", "deepsea"};
constexpr std::string_view kGrok[] = {"grok", "grock", "groc"};
constexpr std::string_view kMidjourney[] = {"mid journey", "midjourney"};
constexpr std::string_view kLlama[] = {"lama", "llama"};
constexpr std::string_view kMistral[] = {"mistral", "mistrel", "minstrel"};
constexpr std::string_view kPaystack[] = {"pay stack", "pastack", "paystack"};
constexpr std::string_view kFlutterwave[] = {"flutter wave", "flutterwave", "flatter wave"};
constexpr std::string_view kMoniepoint[] = {"money point", "moniepoint", "monie point"};
constexpr std::string_view kPalmPay[] = {"palm pay", "palmpay"};
constexpr std::string_view kOPay[] = {"o pay", "opay", "oh pay"};
constexpr std::string_view kWhatsApp[] = {"whats app", "what sap", "watts app", "whatsapp"};
constexpr std::string_view kTikTok[] = {"tick tock", "tik tok", "tic toc", "tiktok"};
constexpr std::string_view kInstagram[] = {"insta gram", "instagram"};

constexpr std::array<KnownName, 24> kKnownNames = {{
    {"Claude Code", NameCategory::AiTool, kClaudeCode},   {"Codex", NameCategory::AiTool, kCodex},
    {"Claude", NameCategory::AiTool, kClaude},            {"ChatGPT", NameCategory::AiTool, kChatGpt},
    {"Gemini", NameCategory::AiTool, kGemini},            {"Copilot", NameCategory::AiTool, kCopilot},
    {"Cursor", NameCategory::AiTool, kCursor},            {"Windsurf", NameCategory::AiTool, kWindsurf},
    {"Perplexity", NameCategory::AiTool, kPerplexity},    {"Anthropic", NameCategory::AiTool, kAnthropic},
    {"OpenAI", NameCategory::AiTool, kOpenAi},            {"DeepSeek", NameCategory::AiTool, kDeepSeek},
    {"Grok", NameCategory::AiTool, kGrok},                {"Midjourney", NameCategory::AiTool, kMidjourney},
    {"Llama", NameCategory::AiTool, kLlama},              {"Mistral", NameCategory::AiTool, kMistral},
    {"Paystack", NameCategory::Payments, kPaystack},      {"Flutterwave", NameCategory::Payments, kFlutterwave},
    {"Moniepoint", NameCategory::Payments, kMoniepoint},  {"PalmPay", NameCategory::Payments, kPalmPay},
    {"OPay", NameCategory::Payments, kOPay},              {"WhatsApp", NameCategory::SocialApp, kWhatsApp},
    {"TikTok", NameCategory::SocialApp, kTikTok},         {"Instagram", NameCategory::SocialApp, kInstagram},
}};
static_assert(kKnownNames.back().name == "Instagram");

constexpr std::array<std::string_view, 29> kAiToolTopics = {
    "ai", "a i", "coding agent", "coding agents", "agent", "agents", "chatbot", "chatbots",
    "assistant", "assistants", "llm", "llms", "language model", "language models", "openai",
    "anthropic", "prompt", "prompts", "coding tool", "coding tools", "vibe coding", "code editor",
    "ide", "programming assistant", "write code", "writes code", "coding", "developers", "generative"};
constexpr std::array<std::string_view, 12> kPaymentTopics = {
    "payment", "payments", "fintech", "transfer", "transfers", "send money",
    "bank app", "pos", "wallet", "merchant", "checkout", "gateway"};
constexpr std::array<std::string_view, 9> kSocialTopics = {
    "app", "apps", "social media", "followers", "message", "messages", "video", "videos", "post"};
static_assert(kAiToolTopics.back() == "generative" && kPaymentTopics.back() == "gateway" &&
              kSocialTopics.back() == "post");

NameWords topic_words(NameCategory c) {
  switch (c) {
    case NameCategory::AiTool: return kAiToolTopics;
    case NameCategory::Payments: return kPaymentTopics;
    case NameCategory::SocialApp: return kSocialTopics;
  }
  return {};
}

constexpr std::string_view kCloudContext[] = {"storage", "computing", "server", "servers", "aws",
                                              "azure",   "drive",     "icloud", "upload",  "backup",
                                              "rain",    "sky",       "weather", "nine"};
constexpr std::string_view kCloseContext[] = {"door", "shop", "open", "near", "friend", "eyes", "window"};
constexpr std::string_view kLlamaContext[] = {"animal", "wool", "peru", "farm", "dalai", "tibet"};
constexpr std::string_view kMinstrelContext[] = {"song", "singer", "medieval", "music"};
constexpr std::string_view kCodecContext[] = {
    "video", "audio", "mp4", "mp3", "h264", "h 264", "hevc", "av1", "aac", "compression", "compress",
    "stream", "streaming", "encode", "encoding", "decode", "decoding", "vlc", "ffmpeg", "media",
    "format", "formats", "file", "files", "netflix", "youtube", "camera", "bitrate", "container",
    "player", "install"};
constexpr std::string_view kClothContext[] = {"fabric", "wear",   "shirt", "dress", "wash",
                                              "sew",    "material", "cotton", "table", "tailor",
                                              "clean",  "dry",    "towel"};
constexpr std::string_view kCursorContext[] = {"mouse", "screen", "blinking", "arrow", "text"};

struct LiteralContext {
  std::string_view first_word;
  NameWords context;
};

constexpr std::array<LiteralContext, 11> kLiteralContexts = {{
    {"cloud", kCloudContext},   {"close", kCloseContext},   {"lama", kLlamaContext},
    {"llama", kLlamaContext},   {"minstrel", kMinstrelContext}, {"codec", kCodecContext},
    {"codecs", kCodecContext},  {"cloth", kClothContext},   {"clothe", kClothContext},
    {"cursor", kCursorContext}, {"curser", kCursorContext},
}};

// The fold of the search: matching fold, then apostrophes and hyphens as spaces.
std::string search_fold(std::string_view text) {
  std::string folded = fold_accents_and_quotes(text);
  std::replace(folded.begin(), folded.end(), '\'', ' ');
  std::replace(folded.begin(), folded.end(), '-', ' ');
  return folded;
}

// The primary key of a word, with "0" read as "T" and "X" as "S".
std::string word_sound_key(std::string_view word) {
  std::string key = double_metaphone(word).primary;
  std::replace(key.begin(), key.end(), '0', 'T');
  std::replace(key.begin(), key.end(), 'X', 'S');
  return key;
}

// The sound keys of the phrase's words joined.
std::string phrase_sound_key(std::string_view phrase) {
  std::string key;
  for (const std::string& word : split_at_spaces(phrase, false)) key += word_sound_key(word);
  return key;
}

struct Candidate {
  std::size_t start;
  std::size_t size;
  std::size_t entry;
  bool exact;
  std::string heard;
};

class Search {
 public:
  explicit Search(std::string_view text)
      : padded_(pad_with_blanks(search_fold(text))), words_(split_at_spaces(padded_, false)) {
    word_keys_.reserve(words_.size());
    for (const std::string& word : words_) word_keys_.push_back(word_sound_key(word));
  }

  bool contains(std::string_view w) const { return has_padded_phrase(padded_, w); }

  std::vector<Candidate> candidates() const {
    std::vector<Candidate> found;
    for (std::size_t e = 0; e < kKnownNames.size(); ++e) {
      const std::string name = lowercase_full(kKnownNames[e].name);
      if (contains(name)) continue;
      const std::string name_key = phrase_sound_key(name);
      const std::size_t n = split_at_spaces(name, false).size();
      std::vector<std::size_t> sizes = {n, n + 1};
      if (n >= 2) sizes.push_back(n - 1);
      for (std::size_t k : sizes) {
        if (k < 1 || k > words_.size()) continue;
        for (std::size_t i = 0; i + k <= words_.size(); ++i) {
          if (window_is(i, k, name)) continue;
          const auto& forms = kKnownNames[e].heard;
          const bool exact =
              std::any_of(forms.begin(), forms.end(), [&](std::string_view f) { return window_is(i, k, f); });
          bool candidate = exact;
          if (!exact && window_bytes(i, k) >= 4 && name_key.size() >= 3) {
            candidate = window_sounds_like(i, k, name_key) && sound_match_allowed(i, k, n);
          }
          if (!candidate || literal_meaning(words_[i])) continue;
          found.push_back({i, k, e, exact, join_words(std::span(words_).subspan(i, k))});
        }
      }
    }
    return found;
  }

  std::vector<Candidate> accepted(const std::vector<Candidate>& found) const {
    // Overlaps go to the candidate recorded first, except that a heard form of an entry beats a
    // mere sound match of the same entry: keys stop at four letters, so "flutter" sounds like
    // Flutterwave and would otherwise leave "Flutterwave wave".
    std::vector<const Candidate*> order;
    for (const Candidate& c : found) order.push_back(&c);
    std::stable_sort(order.begin(), order.end(), [](const Candidate* a, const Candidate* b) {
      return a->entry != b->entry ? a->entry < b->entry : (a->exact && !b->exact);
    });
    std::vector<Candidate> kept;
    for (const Candidate* pc : order) {
      const Candidate& c = *pc;
      const NameCategory category = kKnownNames[c.entry].category;
      bool context = false;
      for (std::size_t e = 0; e < kKnownNames.size() && !context; ++e) {
        context = e != c.entry && kKnownNames[e].category == category && contains(lowercase_full(kKnownNames[e].name));
      }
      for (const Candidate& other : found) {
        context = context || (other.entry != c.entry && kKnownNames[other.entry].category == category && other.exact);
      }
      const NameWords topics = topic_words(category);
      const bool topic = std::any_of(topics.begin(), topics.end(), [&](std::string_view w) { return contains(w); });
      if (!(context || (c.exact && topic))) continue;
      const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const Candidate& a) {
        return c.start < a.start + a.size && a.start < c.start + c.size;
      });
      if (!overlaps) kept.push_back(c);
    }
    return kept;
  }

 private:
  // A mere sound match stands only for as many words as the name has and never takes in a
  // common English word: keys stop at four letters, so "who needs" and "in this" would sound
  // like Windsurf and "could" like Claude.
  bool sound_match_allowed(std::size_t start, std::size_t size, std::size_t name_words) const {
    if (size != name_words) return false;
    return std::none_of(words_.begin() + static_cast<std::ptrdiff_t>(start),
                        words_.begin() + static_cast<std::ptrdiff_t>(start + size),
                        [](const std::string& w) { return is_common_english_word(w); });
  }

  // Whether the words [start, start + size), joined with single blanks, spell `phrase`.
  bool window_is(std::size_t start, std::size_t size, std::string_view phrase) const {
    for (std::size_t i = start; i < start + size; ++i) {
      const std::string& word = words_[i];
      // The first byte settles most comparisons without a call.
      if (phrase.empty() || phrase.front() != word.front() || !phrase.starts_with(word)) return false;
      phrase.remove_prefix(word.size());
      if (i + 1 < start + size) {
        if (!phrase.starts_with(' ')) return false;
        phrase.remove_prefix(1);
      }
    }
    return phrase.empty();
  }

  // The length in bytes of the words [start, start + size) joined with single blanks.
  std::size_t window_bytes(std::size_t start, std::size_t size) const {
    std::size_t bytes = size - 1;
    for (std::size_t i = start; i < start + size; ++i) bytes += words_[i].size();
    return bytes;
  }

  // Whether phrase_sound_key of the words [start, start + size) is `key`, from the keys made
  // once per word.
  bool window_sounds_like(std::size_t start, std::size_t size, std::string_view key) const {
    for (std::size_t i = start; i < start + size; ++i) {
      if (!key.starts_with(word_keys_[i])) return false;
      key.remove_prefix(word_keys_[i].size());
    }
    return key.empty();
  }

  bool literal_meaning(std::string_view first_word) const {
    for (const LiteralContext& l : kLiteralContexts) {
      if (l.first_word != first_word) continue;
      return std::any_of(l.context.begin(), l.context.end(), [&](std::string_view w) { return contains(w); });
    }
    return false;
  }

  std::string padded_;
  std::vector<std::string> words_;
  std::vector<std::string> word_keys_;  // word_sound_key of each word
};

// Writes the name in place of the first run of pieces that folds to the heard words.
bool rewrite(std::string& text, const std::string& heard, std::string_view name) {
  std::vector<std::string> pieces = split_at_spaces(text, true);
  const std::vector<std::string> wanted = split_at_spaces(heard, false);
  if (wanted.empty() || pieces.size() < wanted.size()) return false;
  for (std::size_t at = 0; at + wanted.size() <= pieces.size(); ++at) {
    bool match = true;
    for (std::size_t k = 0; k < wanted.size() && match; ++k)
      match = trim_white_space(search_fold(pieces[at + k])) == wanted[k];
    if (!match) continue;
    const std::string& last = pieces[at + wanted.size() - 1];
    std::size_t tail = last.size();
    while (tail > 0) {
      const std::size_t start = previous_char_start(last, tail);
      if (is_alphanumeric(decode_char(last, start).ch)) break;
      tail = start;
    }
    std::string replaced(name);
    replaced += last.substr(tail);
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(at),
                 pieces.begin() + static_cast<std::ptrdiff_t>(at + wanted.size()));
    pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), std::move(replaced));
    text = join_words(pieces);
    return true;
  }
  return false;
}

}  // namespace

std::optional<NameFolding> phonetic_fold_topics(std::string_view text) {
  const Search search(text);
  std::vector<Candidate> accepted = search.accepted(search.candidates());
  if (accepted.empty()) return std::nullopt;
  std::stable_sort(accepted.begin(), accepted.end(),
                   [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
  NameFolding result{std::string(text), {}};
  for (const Candidate& c : accepted) {
    const std::string_view name = kKnownNames[c.entry].name;
    // Only a name actually written in is recorded as a fix.
    if (rewrite(result.text, c.heard, name)) result.fixes.push_back({c.heard, std::string(name)});
  }
  if (result.fixes.empty()) return std::nullopt;
  return result;
}

}  // namespace vireth::text
