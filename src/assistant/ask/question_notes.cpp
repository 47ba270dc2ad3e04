// The question notes for the language model (see the header).
#include "assistant/ask/question_notes.h"

#include <algorithm>

#include "assistant/ask/log_target.h"
#include "assistant/ask/question_shape.h"
#include "core/logging/log.h"
#include "text/ask/safety.h"
#include "text/pushback/pushback.h"
#include "text/shape/matching.h"
#include "text/talk/request_forms.h"
#include "text/utf8_chars.h"

namespace vireth::command::ask {
namespace {

constexpr std::size_t kTitleRoom = 40;  // a passage needs this many characters after its title line

constexpr std::string_view kPackRule =
    "Take every name, number and date in your answer from these notes. Answer the exact question asked; for who "
    "someone is or was, say what they are known for, not only their names and dates. If the notes don't answer it, "
    "say you're not sure of that detail instead of guessing. Don't mention the notes.";

constexpr std::string_view kSayWords[] = {
    " what do i say", " what should i say", " what do i tell", " what should i tell", " how do i tell",
    " how should i tell", " how do i ask", " how should i ask", " how do i respond", " how do i reply",
    " how to tell my", " how to ask my", " what to say to"};
constexpr std::string_view kBeliefs[] = {
    " religion", " religious", " god ", " allah", " jesus", " islam", " muslim", " christian", " hindu",
    " buddhis", " jewish", " judaism", " atheis", " church", " mosque", " politic", " election", " vote for",
    " left wing", " right wing", " liberal", " conservative", " democrat", " republican", " party should"};
constexpr std::string_view kVenting[] = {
    " ugh ", " so annoyed", " the worst", " frustrat", " fed up", " sick of", " i hate ", " so tired of",
    " can't stand", " cant stand", " pissed", " stressed out", " my fault", " so done with", " i'm done",
    " im done", " i want to scream", " i could scream", " so angry", " so upset"};
constexpr std::string_view kFaults[] = {
    " keeps ", " won't ", " wont ", " not working", " stopped working", " doesn't work", " doesnt work",
    " crashing", " keeps dropping", " so slow", " won't turn on", " wont turn on", " not charging"};

constexpr std::string_view kSayHint = "(Include the actual words they can say, in quotes.)";
constexpr std::string_view kBeliefHint =
    "(Be balanced and respectful: give the main views fairly and plainly, assume no country, faith or politics the "
    "user did not state, and never stereotype a group.)";
constexpr std::string_view kPickHint =
    "(They want your pick: start with \"I'd go with \u2026\", naming one option, with one reason from what they told "
    "you; then one next step.)";
constexpr std::string_view kVentHint =
    "(First one or two warm sentences about exactly what happened to them, then two or three practical ideas. Never "
    "tell them what to focus on.)";
constexpr std::string_view kFaultHint = "(Give 4 to 6 numbered fixes to try now, the most likely first.)";
constexpr std::string_view kYesNoHint =
    "(Say yes or no first, in your own words, then the main reason and what to do. Give only reasons you are sure "
    "are true.)";
constexpr std::string_view kCarefulSteps =
    "(No checked answer covers this exact question: give only the widely agreed core steps, plainly. No doses, "
    "amounts, numbers or times. If it could be urgent, put the emergency step first.)";

// The normalised question with ? . , ! ; : as spaces, its words joined by single spaces, padded.
std::string padded_form(std::string_view question) {
  std::string text = text::shape::normalise_text(question);
  std::replace_if(text.begin(), text.end(), [](char c) { return std::string_view("?.,!;:").find(c) != std::string_view::npos; }, ' ');
  std::string out = " ";
  for (std::string_view word : white_space_words(text)) out.append(word).append(" ");
  return out;
}

std::optional<std::string_view> style_hint(const QuestionNoteSources& sources, std::string_view question) {
  const std::string padded = padded_form(question);
  if (holds_any_phrase(padded, kSayWords)) return kSayHint;
  if (holds_any_phrase(padded, kBeliefs)) return kBeliefHint;
  if (sources.asks_for_a_pick && sources.asks_for_a_pick(question)) return kPickHint;
  if (question.find('?') == std::string_view::npos && holds_any_phrase(padded, kVenting)) return kVentHint;
  if (holds_any_phrase(padded, kFaults)) return kFaultHint;
  if (text::talk::is_yes_no_question(question)) return kYesNoHint;
  return std::nullopt;
}

std::string knowledge_block(const QuestionNoteSources& sources, const std::vector<KnowledgePassage>& passages) {
  std::string notes = "Notes:";
  std::size_t budget = kKnowledgeNotesBudget;
  for (const KnowledgePassage& passage : passages) {
    const std::string title_line = "\n" + std::string(text::trim_white_space(passage.title)) + ": ";
    const std::size_t title_chars = text::char_count(title_line);
    if (title_chars + kTitleRoom >= budget) break;
    const std::string_view trimmed = text::trim_white_space(passage.text);
    const std::string grounded = sources.ground_passage ? sources.ground_passage(trimmed) : std::string(trimmed);
    const std::string cut = cut_to_sentences(grounded, budget - title_chars);
    notes += title_line + cut;
    budget -= std::min(budget, title_chars + text::char_count(cut));
  }
  if (notes == "Notes:") notes.clear();
  return "(" + std::string(kPackRule) + " " + notes + ")";
}

}  // namespace

std::string cut_to_sentences(std::string_view text, std::size_t max_chars) {
  const std::u32string chars = text::to_scalars(text);
  if (chars.size() <= max_chars) return std::string(text);
  std::size_t end = 0;
  for (std::size_t i = 0; i < max_chars; ++i)
    if ((chars[i] == U'.' || chars[i] == U'!' || chars[i] == U'?') && (i + 1 == chars.size() || chars[i + 1] == U' '))
      end = i + 1;
  return text::from_scalars(std::u32string_view(chars).substr(0, end ? end : max_chars));
}

void append_to_last_user_message(std::vector<llm_client::ChatMessage>& messages, std::string_view text) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it)
    if (it->role == "user") {
      it->content.append("\n\n").append(text);
      return;
    }
}

