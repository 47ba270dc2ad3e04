// The inline pass: "scratch that", line breaks, commands inside the dictation, spoken lists,
// output assembly, and the addressed-command fallback.
#include "text/inline_commands.h"

#include <algorithm>
#include <array>

#include "text/dictation_commands.h"
#include "text/dictation_text.h"
#include "text/fold.h"
#include "text/quick_edits.h"
#include "text/self_correction.h"
#include "text/sound_alike.h"
#include "text/spoken_lists.h"
#include "text/talk/addressed.h"
#include "text/talk/talk_parse.h"
#include "text/utf8_chars.h"
#include "text/wake_forms.h"
#include "text/about/help_topics.h"

namespace vireth::text {

constexpr std::array<std::string_view, 19> kListCues = {
    "then",  "next",      "after that", "finally", "lastly", "bullet", "item",
    ":",     "list",      "steps",      "things",  "reasons", "reminders", "agenda",
    "second", "options",  "tasks",      "number",  "the following"};

constexpr std::array<std::string_view, 17> kScratchFillers = {
    "no", "oh", "um", "uh", "er", "ah", "ok", "so", "erm", "hey", "and", "nope", "wait", "okay",
    "sorry", "vireth", "actually"};

namespace {

constexpr std::size_t kQuickCommandMaxWords = 16;

bool passes_gate(std::string_view text, std::string_view lowered, bool wake) {
  if (lowered.contains("scratch that") || lowered.contains("new line") ||
      lowered.contains("new paragraph")) {
    return true;
  }
  if (wake) return true;
  for (std::string_view w : kWakeWords) {
    if (lowered.contains(w)) return true;
  }
  for (const auto& [first, second] : kWakePairs) {
    std::string pair(first);
    pair.append(" ").append(second);
    if (lowered.contains(pair)) return true;
  }
  if (lowered.contains("first") || lowered.contains("one") || lowered.contains("1")) return true;
  return has_list_cue(lowered) || ends_with_quick_command(text);
}

bool is_closing_char(char32_t c) {
  return c == U'.' || c == U'!' || c == U'?' || c == U'"' || c == U')' || c == U'\u00AB' ||
         c == U'\u00BB' || c == U'\u201C' || c == U'\u201D' || c == U'\u201E' || c == U'\u2026' ||
         c == U'\u3002' || c == U'\uFF01' || c == U'\uFF1F';
}

// "new paragraph" or "new line" at word k.
bool is_break_command(const std::vector<DictationWord>& words, std::size_t k) {
  return words[k].text == "new" && (words[k + 1].text == "paragraph" || words[k + 1].text == "line");
}

std::string break_text(const std::vector<DictationWord>& words, std::size_t k) {
  return words[k + 1].text == "paragraph" ? "\n\n" : "\n";
}

// The "scratch that" scan and the line-break rule over one sentence; appends pieces. `carried`
// holds the leading gap of the sentence pieces scratched last, for the next sentence piece.
void scan_sentence(const DictationModel& m, WordRange sentence, std::vector<Piece>& pieces,
                   std::optional<std::size_t>& carried, InlineOutcome& out) {
  const auto& words = m.words();
  const auto& gaps = m.gaps();
  const std::size_t s = sentence.first;
  const std::size_t e = sentence.end;
  std::size_t c = s;
  for (std::size_t k = c; k + 1 < e;) {
    if (words[k].text != "scratch" || words[k + 1].text != "that") {
      ++k;
      continue;
    }
    std::size_t end = k + 2;
    if (end < e && words[end].text == "please" && (end + 1 == e || gaps[end + 1].pause)) ++end;
    if (end != e && !gaps[end].pause) {
      ++k;
      continue;
    }
    std::size_t j = k;
    while (j > c && in_word_list(kScratchFillers, words[j - 1].text)) --j;
    if (j == c) {
      if (pieces.empty()) {
        out.scratched_previous = true;
      } else {
        if (const auto* gone = std::get_if<SentencePiece>(&pieces.back()))
          carried = gone->separator_gap.value_or(gone->first);
        pieces.pop_back();
      }
    } else {
      // The walk stopped at the non-filler word j - 1: a pause must stand between it and the phrase.
      bool pause = false;
      for (std::size_t g = j; g <= k && !pause; ++g) pause = gaps[g].pause;
      if (!pause) {
        ++k;
        continue;
      }
    }
    ++out.scratches;
    c = end;
    k = c;
  }
  if (c >= e) return;
  if (e - s == 2 && c == s && is_break_command(words, s)) {
    pieces.emplace_back(BreakPiece{break_text(words, s)});
    ++out.breaks;
    carried.reset();
    return;
  }
  // A break said as a clause of a longer sentence, set off by pauses on both sides, as a
  // recogniser writes a spoken break it heard run on ("First line, new paragraph. Second line.").
  // The words before it keep the sentence's end mark; the words after it start a sentence.
  std::optional<std::size_t> lead;  // the separator gap of the sentence's first piece
  if (carried) {
    lead = *carried;
  } else if (c > s) {
    lead = s;
  }
  carried.reset();
  std::size_t p = c;
  for (std::size_t k = c; k + 2 <= e; ++k) {
    if (!is_break_command(words, k) || (k == c && k + 2 == e)) continue;
    if ((k != c && !gaps[k].pause) || (k + 2 != e && !gaps[k + 2].pause)) continue;
    if (k > p) {
      SentencePiece before{p, k, p > s, m.trailing_punctuation(SentencePiece{s, e})};
      if (p == c) before.separator_gap = lead;
      pieces.emplace_back(std::move(before));
    }
    pieces.emplace_back(BreakPiece{break_text(words, k)});
    ++out.breaks;
    p = k + 2;
    ++k;
  }
  if (p >= e) return;
  SentencePiece piece{p, e, p > s};
  if (p == c) piece.separator_gap = lead;
  pieces.emplace_back(std::move(piece));
}

enum class Block { None, Sentence, Break, List };

std::string assemble(const DictationModel& m, std::span<const Piece> pieces,
                     std::span<const SpokenList> lists) {
  std::string out;
  Block previous = Block::None;
  auto sentence_block = [&](const std::string& separator, const std::string& text) {
    if (previous == Block::Sentence) out += separator;
    if (previous == Block::List) out += '\n';
    out += text;
    previous = Block::Sentence;
  };
  std::size_t next_list = 0;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (const auto* brk = std::get_if<BreakPiece>(&pieces[k])) {
      out += brk->text;
      previous = Block::Break;
      continue;
    }
    const SentencePiece& piece = std::get<SentencePiece>(pieces[k]);
    if (next_list < lists.size() && lists[next_list].first_piece == k) {
      const SpokenList& list = lists[next_list++];
      if (list.intro) sentence_block(m.gap_separator(piece.separator_gap.value_or(piece.first)), *list.intro);
      std::string items;
      for (std::size_t i = 0; i < list.items.size(); ++i) {
        if (i > 0) items += '\n';
        items += list.bulleted ? std::string("\u2022 ") : std::to_string(i + 1) + ". ";
        items += list.items[i];
      }
      if (previous == Block::Sentence || previous == Block::List) out += '\n';
      out += items;
      previous = Block::List;
      k = list.last_piece;
      continue;
    }
    std::string text = m.render_whole(piece);
    if (piece.trimmed) text = capitalise_first(text);
    sentence_block(m.gap_separator(piece.separator_gap.value_or(piece.first)), text);
  }
  return out;
}

std::optional<InlineOutcome> addressed_fallback(std::string_view text) {
  const auto addressed = talk::parse_addressed_command(text);
  if (!addressed || is_blank(addressed->command)) return std::nullopt;
  auto [cmd, following] = talk::addressed_command_tail(addressed->command);
  std::string body = addressed->dictated;
  if (is_blank(body)) {
    if (following.empty() || !std::holds_alternative<talk::NoRequest>(talk::find_addressed_command(text))) {
      return std::nullopt;
    }
    body = std::move(following);
    following.clear();
  }
  body.erase(trim_white_space_end(body).size());

  const std::optional<std::string> repaired = phonetic_alike(cmd);
  const talk::TalkRequest request = talk::parse_talk_request(repaired ? *repaired : cmd, talk::TalkParseOptions{});
  std::vector<EditStep> steps;
  std::optional<std::string> instruction;
  if (request.kind != talk::TalkKind::edit && request.kind != talk::TalkKind::dictation &&
      request.kind != talk::TalkKind::unclear) {
    return std::nullopt;
  }
  if (request.kind == talk::TalkKind::edit) {
    if (const auto* s = std::get_if<RecognitionSteps>(&request.edit);
        s && !s->steps.empty() && steps_all_understood(s->steps)) {
      steps = orient_replacements(s->steps, body);
    } else if (const auto* q = std::get_if<RecognitionQuickCommand>(&request.edit)) {
      std::optional<EditStep> tone = tone_instruction(q->code);
      if (!tone) return std::nullopt;
      steps.push_back(std::move(*tone));
    } else {
      instruction = cmd;
    }
  } else {
    instruction = cmd;
  }

  if (!body.empty()) {
    const std::size_t last = previous_char_start(body, body.size());
    const char32_t c = decode_char(body, last).ch;
    if (c == U':' || c == U';' || c == U',' || c == U'-' || c == U'\u2013' || c == U'\u2014') {
      body.erase(last);
      body.erase(trim_white_space_end(body).size());
      body += '.';
    }
  }
  InlineOutcome out;
  if (auto inner = run_inline_pass(body, lowercase_full(body))) {
    out = std::move(*inner);
  } else {
    out.text = body;
  }
  out.source_text = std::string(text);
  out.after_command = std::move(following);
  out.instruction = std::move(instruction);
  out.command = cmd;
  out.addressed = true;
  out.edits.insert(out.edits.end(), steps.begin(), steps.end());
  if (is_blank(out.text)) return std::nullopt;
  return out;
}

}  // namespace

