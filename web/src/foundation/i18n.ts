// The pages' translations: every compiled resource under locales/, English as the start and the
// fallback, the language chosen from the settings or else the system locale, and the document's
// language and direction kept in step with it. On Linux a language's "linux.json" words the texts
// for a desktop with a mouse ("click", not "tap") over its translation.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { commands } from "../bindings";
import { shellPlatformName } from "../bridge";
import { platformFromName, type Platform } from "./platformName";
import { applyDocumentLanguage, languagesFor, resolveIn, textDirection, type UiLanguage } from "./languages";
import { shell } from "./plugins";

type Texts = { [key: string]: string | Texts };
const files = import.meta.glob<{ default: Texts }>("../locales/*/translation.json", { eager: true });
const linuxFiles = import.meta.glob<{ default: Texts }>("../locales/*/linux.json", { eager: true });
const byLanguage = (found: Record<string, { default: Texts }>) =>
  Object.fromEntries(Object.entries(found).map(([path, module]) => [path.split("/").at(-2) as string, module.default]));

function merged(base: Texts, over: Texts): Texts {
  const out: Texts = { ...base };
  for (const [key, value] of Object.entries(over)) {
    const below = out[key];
    out[key] = typeof value === "object" && typeof below === "object" ? merged(below, value) : value;
  }
  return out;
}

/** Every language's texts as the pages on `on` show them. */
export function translationsFor(on: Platform): Record<string, { translation: Texts }> {
  const linux = on === "linux" ? byLanguage(linuxFiles) : {};
  return Object.fromEntries(
    Object.entries(byLanguage(files)).map(([code, texts]) => [code, { translation: linux[code] ? merged(texts, linux[code]) : texts }]),
  );
}

const resources = translationsFor(platformFromName(shellPlatformName()));

export const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  resources,
  lng: "en",
  fallbackLng: "en",
  ns: ["translation"],
  defaultNS: "translation",
  interpolation: { escapeValue: false },
  react: { useSuspense: false },
  initAsync: false,
});
i18n.on("languageChanged", (code) => applyDocumentLanguage(code));

export const uiLanguages: UiLanguage[] = languagesFor(Object.keys(resources));
export const resolveUiLanguage = (requested: string | null | undefined) => resolveIn(uiLanguages, requested);
export { applyDocumentLanguage, textDirection, type UiLanguage };

async function switchTo(requested: string | null | undefined): Promise<void> {
  const code = resolveUiLanguage(requested);
  if (code && code !== i18n.language) await i18n.changeLanguage(code);
}

/** Brings the page's language in line with the stored choice, or with the system locale when there is none. */
export async function syncUiLanguage(): Promise<void> {
  try {
    const outcome = await commands.getAppSettings();
    if (outcome.status === "ok" && outcome.data.app_language) {
      await switchTo(outcome.data.app_language);
      return;
    }
    await switchTo(await shell.systemLocale());
  } catch (error) {
    console.warn("Failed to sync language from settings:", error);
  }
}
