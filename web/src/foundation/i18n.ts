// The pages' translations: every compiled resource under locales/, English as the start and the
// fallback, the language chosen from the settings or else the system locale, and the document's
// language and direction kept in step with it.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { commands } from "../bindings";
import { applyDocumentLanguage, languagesFor, resolveIn, textDirection, type UiLanguage } from "./languages";
import { shell } from "./plugins";

const files = import.meta.glob<{ default: Record<string, unknown> }>("../locales/*/translation.json", { eager: true });
const resources = Object.fromEntries(
  Object.entries(files).map(([path, module]) => [path.split("/").at(-2) as string, { translation: module.default }]),
);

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
