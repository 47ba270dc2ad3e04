// The probe functions of the edit-command matcher, the addressed-command parse, the talk-request
// parse, the pushback rules, the subject lines and the selection requests.
#include <array>
#include <optional>
#include <string>

#include "text/pushback/pushback.h"
#include "text/screen_intent/selection.h"
#include "assistant_text/subject/subject_check.h"
#include "assistant_text/subject/subject_lines.h"
#include "text/talk/addressed.h"
#include "text/talk/earlier_context.h"
#include "text/talk/edit_matcher.h"
#include "text/talk/fixed_phrasings.h"
#include "text/talk/quick_edit.h"
#include "text/talk/request_tests.h"
#include "text/talk/talk_parse.h"
#include "text/talk/word_helpers.h"
#include "assistant_text/probe/text_probe.h"

namespace vireth::text::probe {
namespace {

constexpr std::array<std::string_view, 9> kTalkKindNames = {
    "edit", "write", "ask", "small_talk", "dictation", "unclear", "read_aloud", "show_last_answer", "stop_speaking"};

std::string step_label(const EditStep& step) {
  if (const auto* i = std::get_if<InstructionStep>(&step)) return i->label;
  if (const auto* f = std::get_if<FormatStep>(&step)) {
    return std::string(f->remove ? "unformat " : "format ") + std::to_string(static_cast<int>(f->style));
  }
  if (const auto* t = std::get_if<TransformStep>(&step)) return "transform " + std::to_string(static_cast<int>(t->kind));
  return "text edit " + std::to_string(static_cast<int>(edit_step_code(step)));
}

nlohmann::json edit_json(const EditRecognition& edit) {
  if (const auto* q = std::get_if<RecognitionQuickCommand>(&edit)) return nlohmann::json{{"quick", q->code}};
  if (const auto* s = std::get_if<RecognitionSteps>(&edit)) {
    nlohmann::json steps = nlohmann::json::array();
    for (const EditStep& step : s->steps) steps.push_back(step_label(step));
    return nlohmann::json{{"steps", steps}};
  }
  return nullptr;
}

nlohmann::json verdict_json(const talk::TalkRequest& r) {
  nlohmann::json out{{"kind", kTalkKindNames[static_cast<std::size_t>(r.kind)]}};
  switch (r.kind) {
    case talk::TalkKind::edit: out["edit"] = edit_json(r.edit); break;
    case talk::TalkKind::write: case talk::TalkKind::ask: out["text"] = r.text; break;
    case talk::TalkKind::small_talk: out["small_talk"] = talk::small_talk_kind_name(r.small_talk); break;
    case talk::TalkKind::unclear: out["phrasing"] = r.phrasing ? nlohmann::json(*r.phrasing) : nlohmann::json(nullptr); break;
    default: break;
  }
  return out;
}

nlohmann::json text_or_null(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(nullptr); }

constexpr std::array<ProbeOption, 2> kMatchOptions = {{
    {"conversational", OptionKind::Flag, "a conversation is going on"},
    {"sound-alike", OptionKind::Flag, "allow the sound-alike retry"},
}};
constexpr std::array<ProbeOption, 3> kParseOptions = {{
    {"conversational", OptionKind::Flag, "a conversation is going on"},
    {"prefer-answers", OptionKind::Flag, "verdicts that cannot stand become questions"},
    {"check-write-request", OptionKind::Flag, "a write verdict stands for a message request"},
}};
constexpr std::array<ProbeOption, 2> kSubjectCheckOptions = {{
    {"request", OptionKind::Text, "the spoken request"},
    {"known", OptionKind::Text, "a further text whose details the subject may repeat"},
}};
constexpr std::array<ProbeOption, 3> kSubjectCleanOptions = {{
    {"request", OptionKind::Text, "the spoken request"},
    {"english", OptionKind::Flag, "the e-mail is in English"},
    {"american", OptionKind::Flag, "American spelling"},
}};
constexpr std::array<ProbeOption, 1> kNamesOption = {{
    {"name", OptionKind::Text, "a name the user said (again for more)"},
}};
constexpr std::array<ProbeOption, 1> kPhraseOption = {{
    {"phrase", OptionKind::Text, "a phrase to match (again for more)"},
}};
constexpr std::array<ProbeOption, 1> kCheckedAgainOption = {{
    {"checked-again", OptionKind::Flag, "the answer stood after a second look"},
}};

constexpr ProbeFunction kTalk2Probes[] = {
    {"match_edit_command", "a spoken request", kMatchOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return verdict_json(talk::match_edit_command(t, a.flag("conversational"), a.flag("sound-alike")));
     }},
    {"parse_talk_request", "a spoken request", kParseOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       talk::TalkParseOptions o;
       o.conversational = a.flag("conversational");
       o.prefer_answers = a.flag("prefer-answers");
       o.check_write_request = a.flag("check-write-request");
       return verdict_json(talk::parse_talk_request(t, o));
     }},
    {"nearest_known_edit_phrase", "a spoken request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return text_or_null(talk::nearest_known_edit_phrase(t)); }},
    {"nearest_fixed_phrasing", "a spoken request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return text_or_null(talk::nearest_fixed_phrasing(t)); }},
    {"formatting_request", "a spoken request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return text_or_null(talk::formatting_request(talk::talk_words(t)));
     }},
    {"parse_addressed_command", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto a = talk::parse_addressed_command(t);
       if (!a) return nlohmann::json(nullptr);
       return nlohmann::json{{"dictated", a->dictated}, {"command", a->command}};
     }},
    {"find_addressed_command", "an utterance", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const talk::AddressedSplit split = talk::find_addressed_command(t);
       if (const auto* w = std::get_if<talk::WholeRequest>(&split)) {
         return nlohmann::json{{"kind", "whole_request"}, {"request", w->request}};
       }
       if (const auto* d = std::get_if<talk::DictatedThenRequest>(&split)) {
         return nlohmann::json{{"kind", "dictated_then_request"}, {"dictated", d->dictated}, {"request", d->request}};
       }
       return nlohmann::json{{"kind", "no_request"}};
     }},
    {"addressed_command_tail", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto [command, following] = talk::addressed_command_tail(t);
       return nlohmann::json{{"command", command}, {"following", following}};
     }},
    {"looks_like_edit_command", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::looks_like_edit_command(t); }},
    {"is_labelled_question", "a request", kMatchOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return talk::is_labelled_question(t, a.flag("conversational"));
     }},
    {"parse_quick_edit", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const auto q = talk::parse_quick_edit(t);
       return q ? edit_json(*q) : nlohmann::json(nullptr);
     }},
    {"quick_edit_words", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::quick_edit_words(t); }},
    {"is_creation_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::is_creation_request(talk::talk_words(t)); }},
    {"is_information_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return talk::is_information_request(talk::talk_words(t), t);
     }},
    {"is_task_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       return talk::is_task_request(t, talk::talk_words(t), false);
     }},
    {"complaint_edit", "a complaint", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const EditCommand entry = talk::complaint_edit(talk::talk_words(t));
       if (entry == EditCommand::None) return nlohmann::json(nullptr);
       return std::string(edit_command_info(entry).instruction);
     }},
    {"asks_for_alternatives", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::asks_for_alternatives(talk::talk_words(t)); }},
    {"refers_to_earlier_context", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return talk::refers_to_earlier_context(t); }},
    {"is_pushback", "a reply to an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return pushback::is_pushback(t); }},
    {"answer_verdict", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       static constexpr std::string_view kVerdicts[] = {"negative", "positive", "none"};
       return kVerdicts[static_cast<std::size_t>(pushback::answer_verdict(t))];
     }},
    {"strip_stance_phrase", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return pushback::strip_stance_phrase(t); }},
    {"pushback_reply_opener", "an answer's body", kCheckedAgainOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       return pushback::pushback_reply_opener(a.flag("checked-again"), t);
     }},
    {"answer_digits", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return pushback::answer_digits(t); }},
    {"strip_markdown_marks", "an answer", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return pushback::strip_markdown_marks(t); }},
    {"refers_to_selection", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::refers_to_selection(t); }},
    {"is_summary_request", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return screen_intent::is_summary_request(t); }},
    {"dictated_subject", "a spoken request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return text_or_null(subject::dictated_subject(t)); }},
    {"split_draft_subject", "a draft", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult {
       const subject::DraftSplit split = subject::split_draft_subject(t);
       return nlohmann::json{{"subject", text_or_null(split.subject)}, {"body", split.body}};
     }},
    {"mentions_email", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return subject::mentions_email(t); }},
    {"subject_time_words", "a request", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return subject::subject_time_words(t); }},
    {"subject_tokens", "a text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return subject::subject_tokens(t); }},
    {"subject_from_words", "a subject", kNamesOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::vector<std::string> names = a.texts("name");
       subject::SubjectWords words = subject::subject_from_words(names, t);
       nlohmann::json out = nlohmann::json::array();
       while (auto w = words.next()) out.push_back(*w);
       return out;
     }},
    {"check_subject_line", "a subject", kSubjectCheckOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const auto faults = subject::check_subject_line(t, a.text("request").value_or(""), a.text("known").value_or(""));
       nlohmann::json codes = nlohmann::json::array();
       for (const subject::SubjectFault f : faults) codes.push_back(subject::subject_fault_name(f));
       nlohmann::json reasons = nlohmann::json::array();
       subject::SubjectFaultTexts texts = subject::subject_fault_text(faults);
       while (auto r = texts.next()) reasons.push_back(*r);
       return nlohmann::json{{"faults", codes}, {"reasons", reasons}};
     }},
    {"clean_subject_line", "a subject", kSubjectCleanOptions,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::string request = a.text("request").value_or("");
       const subject::SubjectContext context{request, a.flag("english"),
                                             a.flag("american") ? subject::SpellingStyle::american
                                                                : subject::SpellingStyle::british};
       return subject::clean_subject_line(context, t);
     }},
    {"subject_field_label", "a field label", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return subject::subject_field_label(t); }},
    {"greeting_name", "a written text", {},
     [](std::string_view t, const ProbeArgs&) -> ProbeResult { return text_or_null(subject::greeting_name(t)); }},
    {"phrase_words_match", "a text", kPhraseOption,
     [](std::string_view t, const ProbeArgs& a) -> ProbeResult {
       const std::vector<std::string> given = a.texts("phrase");
       const std::vector<std::string_view> phrases(given.begin(), given.end());
       return subject::phrase_words_match(phrases, t);
     }},
};

}  // namespace

std::span<const ProbeFunction> talk2_probes() { return kTalk2Probes; }

}  // namespace vireth::text::probe
