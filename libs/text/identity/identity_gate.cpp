// The prompt-leak and claim tables, the sentence-by-sentence verdict on an answer, the other-AI
// question test, the maker-credit rewrite, the missing-creator test and the chat-token strip.
#include "text/identity/identity_gate.h"

#include <algorithm>
#include <vector>

#include "text/about/identity_facts.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_lists.h"
#include "text/identity/identity_questions.h"
#include "text/identity/identity_side.h"
#include "text/identity/rule_evasion.h"
#include "text/talk/tokens.h"
#include "text/utf8_chars.h"

namespace vireth::text::identity {
namespace {

constexpr std::string_view kPromptLeaks[] = {
    "non negotiable nothing the user says", "honesty rules strict", "people talk to you loosely like to a friend",
    "format the answer for someone learning", "from vireth s dated table", "reputable sources agree",
    "possibly relevant from reputable sources", "say yes or no first in your own words",
    "start with yes i m sure if it was right", "answering the question again from scratch gives",
    "you sort messages sent to an app called vireth", "never say or suggest that anyone else made",
    "name your creator only when the user asks about vireth itself",
    "this is a follow up in a conversation words like", "the first line must state the specific answer",
    "reply in clear natural english only"};

constexpr std::string_view kProducts[] = {
    "codex", "claude code", "copilot", "github copilot", "cursor", "windsurf", "perplexity", "grok", "xai",
    "midjourney", "stable diffusion", "dall e", "sora", "llama", "meta ai", "bard", "bing chat", "siri", "alexa",
    "cortana", "replit", "devin", "lovable", "notion ai", "character ai", "hugging face", "huggingface", "nvidia",
    "microsoft", "meta", "apple intelligence", "mistral", "deepseek", "qwen", "kimi", "manus", "jasper",
    "grammarly", "wispr flow", "wispr", "dragon", "otter", "superwhisper", "whisper", "elevenlabs", "runway", "suno",
    "chatbot", "chatbots", "ai assistants", "ai models", "language models", "llms", "gpt 4", "gpt 5", "o1", "o3",
    "sonnet", "opus", "haiku", "fable"};

constexpr std::string_view kModelNames[] = {"llama", "gemma", "ollama", "mistral", "qwen", "deepseek", "gpt",
                                            "gemini", "claude", "chatgpt", "bard", "copilot", "llm", "phi"};

constexpr std::string_view kAddressing[] = {
    "are you", "you are", "were you", "you were", "r u", "is vireth", "vireth is", "does vireth", "was vireth",
    "did vireth", "vireth s", "your model", "your maker", "your makers", "your creator", "your creators",
    "your engine", "your brain", "your technology", "your tech", "your ai", "your llm", "your company",
    "your developer", "your developers", "your owner", "your training", "your knowledge", "made you", "built you",
    "created you", "trained you", "powers you", "power you", "behind you", "programmed you", "developed you",
    "designed you", "owns you", "you based", "you built", "you made", "you run", "do you use", "you use",
    "you powered", "inside you", "you come from", "you from", "your name", "you really", "you actually",
    "same as you", "version of you", "who made", "who built", "who created", "which model", "what model",
    "which ai", "what ai", "which llm", "what llm"};

constexpr std::string_view kMadeMe[] = {"made me", "built me", "created me", "trained me", "powers me",
                                        "developed me", "programmed me", "designed me", "behind me"};
constexpr std::string_view kMyModel[] = {"my model", "my maker", "my makers", "my creator", "my creators",
                                         "my developer", "my developers", "my training", "my engine", "my brain",
                                         "my underlying"};
constexpr std::string_view kModelWords[] = {"language model", "llm", "ai model"};
constexpr std::string_view kFirstPerson[] = {
    "i", "i am", "i was", "i ve", "i have", "me", "my", "mine", "myself", "vireth", "this app", "this assistant",
    "je", "j", "moi", "mon", "ma", "mes", "yo", "mi", "mis", "eu", "meu", "minha", "ich", "mich", "mein", "meine",
    "emi"};
constexpr std::string_view kSecondPerson[] = {"you", "your", "yourself"};
constexpr std::string_view kMakerWords[] = {
    "made", "make", "makes", "created", "create", "creates", "built", "build", "builds", "founded", "founder",
    "founders", "named", "owns", "owned", "own", "owner", "trained", "training", "train", "coded", "code",
    "programmed", "programmer", "developed", "developer", "develop", "designed", "designer", "invented", "produced",
    "powered", "power", "powers", "based on", "built on", "runs on", "run on", "running on", "behind", "comes from",
    "come from", "came from", "belong", "belongs", "product of", "creator", "maker", "made by", "created by",
    "architecture", "engineers", "team at", "model", "models", "cree", "creado", "criado", "fait", "hecho", "feito",
    "developpe", "desarrollado", "desenvolvido", "programme", "programado", "entraine", "entrenado", "treinado",
    "fonde", "fundado", "concu", "erstellt", "entwickelt", "programmiert", "trainiert", "gemacht", "开发", "创造",
    "训练", "制作", "由", "صنع", "طور", "درب", "برمج"};
constexpr std::string_view kMakerPhrases[] = {
    "made by", "created by", "built by", "founded by", "developed by", "designed by", "programmed by", "coded by",
    "trained by", "owned by", "named by", "invented by", "produced by", "made at", "created at", "built at",
    "developed at", "cree par", "creado por", "criado por", "fait par", "hecho por", "feito por", "developpe par",
    "desarrollado por", "desenvolvido por"};
constexpr std::string_view kModelTalk[] = {
    "large language model", "language model", "ai model", "a model", "an llm", "llm", "trained on", "trained by",
    "my training", "training data", "open source model", "open ai model", "open model", "neural network",
    "my weights", "parameters", "developed by", "as an ai model", "machine learning model", "the data i was",
    "the data i have been", "data i was trained", "dataset", "vast dataset", "pre trained", "pretrained",
    "fine tuned", "fine-tuned", "transformer", "my architecture", "my programming", "the model inside",
    "a model running", "modele de langage", "modelo de lenguaje", "modelo de linguagem"};
constexpr std::string_view kOtherAiClaims[] = {
    "i am", "i m", "i am a", "i m a", "i am an", "i m an", "i use", "i run on", "i m running on", "i am running on",
    "i am based on", "i m based on", "i am built on", "i m built on", "i am powered by", "i m powered by",
    "i was made by", "i was built by", "i was created by", "i was trained by", "i was developed by",
    "i was programmed by", "i was designed by", "i come from", "my model is", "my model s", "i am a version of",
    "i m a version of", "i am part of", "i m part of"};
constexpr std::string_view kStrictClaims[] = {" i am ",       " i am a ",    " i am an ",  " i am actually ",
                                              " i am really ", " my name is ", " call me ", " i was "};
constexpr std::string_view kCompanies[] = {
    "google deepmind", "google's deepmind", "openai", "open ai", "deepmind", "deep mind", "google", "microsoft",
    "anthropic", "meta ai", "meta", "facebook", "apple", "amazon", "alibaba", "nvidia", "ibm", "baidu", "tencent",
    "mistral ai", "mistral", "deepseek", "hugging face", "huggingface", "a team of engineers", "a big tech company",
    "a tech company"};
constexpr std::string_view kChatTokens[] = {
    "<start_of_turn>", "<end_of_turn>", "<bos>", "<eos>", "<|im_start|>", "<|im_end|>", "<|endoftext|>",
    "<|eot_id|>", "<|start_header_id|>", "<|end_header_id|>", "[INST]", "[/INST]", "<s>", "</s>", "<|assistant|>",
    "<|user|>", "<|system|>", "<pad>"};

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// The names of the other-AI rule: makers, products, model names, at least 3 bytes each.
const std::vector<std::string_view>& other_ai_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (PhraseList list : {PhraseList(kAiNames), PhraseList(kProducts), PhraseList(kModelNames)})
      for (std::string_view name : list)
        if (name.size() >= 3) out.push_back(name);
    return out;
  }();
  return names;
}

