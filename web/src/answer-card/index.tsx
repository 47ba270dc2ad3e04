// The answer card's chunk, shared by the main window's Ask page and the answer-card window: its
// style sheet (the tokens and the Plex Sans faces of weights 400 to 600), the card, and the answer
// pieces both use.
import "@fontsource/ibm-plex-sans/400.css";
import "@fontsource/ibm-plex-sans/500.css";
import "@fontsource/ibm-plex-sans/600.css";
import "./answer-card.css";
import type { ReactNode } from "react";

export * from "./markdown";
export * from "./shared";
export { AnswerCardPage, chipsOf, languageSlug, voiceErrorKey } from "./AnswerCard";

/** The card's surface: the surface colour, a border, the top edge lighter. */
export function AnswerCardFrame({ children }: { children?: ReactNode }) {
  return <div className="answer-card-frame">{children}</div>;
}
