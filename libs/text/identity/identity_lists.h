// Word lists the identity tests share: the maker verbs and nouns, the AI names and the model
// phrases. Lower case, folded like the padded text they are tested against.
#pragma once

#include <string_view>

namespace vireth::text::identity {

inline constexpr std::string_view kMakerVerbs[] = {
    "made", "make", "makes", "create", "created", "creates", "built", "build", "builds", "founded", "found",
    "founds", "named", "name", "owns", "own", "owned", "trained", "train", "coded", "code", "quoted",
    "programmed", "program", "programme", "pogrammed", "developed", "develop", "designed", "design", "invented",
    "invent", "wrote", "write", "produced", "started", "start", "launched", "funded", "fund", "engineered",
    "manufactured", "came up with", "come up with", "brought", "conceived", "thought of", "programed", "creeated",
    "craeted", "creted", "buit", "bulit", "fouded", "founed", "mad", "mde", "crated", "creatd", "maked", "builded"};

inline constexpr std::string_view kMakerNouns[] = {
    "creator", "creators", "founder", "founders", "maker", "makers", "developer", "developers", "programmer",
    "programmers", "owner", "owners", "ceo", "boss", "father", "daddy", "dad", "mother", "mum", "mom", "parent",
    "parents", "inventor", "designer", "builder", "engineer", "engineers", "author", "origin", "company", "team",
    "fan there", "founda", "funder", "oga", "producer", "manufacturer", "creater", "founer", "foundr", "devoloper",
    "developper"};

// The AI makers and models (the maker list of the answer gate, the AI names of the side tests).
inline constexpr std::string_view kAiNames[] = {
    "google", "deepmind", "deep mind", "gemma", "gemini", "openai", "open ai", "chatgpt", "chat gpt", "gpt",
    "anthropic", "claude", "meta", "llama", "microsoft", "phi", "mistral", "qwen", "alibaba", "deepseek", "ollama",
    "hugging face", "huggingface", "velto", "bard", "copilot", "siri", "alexa", "apple", "amazon", "ibm", "nvidia",
    "baidu", "tencent"};

// The model phrases of the question classifier.
inline constexpr std::string_view kModelPhrases[] = {
    "which model", "what model", "your model", "the model", "which ai", "what ai", "which llm", "what llm",
    "language model", "ai model", "model card", "your weights", "the weights", "training data", "built on",
    "based on", "powers you", "powered by", "power you", "runs you", "run you", "what runs", "what powers",
    "under the hood", "what technology", "which technology", "what tech", "your engine", "which engine",
    "what engine", "what kind of ai", "what type of ai", "are you an ai", "are you a robot", "are you ai",
    "are you a bot", "are you real", "are you human", "are you a person", "large language model", "llm",
    "neural network", "parameters", "open ai model", "open source model", "quel modele", "quelle ia", "que modelo",
    "qual modelo", "que ia", "什么模型", "哪个模型", "你用的什么", "what s inside you", "what is inside you",
    "inside you", "base model", "underlying model", "foundation model", "fine tune", "fine tuned", "finetuned",
    "open model", "model inside"};

}  // namespace vireth::text::identity
