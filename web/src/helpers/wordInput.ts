// The text a user types as one dictionary word (Settings > Dictionary, the Fix panel): the
// characters that cannot be part of a word or that split a words file are dropped as they are typed.

/** The longest word a word field takes. */
export const WORD_INPUT_MAX = 40;

const NOT_IN_A_WORD = /[\r\n\t\u2028\u2029,;:()[\]{}<>"`\u201C\u201D]/g;

export function cleanWordInput(text: string): string {
  return text.replace(NOT_IN_A_WORD, "");
}

/** The words of a text, split at white space. */
export function wordsOf(text: string): string[] {
  return text.split(/\s+/u).filter(Boolean);
}