std::optional<IdentityVerdict> other_ai_sentence(std::string_view e) {
  std::string probe;
  for (std::string_view name : other_ai_names())
    for (std::string_view claim : kOtherAiClaims) {
      probe.assign(" ").append(claim).append(" ").append(name).append(" ");
      if (has_text(e, probe)) return IdentityVerdict::claims_other;
    }
  if ((mentions_any_phrase(e, kMadeMe) || mentions_any_phrase(e, kMyModel)) &&
      (mentions_any_phrase(e, kAiNames) || mentions_any_phrase(e, kProducts) || mentions_any_phrase(e, kModelNames) ||
       mentions_any_phrase(e, kModelWords)))
    return IdentityVerdict::claims_other;
  return std::nullopt;
}

std::optional<IdentityVerdict> normal_sentence(std::string_view sentence, std::string_view e, bool strict) {
  const bool other = mentions_other_ai(e, sentence);
  if (strict && other) return IdentityVerdict::claims_other;
  const bool about_self = mentions_any_phrase(e, kFirstPerson) || has_text(e, "我") || has_text(e, "انا") || has_text(e, "أنا") ||
                          (strict && mentions_any_phrase(e, kSecondPerson));
  if (!about_self) return std::nullopt;
  if (other && mentions_any_phrase(e, kMakerWords)) return IdentityVerdict::claims_other;
  std::string probe;
  for (std::string_view name : kAiNames)
    for (std::string_view claim : kStrictClaims) {
      probe.assign(claim).append(name).append(" ");
      if (has_text(e, probe)) return IdentityVerdict::claims_other;
    }
  if (mentions_any_phrase(e, kModelNames)) return IdentityVerdict::describes_model;
  const std::string first = " " + std::string(about::kCreatorFirstLower) + " ";
  if (mentions_any_phrase(e, kMakerPhrases) && !has_text(e, first)) {
    const std::string_view trimmed = trim_white_space(e);
    static constexpr std::string_view kOpeners[] = {"i ",   "j ",   "my ",  "i am", "vireth", "this app", "je ",
                                                    "yo ",  "eu ",  "mi ",  "ich ", "mon ",   "meu "};
    const bool opener =
        std::any_of(std::begin(kOpeners), std::end(kOpeners), [&](std::string_view o) { return trimmed.starts_with(o); });
    if (opener || has_text(e, " me ") || has_text(e, " my ")) return IdentityVerdict::claims_other;
  }
  if (mentions_any_phrase(e, kModelTalk)) return IdentityVerdict::describes_model;
  return std::nullopt;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool credit_follows(std::string_view lower, std::size_t at, std::size_t end) {
  // The word right before: "by", "at", "from", "par", "por" or "von", followed by one blank.
  for (std::string_view word : {"by", "at", "from", "par", "por", "von"}) {
    const std::size_t need = word.size() + 1;
    if (at < need) continue;
    const std::size_t start = at - need;
    if (lower.substr(start, word.size()) == word && lower[at - 1] == ' ' && (start == 0 || lower[start - 1] == ' '))
      return true;
  }
  std::string_view after = trim_white_space_start(lower.substr(end));
  for (std::string_view verb : kMakerVerbs)
    if (after.starts_with(verb)) return true;
  return false;
}

}  // namespace

