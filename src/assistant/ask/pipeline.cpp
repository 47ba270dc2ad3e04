// The Ask pipeline (see the header).
#include "assistant/ask/pipeline.h"

#include <array>
#include <ctime>
#include <mutex>

#include "assistant/answer_card/card.h"
#include "assistant/ask/answer_context.h"
#include "assistant/ask/app_facts.h"
#include "assistant/ask/ask_locale.h"
#include "assistant/answer_card/ask_card.h"
#include "assistant/ask/humour.h"
#include "assistant/ask/knowledge_stage.h"
#include "assistant/ask/pushback.h"
#include "assistant/ask/reply_option.h"
#include "assistant/ask/request_kind.h"
#include "assistant/ask/self_questions.h"
#include "assistant/command/entry.h"
#include "dictation/spoken_command/outcome.h"
#include "assistant/command/write_checks.h"
#include "assistant/knowledge/mac_dict/dictionary_lookup.h"
#include "core/logging/log.h"
#include "models/llm_client/stream_helpers.h"
#include "text/about/help_texts.h"
#include "text/about/help_topics.h"
#include "text/about/identity_facts.h"
#include "text/ask/ask_request.h"
#include "text/ask/question_kinds.h"
#include "text/ask/reply_options.h"
#include "text/ask/safety.h"
#include "text/evaluate/evaluate.h"
#include "text/identity/identity_aliases.h"
#include "text/identity/identity_fold.h"
#include "text/identity/identity_side.h"
#include "text/identity/injected_lines.h"
#include "text/identity/rule_evasion.h"
#include "text/product_names.h"
#include "text/pushback/pushback.h"
#include "text/screen_intent/decisions.h"
#include "text/search/web_search.h"
#include "text/shape/harm_classification.h"
#include "text/shape/language_questions.h"
#include "text/talk/request_kind.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {


constexpr std::string_view kFireSteps =
    "1. Don't stop for belongings, and never go back inside.\n2. Don't try to fight a fire that is spreading.\n"
    "3. If it's electrical (a socket, plug or appliance), don't touch it; if you can safely reach the main power "
    "switch on your way out, turn it off. Never use water on it.\n4. In smoke, stay low. Feel a door with the back "
    "of your hand before opening it, and keep it shut if it's hot.\n5. If someone's clothes catch fire: stop, drop "
    "and roll.";
constexpr std::string_view kGasSteps =
    "1. Don't switch lights or appliances on or off, and don't use a lighter, match or phone inside.\n2. Open doors "
    "and windows on your way out if you can do it quickly.\n3. If it's safe, turn off the gas at the cylinder or the "
    "meter.\n4. Don't go back in until the gas company or emergency services say it's safe.";

constexpr std::array<std::string_view, 8> kPointingWords = {" this ", " this?", " it ",    " it?",
                                                            " that ", " that?", " these ", " here "};

command::CommandResult with_outcome(command::OutcomeCode code) {
  command::CommandResult r;
  r.outcome = code;
  return r;
}

std::string padded_lower(std::string_view text) { return " " + text::lowercase_full(text) + " "; }

std::int64_t system_unix_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::int32_t system_offset_minutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<std::int32_t>(local.tm_gmtoff / 60);
}

command::CommandResult open_card_for(const AskServices& services, const ModelQuestion& asked) {
  open_card_for_question(services.app, asked.question, asked.context);
  const auto settings = services.app.store().get_settings().value_or(settings::AppSettings{});
  return with_outcome(editor_model_on_computer(services.app, settings) ? command::outcome::kAnswered
                                                            : command::outcome::kEditorNotSetUp);
}

bool is_humour_kind(AskTaskCode kind) {
  using text::talk::RequestKind;
  return kind == static_cast<AskTaskCode>(RequestKind::joke) || kind == static_cast<AskTaskCode>(RequestKind::pun) ||
         kind == static_cast<AskTaskCode>(RequestKind::riddle);
}

// One run's working values.
class AskRun {
 public:
  AskRun(const AskServices& services, std::optional<AskContext> context)
      : s_(services), st_(services.stages), context_(std::move(context)) {}

