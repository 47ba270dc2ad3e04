// A text with the search words' matches drawn as marked spans.
import { matchRanges } from "./entryText";

export function Highlighted({ text, words }: { text: string; words: readonly string[] }) {
  const ranges = words.length ? matchRanges(text, words) : [];
  if (ranges.length === 0) return <>{text}</>;
  const parts: React.ReactNode[] = [];
  let at = 0;
  ranges.forEach(([start, end], i) => {
    if (start > at) parts.push(text.slice(at, start));
    parts.push(<mark key={i}>{text.slice(start, end)}</mark>);
    at = end;
  });
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}
