// The light Markdown of answers: headings, lead lines, bullet and numbered lists and paragraphs,
// bold and code inside them; nothing else is rendered. Also the plain-text form used for copying.
import { Fragment, type ReactNode } from "react";

export type Block =
  | { kind: "paragraph"; lines: string[] }
  | { kind: "heading"; text: string }
  | { kind: "lead"; text: string }
  | { kind: "bullets"; items: string[] }
  | { kind: "numbered"; start: number; items: string[] };

const HEADING = /^ {0,3}#{1,6} (.*?)(?:\s+#+)?\s*$/;
const BOLD_LINE = /^\*\*(.+)\*\*(:?)$/;
const BULLET = /^\s*[-*•]\s+(.*)$/;
const NUMBERED = /^\s*(\d{1,3})[.)]\s+(.*)$/;
const unwrapBold = (text: string) => (/^\*\*.+\*\*$/.test(text) ? text.slice(2, -2) : text);

export function parseBlocks(answer: string): Block[] {
  const blocks: Block[] = [];
  const last = () => blocks[blocks.length - 1];
  const hasContent = () => blocks.some((b) => b.kind !== "paragraph" || b.lines.length > 0);
  for (const raw of answer.replace(/\r\n?/g, "\n").split("\n")) {
    const line = raw.replace(/\s+$/, "");
    let m: RegExpMatchArray | null;
    if (line.trim() === "") {
      if (last()?.kind === "paragraph") blocks.push({ kind: "paragraph", lines: [] });
    } else if ((m = line.match(HEADING))) {
      blocks.push({ kind: "heading", text: unwrapBold(m[1].trim()) });
    } else if ((m = line.trim().match(BOLD_LINE)) && !m[1].includes("**")) {
      blocks.push(hasContent() ? { kind: "heading", text: m[1] } : { kind: "lead", text: m[1] + m[2] });
    } else if ((m = line.match(BULLET))) {
      const prev = last();
      if (prev?.kind === "bullets") prev.items.push(m[1]);
      else blocks.push({ kind: "bullets", items: [m[1]] });
    } else if ((m = line.match(NUMBERED))) {
      const prev = last();
      if (prev?.kind === "numbered") prev.items.push(m[2]);
      else blocks.push({ kind: "numbered", start: Number.parseInt(m[1], 10) || 1, items: [m[2]] });
    } else {
      const prev = last();
      if (prev?.kind === "paragraph") prev.lines.push(line.trim());
      else blocks.push({ kind: "paragraph", lines: [line.trim()] });
    }
  }
  return blocks.filter((b) => b.kind !== "paragraph" || b.lines.length > 0);
}

/** Bold between double asterisks and code between back-quotes; the rest as plain text. `leaf`,
 *  when given, draws each run of text (inside bold and code too), e.g. with search matches marked. */
export function renderInline(text: string, leaf?: (part: string) => ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  const draw = (part: string) => (leaf ? leaf(part) : part);
  const plain = (part: string, key: number) => {
    if (part !== "") out.push(leaf ? <Fragment key={`t${key}`}>{leaf(part)}</Fragment> : part);
  };
  const pattern = /\*\*(.+?)\*\*|`([^`]+)`/g;
  let at = 0;
  for (const m of text.matchAll(pattern)) {
    if (m[0].length <= (m[1] !== undefined ? 4 : 2)) continue;
    plain(text.slice(at, m.index), at);
    out.push(m[1] !== undefined ? <strong key={m.index}>{draw(m[1])}</strong> : <code key={m.index}>{draw(m[2])}</code>);
    at = m.index! + m[0].length;
  }
  plain(text.slice(at), at);
  return out;
}

export function MarkdownBlocks({ text, leaf }: { text: string; leaf?: (part: string) => ReactNode }) {
  const inline = (part: string) => renderInline(part, leaf);
  return (
    <>
      {parseBlocks(text).map((b, i) => {
        switch (b.kind) {
          case "lead": return <p key={i} className="answer-lead">{inline(b.text)}</p>;
          case "heading": return <div key={i} role="heading" aria-level={3} className="answer-heading">{inline(b.text)}</div>;
          case "bullets": return <ul key={i}>{b.items.map((item, j) => <li key={j}>{inline(item)}</li>)}</ul>;
          case "numbered": return <ol key={i} start={b.start}>{b.items.map((item, j) => <li key={j}>{inline(item)}</li>)}</ol>;
          default: return <p key={i}>{inline(b.lines.join(" "))}</p>;
        }
      })}
    </>
  );
}

/** The text as copied, as the core copies an answer (libs/text/tests/answer_plain_text.tsv holds
 *  both to the same cases): LF line ends, no heading markers, bullets as "- ", bold and code marks
 *  removed (a code span's text kept as written). */
export function plainText(text: string): string {
  return text
    .replace(/\r\n?/g, "\n")
    .split("\n")
    .map((line) => {
      const heading = line.match(HEADING);
      const bullet = heading ? null : line.match(/^(\s*)[-*+•]\s+(.*)$/);
      return inlinePlain(heading ? heading[1].trim() : bullet ? `${bullet[1]}- ${bullet[2]}` : line);
    })
    .join("\n");
}

// Code spans are set aside while bold pairs lose their marks, then put back without their quotes.
function inlinePlain(text: string): string {
  const spans: string[] = [];
  const held = text.replace(/`([^`]+)`/g, (_, code: string) => `\u0000${spans.push(code) - 1}\u0000`);
  return held.replace(/\*\*(.+?)\*\*/g, "$1").replace(/\u0000(\d+)\u0000/g, (_, i: string) => spans[Number(i)]);
}
