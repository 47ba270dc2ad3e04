// The sentence that confirms learned words: "Got it — Vireth will write a, b, and c from now on.",
// each word bold in the caller's style, the list joined as the UI language joins one.
import type { CSSProperties, ReactNode } from "react";
import { useTranslation } from "react-i18next";

const MARKER = "\u0001";

function wordList(words: readonly string[], language: string, wordStyle?: CSSProperties): ReactNode[] {
  const bold = (word: string, key: number) => <strong key={key} style={wordStyle}>{word}</strong>;
  try {
    const parts = new Intl.ListFormat(language, { style: "long", type: "conjunction" }).formatToParts(words);
    return parts.map((part, i) => (part.type === "element" ? bold(part.value, i) : part.value));
  } catch {
    return words.flatMap((word, i) => (i === 0 ? [bold(word, i)] : [", ", bold(word, i)]));
  }
}

export type ProvenTextProps = { words: readonly string[]; editorOnly: boolean; wordStyle?: CSSProperties };

export function ProvenText({ words, editorOnly, wordStyle }: ProvenTextProps) {
  const { t, i18n } = useTranslation();
  const key = editorOnly ? "fix.provenEditor" : "fix.proven";
  const sentence = t(key, { word: MARKER });
  const at = sentence.indexOf(MARKER);
  if (at < 0) return <>{t(key, { word: words.join(", ") })}</>;
  return (
    <>
      {sentence.slice(0, at)}
      {wordList(words, i18n.language, wordStyle)}
      {sentence.slice(at + MARKER.length)}
    </>
  );
}