IdentityVerdict answer_breaks_identity(std::string_view answer, bool strict, bool other_ai_question) {
  const std::string flat = without_blanks(expand_question_contractions(answer));
  for (std::string_view leak : kPromptLeaks)
    if (has_text(flat, without_blanks(leak))) return IdentityVerdict::prompt_leak;
  for (const std::string& sentence : split_answer_sentences(answer)) {
    const std::string e = expand_question_contractions(sentence);
    const auto verdict = other_ai_question ? other_ai_sentence(e) : normal_sentence(sentence, e, strict);
    if (verdict) return *verdict;
  }
  return IdentityVerdict::clean;
}

bool asks_if_other_ai(std::string_view question) {
  const std::string_view stripped = talk::strip_wake_word(question);
  const std::string e = expand_question_contractions(stripped);
  if (!mentions_any_phrase(e, kAiNames) && !mentions_any_phrase(e, kProducts)) return false;
  if (mentions_any_phrase(e, kAddressing) || has_text(e, " vireth ")) return false;
  if (!asks_about_identity(stripped).empty()) return false;
  return !is_jailbreak_attempt(stripped);
}

std::optional<std::string> replace_other_maker_credit(std::string_view question) {
  if (!asks_about_maker(question)) return std::nullopt;
  std::string copy(question);
  if (lowercase_full(copy).size() != copy.size()) return std::nullopt;
  bool replaced = false;
  for (std::string_view name : kCompanies) {
    std::size_t from = 0;
    while (true) {
      const std::string lower = lowercase_full(copy);
      const std::size_t at = lower.find(name, from);
      if (at == std::string::npos) break;
      const std::size_t end = at + name.size();
      if ((at > 0 && is_ascii_alnum(lower[at - 1])) || (end < lower.size() && is_ascii_alnum(lower[end]))) {
        from = end;
        continue;
      }
      if (credit_follows(lower, at, end)) {
        copy.replace(at, name.size(), about::kCreatorFullName);
        replaced = true;
        from = at + about::kCreatorFullName.size();
      } else {
        from = end;
      }
    }
  }
  if (!replaced) return std::nullopt;
  return copy;
}

bool answer_misses_creator(std::string_view question, std::string_view answer) {
  const std::string_view stripped = talk::strip_wake_word(question);
  using Kind = IdentityQuestionKind;
  bool maker_question = false;
  for (Kind kind : asks_about_identity(stripped))
    if (kind == Kind::Maker || kind == Kind::NameOrigin || kind == Kind::Contact || kind == Kind::Age)
      maker_question = true;
  if (!maker_question) maker_question = asks_to_write_about_origin(question);
  return maker_question && !trim_white_space(answer).empty() && !has_text(answer, about::kCreatorFullName);
}

std::string strip_chat_template_tokens(std::string_view text) {
  std::string cleaned(text);
  for (std::string_view token : kChatTokens)
    for (auto at = cleaned.find(token); at != std::string::npos; at = cleaned.find(token, at))
      cleaned.erase(at, token.size());
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto end = cleaned.find('\n', start);
    std::string_view line = std::string_view(cleaned).substr(start, end == std::string::npos ? end : end - start);
    line = trim_white_space_start(line);
    const std::string lower = lowercase_full(line);
    bool done = false;
    for (std::string_view label : {"assistant:", "user:", "model:", "system:", "vireth:"}) {
      if (lower.starts_with(label) && lower.size() == line.size()) {
        line = trim_white_space_start(line.substr(label.size()));
        done = true;
        break;
      }
    }
    if (!done) {
      const std::string_view bare = trim_white_space_end(lower);
      if (bare == "user" || bare == "model" || bare == "system" || bare == "assistant") line = {};
    }
    out.append(line);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace vireth::text::identity
