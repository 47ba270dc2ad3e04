// The guide topics' small line drawings, drawn in the text colour so they follow the theme.
import type { ReactNode } from "react";
import type { TopicId } from "./guide";

const DRAWINGS: Record<TopicId, ReactNode> = {
  // A microphone over a line of text.
  dictate: <><rect x="18" y="6" width="12" height="20" rx="6" /><path d="M13 21a11 11 0 0 0 22 0M24 32v5M10 42h28" /></>,
  // Two speech bubbles.
  talk: <><path d="M6 10h22v14H15l-6 5v-5H6z" /><path d="M20 28v4h13l6 5v-5h3V18h-8" /></>,
  // Lines of text, one highlighted, and a cursor.
  highlight: <><path d="M8 12h32M8 36h24" /><rect x="8" y="19" width="26" height="10" rx="2" /><path d="M38 17v14" /></>,
  // A bubble with a question mark.
  ask: <><path d="M6 8h36v24H20l-8 7v-7H6z" /><path d="M20 16a4 4 0 1 1 5 4c-1 .5-1 1.5-1 3M24 27v.5" /></>,
  // A voice's level bars.
  voice: <><path d="M8 24h4M18 16v16M24 10v28M30 16v16M36 20v8M40 24h4" /></>,
  // A window with an eye.
  screen: <><rect x="5" y="8" width="38" height="26" rx="3" /><path d="M18 42h12M24 34v8M13 21s4-6 11-6 11 6 11 6-4 6-11 6-11-6-11-6z" /><circle cx="24" cy="21" r="2.5" /></>,
  // A bulleted list.
  lists: <><circle cx="10" cy="12" r="2" /><circle cx="10" cy="24" r="2" /><circle cx="10" cy="36" r="2" /><path d="M17 12h23M17 24h23M17 36h15" /></>,
  // A word with a caret and a pencil.
  fix: <><path d="M6 30h18M6 36h12" /><path d="M28 34l2-7 12-12 5 5-12 12z" /><path d="M39 18l5 5" /></>,
  // Three stacked cards, the top one with a spark.
  modes: <><rect x="12" y="6" width="28" height="20" rx="3" /><path d="M8 30h32M10 36h28" /><path d="M26 11v10M21 16h10" /></>,
  // A key cap with a plus and a second key.
  shortcuts: <><rect x="4" y="14" width="18" height="18" rx="4" /><rect x="26" y="14" width="18" height="18" rx="4" /><path d="M9 23h8M31 23h8" /></>,
  // A padlock.
  privacy: <><rect x="11" y="21" width="26" height="19" rx="3" /><path d="M16 21v-6a8 8 0 0 1 16 0v6M24 28v5" /></>,
  // A wrench.
  troubleshooting: <><path d="M30 6a10 10 0 0 0-9 13L7 33a4 4 0 0 0 6 6l14-14a10 10 0 0 0 13-9l-6 4-5-2-2-5z" /></>,
};

/** The topic's drawing: 48 × 48 units, lines only, hidden from screen readers. */
export function GuideDrawing({ topic }: { topic: TopicId }) {
  return (
    <svg className="guide-drawing" data-testid="guide-drawing" viewBox="0 0 48 48" width={48} height={48} aria-hidden
      fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round">
      {DRAWINGS[topic]}
    </svg>
  );
}
