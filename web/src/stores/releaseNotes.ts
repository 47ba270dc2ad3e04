// Release notes compiled into the page, and which of them is due for a running version.

export type ReleaseNote = { version: string; markdown: string };
type Version = [number, number, number];

/** The three numbers a text starts with, once trimmed and without a leading "v"; none otherwise. */
export function versionOf(text: string | null | undefined): Version | undefined {
  const match = /^[vV]?(\d+)\.(\d+)\.(\d+)/.exec((text ?? "").trim());
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : undefined;
}

/** Negative, 0 or positive as `a` is older, the same or newer; 0 when either side has no version. */
export function compareVersions(a: string | null | undefined, b: string | null | undefined): number {
  const x = versionOf(a);
  const y = versionOf(b);
  if (!x || !y) return 0;
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] - y[i];
  return 0;
}

/** The notes of the named files whose names start with a version, newest first. */
export function notesFromFiles(files: Readonly<Record<string, string>>): ReleaseNote[] {
  const notes: ReleaseNote[] = [];
  for (const [path, markdown] of Object.entries(files)) {
    const name = path.split("/").at(-1) ?? "";
    const version = versionOf(name);
    if (version) notes.push({ version: version.join("."), markdown });
  }
  return notes.sort((a, b) => compareVersions(b.version, a.version));
}

export const releaseNotes: ReleaseNote[] = notesFromFiles(
  import.meta.glob<string>("../release-notes/*.md", { query: "?raw", import: "default", eager: true }),
);

/** The newest note not newer than `running` and, when `lastSeen` has a version, newer than it. */
export function dueReleaseNote(
  running: string,
  lastSeen: string | null | undefined,
  notes: readonly ReleaseNote[] = releaseNotes,
): ReleaseNote | undefined {
  if (!versionOf(running)) return undefined;
  const seen = versionOf(lastSeen) ? lastSeen : undefined;
  return notes
    .filter((n) => compareVersions(n.version, running) <= 0 && (!seen || compareVersions(n.version, seen) > 0))
    .sort((a, b) => compareVersions(b.version, a.version))[0];
}

/** The note of an installed update: its own notes when they say anything, else the newest compiled one not newer. */
export function updatedNoteText(version: string, notes: string, compiled: readonly ReleaseNote[] = releaseNotes): string {
  if (notes.trim()) return notes.trim();
  return dueReleaseNote(version, undefined, compiled)?.markdown ?? "";
}
