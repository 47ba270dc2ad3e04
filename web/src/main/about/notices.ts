// Reads the licence notices document: a marker line "<!-- app: NAME | LICENCE -->" starts an
// entry, fenced blocks after it are its texts, and a heading ends it (texts after a heading and
// before the next marker belong to nobody).
export type LicenceEntry = { name: string; licence: string; texts: string[] };

const MARKER = /^<!-- app: (.+?) \| (.+?) -->$/;

export function parseNotices(document: string): LicenceEntry[] {
  const entries: LicenceEntry[] = [];
  let current: LicenceEntry | undefined;
  let fence: string[] | undefined;
  for (const line of document.replace(/\r\n?/g, "\n").split("\n")) {
    if (fence) {
      if (line.startsWith("```")) {
        if (current) current.texts.push(fence.join("\n"));
        fence = undefined;
      } else {
        fence.push(line);
      }
      continue;
    }
    const marker = MARKER.exec(line);
    if (marker) {
      current = { name: marker[1], licence: marker[2], texts: [] };
      entries.push(current);
    } else if (line.startsWith("#")) {
      current = undefined;
    } else if (line.startsWith("```")) {
      fence = [];
    }
  }
  return entries.filter((e) => e.texts.length > 0);
}