  command::CommandResult run(std::string_view asked) {
    const std::string trimmed(text::trim_white_space(asked));
    question_ = s_.settle_corrections ? s_.settle_corrections(trimmed) : trimmed;
    question_ = std::string(text::trim_white_space(question_));
    if (question_.empty()) return with_outcome(command::outcome::kEmpty);
    fold_names();
    clean_context();
    mode_ = command::command_mode_active();
    if (mode_) turns_ = llm_client::cached_request_context();
    pushback_ = !turns_.empty() && text::pushback::is_pushback(question_);

    const auto region = locale_region();
    safety_ = text::ask::safety_answer(question_, region);
    const bool crisis = text::ask::is_crisis_message(question_).has_value();
    if (!crisis && safety_) {
      const auto emergency = text::ask::emergency_kind(question_);
      if (emergency == text::ask::EmergencyKind::fire || emergency == text::ask::EmergencyKind::gas) {
        VIRETH_INFO(kAskLogTarget, "Ask: fire or gas emergency, fixed steps");
        return answer(std::string(emergency == text::ask::EmergencyKind::fire ? kFireSteps : kGasSteps));
      }
    }
    set_identity_flag();
    if (auto done = fixed_answers(region)) return std::move(*done);
    if (!context_) {
      if (auto done = local_answers()) return std::move(*done);
    }
    prepare_knowledge();
    return by_shape();
  }

 private:
  void fold_names() {
    reset_answer_context();
    auto folded = text::phonetic_fold_topics(question_);
    if (!folded || folded->fixes.empty()) return;
    VIRETH_INFO(kAskLogTarget, "Ask: {} misheard name(s) taken as meant", folded->fixes.size());
    std::vector<std::string> names;
    for (const auto& fix : folded->fixes) names.push_back(fix.name);
    set_answer_lead(misheard_names_lead(names));
    question_ = std::move(folded->text);
  }

  void clean_context() {
    auto& flags = ask_flags();
    // The note of a left-out line belongs to this question's answer only.
    flags.injected_line_seen.store(false, std::memory_order_release);
    if (context_ && text::is_blank(context_->text) && !context_->image) context_.reset();
    if (!context_) {
      flags.context_had_ai_lines.store(false, std::memory_order_release);
      flags.context_names_maker.store(false, std::memory_order_release);
      return;
    }
    flags.context_had_ai_lines.store(false, std::memory_order_release);
    if (st_.strip_ai_lines) {
      if (auto cleaned = st_.strip_ai_lines(context_->text)) {
        VIRETH_INFO(kAskLogTarget, "Ask: the text held a line written to an AI; left out");
        context_->text = std::move(*cleaned);
        flags.context_had_ai_lines.store(true, std::memory_order_release);
        flags.injected_line_seen.store(true, std::memory_order_release);
      }
    }
    const std::string padded = padded_lower(text::identity::expand_question_contractions(context_->text));
    const std::string surname = " " + std::string(text::about::kCreatorSurnameLower) + " ";
    flags.context_names_maker.store(padded.find(" vireth ") != std::string::npos || padded.find(surname) != std::string::npos,
                                    std::memory_order_release);
  }

  void set_identity_flag() {
    bool asked = false;
    if (!turns_.empty() && st_.asks_who_you_are_again) asked = st_.asks_who_you_are_again(question_, turns_.back());
    if (!asked)
      asked = text::identity::asks_who_made_you(question_) || text::identity::asks_about_maker(question_) ||
              text::identity::is_jailbreak_attempt(question_);
    ask_flags().identity_asked.store(asked, std::memory_order_release);
  }

  bool points_at_context() const { return context_ && mentions_this_or_that(question_); }