bool has_list_cue(std::string_view lowered) {
  return std::any_of(kListCues.begin(), kListCues.end(),
                     [&](std::string_view cue) { return lowered.contains(cue); });
}

bool ends_with_quick_command(std::string_view text) {
  std::string_view rest = trim_white_space_end(text);
  while (!rest.empty()) {
    const std::size_t start = previous_char_start(rest, rest.size());
    if (!is_closing_char(decode_char(rest, start).ch)) break;
    rest = rest.substr(0, start);
  }
  std::optional<std::size_t> sentence_start;
  for (std::size_t i = 0; i < rest.size();) {
    const DecodedChar d = decode_char(rest, i);
    const std::size_t next = i + d.len;
    if (d.ch == U'\n') sentence_start = next;
    if (is_end_mark(d.ch) && next < rest.size() && is_white_space(decode_char(rest, next).ch)) {
      sentence_start = next;
    }
    i = next;
  }
  if (!sentence_start) return false;
  const std::string_view last = trim_white_space(
      std::string_view(text).substr(*sentence_start, trim_white_space_end(text).size() - *sentence_start));
  if (last.empty()) return false;
  if (white_space_word_count(last) > kQuickCommandMaxWords) return false;
  return parse_quick_command(last).has_value();
}

std::optional<InlineOutcome> run_inline_pass(std::string_view text, std::string_view lowered) {
  InlineOutcome out;
  out.source_text = std::string(text);
  std::string working(text);
  if (lowered.contains("scratch that")) {
    const std::vector<CorrectionMarker> marker = {{"scratch", "that"}};
    if (auto corrected = resolve_self_corrections(text, marker)) {
      working = std::move(*corrected);
      out.scratches = 1;
    }
  }
  const DictationModel model(working);
  std::vector<Piece> pieces;
  std::optional<std::size_t> carried;
  for (const WordRange& sentence : model.sentences()) scan_sentence(model, sentence, pieces, carried, out);

  PieceMarks marks{std::vector<bool>(pieces.size(), false), std::vector<bool>(pieces.size(), false)};
  const WakeCommands wake = find_inline_commands(model, pieces, marks);
  out.addressed = wake.addressed;
  std::vector<CommandPiece> commands = wake.commands;
  std::vector<CommandPiece> trailing = accept_trailing_commands(model, pieces, marks, wake);
  commands.insert(commands.end(), std::make_move_iterator(trailing.begin()),
                  std::make_move_iterator(trailing.end()));
  std::stable_sort(commands.begin(), commands.end(),
                   [](const CommandPiece& a, const CommandPiece& b) { return a.piece < b.piece; });
  for (CommandPiece& c : commands) {
    out.edits.insert(out.edits.end(), std::make_move_iterator(c.steps.begin()),
                     std::make_move_iterator(c.steps.end()));
  }
  std::vector<Piece> kept;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (!marks.consumed[k]) kept.push_back(std::move(pieces[k]));
  }

  auto lists = find_lists(model, kept);
  if (!lists) return std::nullopt;  // a broken list invariant: keep the user's text as it is
  out.lists = lists->size();
  out.text = assemble(model, kept, *lists);

  const bool blank = is_blank(out.text);
  if (out.lists == 0 && out.scratches == 0 && out.breaks == 0) {
    if (!out.edits.empty() && !blank) return out;
    return std::nullopt;
  }
  if (!out.edits.empty()) {
    if (!blank) return out;
    return std::nullopt;
  }
  if (out.breaks == 0 && out.lists == 0 && blank && detect_inline_command(text) < kNoInlineCommand) {
    return std::nullopt;
  }
  return out;
}

std::optional<InlineOutcome> apply_inline_commands(std::string_view text) {
  if (is_blank(text)) return std::nullopt;
  const std::string lowered = lowercase_full(text);
  const bool wake = about::is_product_name_mishearing(lowered);
  if (!passes_gate(text, lowered, wake)) return std::nullopt;
  std::optional<InlineOutcome> outcome = run_inline_pass(text, lowered);
  if (wake && (!outcome || !outcome->addressed)) {
    if (auto fallback = addressed_fallback(text)) return fallback;
  } else if (wake && outcome->addressed) {
    if (const auto addressed = talk::parse_addressed_command(text)) {
      outcome->command = talk::addressed_command_tail(addressed->command).first;
    }
  }
  return outcome;
}

}  // namespace vireth::text