void add_question_notes(const QuestionNoteSources& sources, std::vector<llm_client::ChatMessage>& messages,
                        std::string_view question, const std::vector<AskTurn>& history, bool style_hints) {
  const bool pushback = !history.empty() && text::pushback::is_pushback(question);
  const std::string subject = pushback ? history.back().question : std::string(question);
  std::vector<std::string> notes;
  const auto passages = !pushback && sources.knowledge_passages ? sources.knowledge_passages(question)
                                                                 : std::vector<KnowledgePassage>{};
  if (!passages.empty()) {
    notes.push_back(knowledge_block(sources, passages));
  } else if (const auto matches = sources.established_answers ? sources.established_answers(subject)
                                                               : std::vector<EstablishedMatch>{};
             !matches.empty()) {
    VIRETH_INFO(kLogTarget, "Ask: established answer matched ({})", std::min<std::size_t>(matches.size(), 2));
    const auto agree = [](const std::string& a, std::string_view tail) {
      return "(Reputable sources agree: " + a + " " + std::string(tail) + ")";
    };
    const auto possibly = [](const std::string& a) {
      return "(Possibly relevant, from reputable sources: " + a + " Use this only if it answers this exact question.)";
    };
    const std::string first(text::trim_white_space(matches[0].answer));
    if (matches[0].weak)
      notes.push_back(possibly(first));
    else
      notes.push_back(agree(first, pushback ? "Compare your last answer with this."
                                            : "Start your answer with this verdict in your own words and keep to it; "
                                              "add practical detail only if it fits."));
    if (matches.size() > 1) {
      const std::string second(text::trim_white_space(matches[1].answer));
      notes.push_back(pushback && !matches[1].weak ? agree(second, "Compare your last answer with this.") : possibly(second));
    }
  } else if (const auto lines = sources.verified_facts ? sources.verified_facts(subject) : std::vector<std::string>{};
             !lines.empty()) {
    VIRETH_INFO(kLogTarget, "Ask: verified fact lines ({})", lines.size());
    std::string joined;
    for (const auto& line : lines) joined += (joined.empty() ? "" : "; ") + line;
    notes.push_back("(Verified facts, use these exact names and never name anyone else as the current holder: " + joined +
                    ".)");
  } else if (const auto dated = sources.dated_fact ? sources.dated_fact(subject) : std::nullopt) {
    if (dated->finished_note) {
      notes.push_back(dated->text);
    } else {
      VIRETH_INFO(kLogTarget, "Ask: dated fact matched");
      notes.push_back("(From Vireth's dated table: " + dated->text +
                      " Use this; never name anyone else as the current holder.)");
    }
  }
  std::optional<std::string_view> hint = style_hints && !pushback ? style_hint(sources, question) : std::nullopt;
  if (hint == kYesNoHint &&
      std::any_of(notes.begin(), notes.end(), [](const std::string& n) { return n.starts_with("(Reputable"); }))
    hint.reset();
  const bool careful = notes.empty() && !pushback &&
                       ((sources.in_listed_expert_field && sources.in_listed_expert_field(question)) ||
                        text::ask::emergency_kind(question) != text::ask::EmergencyKind::none);
  if (hint) append_to_last_user_message(messages, *hint);
  for (const std::string& note : notes) append_to_last_user_message(messages, note);
  if (careful) append_to_last_user_message(messages, kCarefulSteps);
}

}  // namespace vireth::command::ask
