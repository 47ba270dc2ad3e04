// The UI languages: the metadata of every language a translation file may be added for, the list
// the user can choose from (one entry per compiled file), and how a requested code resolves.

export type UiLanguage = { code: string; name: string; nativeName: string; priority?: number };

type LanguageRow = { name: string; nativeName: string; priority: number; direction?: "rtl" };

export const languageMetadata: Readonly<Record<string, LanguageRow>> = {
  en: { name: "English", nativeName: "English", priority: 1 },
  zh: { name: "Simplified Chinese", nativeName: "简体中文", priority: 2 },
  "zh-TW": { name: "Traditional Chinese", nativeName: "繁體中文", priority: 3 },
  es: { name: "Spanish", nativeName: "Español", priority: 4 },
  fr: { name: "French", nativeName: "Français", priority: 5 },
  de: { name: "German", nativeName: "Deutsch", priority: 6 },
  ja: { name: "Japanese", nativeName: "日本語", priority: 7 },
  ko: { name: "Korean", nativeName: "한국어", priority: 8 },
  vi: { name: "Vietnamese", nativeName: "Tiếng Việt", priority: 9 },
  pl: { name: "Polish", nativeName: "Polski", priority: 10 },
  it: { name: "Italian", nativeName: "Italiano", priority: 11 },
  ru: { name: "Russian", nativeName: "Русский", priority: 12 },
  uk: { name: "Ukrainian", nativeName: "Українська", priority: 13 },
  pt: { name: "Portuguese", nativeName: "Português", priority: 14 },
  cs: { name: "Czech", nativeName: "Čeština", priority: 15 },
  tr: { name: "Turkish", nativeName: "Türkçe", priority: 16 },
  ar: { name: "Arabic", nativeName: "العربية", priority: 17, direction: "rtl" },
  he: { name: "Hebrew", nativeName: "עברית", priority: 18, direction: "rtl" },
  sv: { name: "Swedish", nativeName: "Svenska", priority: 19 },
  bg: { name: "Bulgarian", nativeName: "Български", priority: 20 },
  nl: { name: "Dutch", nativeName: "Nederlands", priority: 21 },
};

/** The choosable languages for the compiled resource codes, sorted as the language control shows them. */
export function languagesFor(codes: readonly string[]): UiLanguage[] {
  const list = codes.map((code): UiLanguage => {
    const row = languageMetadata[code];
    if (row) return { code, name: row.name, nativeName: row.nativeName, priority: row.priority };
    console.warn(`No language metadata for locale: ${code}`);
    return { code, name: code, nativeName: code };
  });
  return list.sort((a, b) => {
    if (a.priority !== undefined && b.priority !== undefined) return a.priority - b.priority;
    if (a.priority !== undefined) return -1;
    if (b.priority !== undefined) return 1;
    return a.name.localeCompare(b.name);
  });
}

/** The available language for a requested code: the same code, else its base before "-", else none. */
export function resolveIn(languages: readonly UiLanguage[], requested: string | null | undefined): string | undefined {
  if (!requested) return undefined;
  const find = (code: string) => languages.find((l) => l.code.toLowerCase() === code.toLowerCase())?.code;
  return find(requested) ?? find(requested.split("-")[0]);
}

export function textDirection(code: string | null | undefined): "rtl" | "ltr" {
  if (!code) return "ltr";
  const base = code.split("-")[0].toLowerCase();
  return languageMetadata[base]?.direction === "rtl" ? "rtl" : "ltr";
}

export function applyDocumentLanguage(code: string): void {
  document.documentElement.setAttribute("dir", textDirection(code));
  document.documentElement.setAttribute("lang", code);
}