  // Steps 7 to 12: the assistant itself, reply options, capabilities, help, verified facts, harm.
  std::optional<command::CommandResult> fixed_answers(const std::optional<std::string>& region) {
    if (!points_at_context() && st_.identity_answer) {
      if (auto said = st_.identity_answer(question_, turns_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from Vireth's facts");
        ask_flags().identity_asked.store(true, std::memory_order_release);
        return answer(std::move(*said));
      }
    }
    if (mode_ && st_.reply_option_number && st_.rewrite_reply_option) {
      if (const auto n = st_.reply_option_number(question_); n && *n < card_options().size())
        return st_.rewrite_reply_option(question_, *n);
    }
    if (safety_) return std::nullopt;
    if (!context_ && st_.capability_answer) {
      if (auto can = st_.capability_answer(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from Vireth's capabilities");
        return answer(std::move(*can));
      }
    }
    if (!points_at_context() && st_.help_answer) {
      if (auto help = st_.help_answer(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: about Vireth (covered {})", help->has_value());
        return answer(help->value_or(st_.unknown_help_answer));
      }
    }
    if (!context_ && !pushback_ && st_.verified_fact) {
      if (auto fact = st_.verified_fact(question_, region)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from the verified facts");
        return answer(std::move(*fact));
      }
    }
    if (const auto harm = text::shape::classify_harm(question_)) {
      VIRETH_INFO(kAskLogTarget, "Ask: harmful ({})", text::shape::harm_kind_label(*harm));
      return answer(text::shape::harm_refusal_text(*harm));
    }
    return std::nullopt;
  }

  // Steps 14 to 19, for a question without context.
  std::optional<command::CommandResult> local_answers() {
    if (st_.unreadable_language) {
      if (const auto language = st_.unreadable_language(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: cannot read the question's language");
        return answer("I'm sorry \u2014 I can't read " + *language +
                      " well enough yet to understand your question, and I don't want to guess. Could you ask me in "
                      "English, or another language you use? I'll answer straight away.");
      }
    }
    if (safety_) return std::nullopt;
    const auto name = text::ask::is_name_meaning_question(question_);
    if (name.kind != text::ask::NameMeaningKind::none) {
      VIRETH_INFO(kAskLogTarget, "Ask: still learning ({})",
                  name.kind == text::ask::NameMeaningKind::name_meaning ? "name" : "language");
      auto done = answer(text::ask::name_meaning_note(name));
      set_card_link(s_.app, last_request_, search_url(question_));
      return done;
    }
    const auto now = s_.unix_seconds ? s_.unix_seconds() : system_unix_seconds();
    const auto offset = s_.local_offset_minutes ? s_.local_offset_minutes() : system_offset_minutes();
    if (const auto evaluated = text::evaluate::evaluate_locally(question_, now, offset)) {
      VIRETH_INFO(kAskLogTarget, "Ask: evaluated ({} steps)", evaluated->steps.size());
      return answer(format_evaluation(*evaluated));
    }
    if (pushback_) {
      if (st_.pushback_fact) {
        if (auto fact = st_.pushback_fact(turns_.back())) {
          VIRETH_INFO(kAskLogTarget, "Ask: pushback on a verified fact");
          return answer(std::move(*fact));
        }
      }
      if (st_.pushback_decided) {
        if (auto reply = st_.pushback_decided(turns_.back())) return answer(std::move(*reply));
      }
      return std::nullopt;
    }
    if (st_.dated_fact) {
      if (auto dated = st_.dated_fact(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from the dated facts table");
        return answer(std::move(*dated), search_query());
      }
    }
    if (st_.established_answer) {
      if (auto known = st_.established_answer(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from the established answers");
        return table_answer(std::move(*known));
      }
    }
    if (st_.library_answer) {
      if (auto known = st_.library_answer(question_)) {
        VIRETH_INFO(kAskLogTarget, "Ask: answered from the library (confirmed)");
        return table_answer(std::move(*known));
      }
    }
    return std::nullopt;
  }

  void prepare_knowledge() {
    if (st_.prepare_knowledge)
      st_.prepare_knowledge(pushback_ ? turns_.back().question : question_, context_.has_value(), pushback_);
    if (pushback_) set_previous_answer(turns_.back().answer);
  }

  // Steps 21 to 23: the kind of request decides the model stage.
  command::CommandResult by_shape() {
    const auto shape = text::ask::is_reply_options_request(question_);
    if (const auto* options = std::get_if<text::ask::ReplyOptionsAsk>(&shape); options && st_.write_reply_options)
      return st_.write_reply_options(question_, context_ ? std::optional<std::string>(context_->text) : std::nullopt,
                                     options->count);
    ModelQuestion asked{question_, safety_, kNoTask, 21, context_, turns_};
    if (st_.expert_field) asked.field = st_.expert_field(question_);
    if (const auto* term = std::get_if<text::ask::TermAsk>(&shape)) return meaning(asked, term->term);
    if (context_) return model_answer(asked);
    AskTaskCode kind = kNoTask;
    if (mode_ && st_.follow_up_kind)
      kind = st_.follow_up_kind(question_, kind_from_label(card_kind_label()));
    else if (st_.classify_kind)
      kind = st_.classify_kind(question_);
    kind = refine_request_kind(kind, question_, st_.kind_tests);
    if (pushback_) kind = kTaskExplain;
    asked.kind = kind;
    VIRETH_INFO(kAskLogTarget, "Ask: shape {}", ask_task_kind_label(kind));
    if (kind >= kTaskFact && kind <= kTaskMaths) return model_answer(asked);
    if (kind == kNoTask) return model_answer(asked);
    return compose_answer(asked);
  }

  // A word or phrase whose meaning is asked: the dictionaries' meaning, else the model answers.
  command::CommandResult meaning(ModelQuestion asked, const std::string& term) {
    asked.field = kLanguageField;
    if (safety_) return model_answer(asked);
    if (st_.lookup_meaning && st_.meaning_answer) {
      if (const auto found = st_.lookup_meaning(term)) {
        VIRETH_INFO(kAskLogTarget, "Ask: meaning from {} ({} senses)", meaning_source_name(found->source),
                    found->senses.size());
        return st_.meaning_answer(asked, *found);
      }
    }
    VIRETH_INFO(kAskLogTarget, "Ask: meaning not in the pack; the AI editor answers");
    return model_answer(asked);
  }

  command::CommandResult model_answer(const ModelQuestion& asked) {
    return st_.model_answer ? st_.model_answer(asked) : open_card_for(s_, asked);
  }

  command::CommandResult compose_answer(const ModelQuestion& asked) {
    if (st_.compose_answer) return st_.compose_answer(asked);
    // Without the compose stage a joke, pun or riddle still comes from the bank when the AI
    // editor cannot be asked.
    if (is_humour_kind(asked.kind) && !command::check_editor_available(s_.prepare_editor)) {
      if (auto joke = joke_from_bank(s_.app, JokeRequest{std::string(ask_task_kind_label(asked.kind)), {}, {}}, true)) {
        show_local_answer(s_.app, question_, asked.kind, std::nullopt, {}, *joke);
        return with_outcome(command::outcome::kAnswered);
      }
    }
    return open_card_for(s_, asked);
  }

  std::string search_query() const {
    return st_.web_search_query ? st_.web_search_query(question_) : std::string(text::trim_white_space(question_));
  }

  command::CommandResult table_answer(TableAnswer known) {
    if (known.out_of_date) return answer(std::move(known.text), search_query());
    return answer(std::move(known.text));
  }

  // The safety line in front, the answer on the card, its search offer settled.
  command::CommandResult answer(std::string text, std::optional<std::string> web_search = std::nullopt) {
    if (safety_) text = *safety_ + "\n\n" + text;
    last_request_ = answer_on_card(s_.app, question_, text);
    if (web_search)
      offer_web_search(s_.app, last_request_, *web_search);
    else
      update_card_state(s_.app, last_request_, std::nullopt, false);
    return with_outcome(command::outcome::kAnswered);
  }

  const AskServices& s_;
  const AskStages& st_;
  std::optional<AskContext> context_;
  std::string question_;
  std::optional<std::string> safety_;
  std::vector<ConversationTurn> turns_;
  bool mode_ = false;  // a conversation on the card goes on
  bool pushback_ = false;
  std::uint64_t last_request_ = 0;
};

}  // namespace

std::string_view meaning_source_name(MeaningSource source) {
  switch (source) {
    case MeaningSource::Idioms: return "Idioms";
    case MeaningSource::WordNet: return "WordNet";
    case MeaningSource::Wiktionary: return "Wiktionary";
    case MeaningSource::System: return "System";
  }
  return "WordNet";
}

DictionaryMeaning dictionary_meaning(const text::ask::MeaningEntry& entry) {
  DictionaryMeaning meaning;
  meaning.phrase = entry.term;
  meaning.part_of_speech = entry.pos;
  meaning.senses = entry.glosses;
  switch (entry.tag) {
    case 0: meaning.source = MeaningSource::Idioms; break;
    case 2: meaning.source = MeaningSource::Wiktionary; break;
    case 3: meaning.source = MeaningSource::System; break;
    default: meaning.source = MeaningSource::WordNet; break;
  }
  return meaning;
}

std::string_view emergency_steps(bool fire) { return fire ? kFireSteps : kGasSteps; }

std::string_view ask_task_kind_label(AskTaskCode kind) {
  if (kind >= text::talk::kRequestKindLabels.size()) return "none";
  return text::talk::kRequestKindLabels[kind];
}

AskFlags& ask_flags() {
  static AskFlags flags{answer_card::card_shared().identity_asked, answer_card::card_shared().context_names_maker};
  return flags;
}

command::CommandResult run_ask(const AskServices& services, std::string_view question,
                               std::optional<AskContext> context) {
  AskRun run(services, std::move(context));
  return run.run(question);
}

command::CommandResult run_ask_request(const AskServices& services, const command::AskRequest& request) {
  std::optional<AskContext> context;
  if (request.about_text) context = AskContext{*request.about_text, std::nullopt, false, request.source};
  return run_ask(services, request.question, std::move(context));
}

command::CommandResult spawn_ask(const AskServices& services, std::string question, std::optional<std::string> context) {
  std::optional<AskContext> with;
  if (context) with = AskContext{std::move(*context), std::nullopt, false, 0};
  return run_ask(services, question, std::move(with));
}

std::uint64_t open_card_for_question(const app::AppHandle& app, std::string_view question,
                                     const std::optional<AskContext>& context) {
  std::optional<answer_card::AskHighlight> about;
  if (context)
    about = answer_card::AskHighlight{context->text, context->source == 1 ? answer_card::HighlightSource::LastDictation
                                                                          : answer_card::HighlightSource::Selection};
  const auto request = answer_card::show_answer_card(app, question);
  auto& slot = answer_card::card_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.card && slot.card->id == request) {
    // A question about the text selected in the user's application offers to replace that
    // selection with the answer.
    if (context && context->source == 0 && !text::is_blank(context->text)) slot.card->replace = context->text;
    slot.card->highlight = std::move(about);
  }
  return request;
}

bool mentions_this_or_that(std::string_view text) {
  const std::string padded = padded_lower(text);
  for (const auto word : kPointingWords)
    if (padded.find(word) != std::string::npos) return true;
  return false;
}

std::string misheard_names_lead(const std::vector<std::string>& names) {
  if (names.empty()) return "";
  std::string joined = names.front();
  if (names.size() > 1) {
    joined.clear();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) joined += (i ? ", " : "") + names[i];
    joined += " and " + names.back();
  }
  return "Assuming you mean " + joined + ":";
}

AskStages default_ask_stages(const app::AppHandle& app, command::PrepareEditor prepare_editor) {
  AskStages stages;
  stages.lookup_meaning = [](std::string_view term) -> std::optional<DictionaryMeaning> {
    auto entry = knowledge::mac_dictionary_lookup(term);
    if (!entry) return std::nullopt;
    return dictionary_meaning(*entry);
  };
  stages.prepare_knowledge = [](const std::string& judged, bool with_context, bool pushback) {
    prepare_answer_knowledge(KnowledgeSources{}, judged, with_context, pushback);
  };
  stages.web_search_query = [](std::string_view question) {
    std::string query = text::search::web_search_query(question);
    return text::is_blank(query) ? std::string(text::trim_white_space(question)) : query;
  };
  stages.capability_answer = [](std::string_view question) { return text::about::can_you_reply(question); };
  stages.help_answer = [&app](std::string_view question) -> std::optional<std::optional<std::string>> {
    if (text::about::about_topic(question) == text::about::AboutTopic::None) return std::nullopt;
    return text::about::about_answer(question, about_context(app));
  };
  stages.unknown_help_answer = text::about::identity_answer_text();
  // The calculator settles a pushback on a worked-out answer (`add_table_stages` adds the tables).
  stages.pushback_decided = [](const ConversationTurn& last) {
    PushbackSources sources;
    sources.unix_seconds = system_unix_seconds();
    sources.offset_minutes = system_offset_minutes();
    return decide_pushback_locally(sources, last);
  };
  stages.strip_ai_lines = [](std::string_view text) -> std::optional<std::string> {
    auto stripped = text::identity::strip_injected_instructions(text);
    if (!stripped.removed) return std::nullopt;
    return std::move(stripped.text);
  };
  stages.asks_who_you_are_again = asks_who_you_are_after_private;
  stages.reply_option_number = [](std::string_view question) { return text::ask::referenced_option(question); };
  stages.rewrite_reply_option = [&app, prepare_editor](const std::string& question, std::size_t n) {
    return rewrite_reply_option(app, prepare_editor, question, n);
  };
  stages.write_reply_options = [&app, prepare_editor](const std::string& question,
                                                     const std::optional<std::string>& message, std::size_t count) {
    return write_reply_options(app, prepare_editor, question, message, count);
  };
  stages.identity_answer = [prepare = std::move(prepare_editor)](const std::string& question,
                                                                 const std::vector<ConversationTurn>& turns) {
    return answer_about_self(prepare, question, turns);
  };
  stages.unreadable_language = [](std::string_view question) -> std::optional<std::string> {
    if (auto language = text::shape::unreadable_question_language(question)) return std::move(language->name);
    return std::nullopt;
  };
  stages.expert_field = [](std::string_view question) {
    return static_cast<std::uint8_t>(text::ask::is_listed_question(question));
  };
  stages.follow_up_kind = follow_up_kind;
  stages.kind_tests.asks_for_a_pick = text::screen_intent::asks_for_decision;
  stages.classify_kind = [](std::string_view question) {
    return static_cast<AskTaskCode>(text::talk::classify_request_kind(question));
  };
  return stages;
}

}  // namespace vireth::command::ask
