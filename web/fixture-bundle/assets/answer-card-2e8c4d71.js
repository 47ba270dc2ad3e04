export function answerCard(where) {
  return "answer card (" + where + ")";
}
