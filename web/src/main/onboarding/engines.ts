// Which speech engine serves which language: the engine Automatic resolves to, whether an engine
// understands a language, and the model that stands for an engine.
import type { ModelInfo, SpeechEngine } from "../../bindings";

export const ENGINES: readonly SpeechEngine[] = ["english", "english_light", "many_languages", "many_languages_extended"];

/** The file `make run` puts into the models folder (scripts/install-user-model): the hub's whisper-base. */
export const MAKE_RUN_MODEL = "whisper-base-q8_0.gguf";

type EngineModel = Pick<ModelInfo, "engine" | "supported_languages" | "coming_soon">;

/** The part of a language code before the first hyphen or underscore, lower case; "nb" counts as "no". */
export function baseCode(code: string): string {
  const base = code.split(/[-_]/)[0].toLowerCase();
  return base === "nb" ? "no" : base;
}

export const isEnglishLike = (code: string) => ["", "auto", "en"].includes(baseCode(code));

export function modelOf<M extends EngineModel>(models: readonly M[], engine: string): M | undefined {
  return models.find((m) => m.engine === engine);
}

/** Its model exists and is not marked as coming soon. */
export function isAvailable(models: readonly EngineModel[], engine: string): boolean {
  const model = modelOf(models, engine);
  return model !== undefined && !model.coming_soon;
}

export function supports(models: readonly EngineModel[], engine: string, language: string): boolean {
  if (isEnglishLike(language)) return true;
  if (engine === "english" || engine === "english_light") return false;
  const base = baseCode(language);
  return (modelOf(models, engine)?.supported_languages ?? []).some((code) => baseCode(code) === base);
}

/** The engine Automatic picks for a language. */
export function automaticEngine(models: readonly EngineModel[], language: string): SpeechEngine {
  if (isEnglishLike(language)) return "english";
  const engine: SpeechEngine = supports(models, "many_languages", language) ? "many_languages" : "many_languages_extended";
  return isAvailable(models, engine) ? engine : "english";
}

/**
 * The choice as it stands: "custom" while the model in use is one the user added, whatever the
 * stored choice (the first run picks such a model when the language's engine is not on disk).
 */
export function choiceInUse(models: readonly Pick<ModelInfo, "id" | "is_custom">[], choice: string | undefined, selected: string | undefined): string {
  if (selected && models.some((m) => m.id === selected && m.is_custom)) return "custom";
  return choice ?? "automatic";
}

/** Whether this copy of Vireth has somewhere to download the model from. */
export function hasDownloadSource(model: Pick<ModelInfo, "source">): boolean {
  return typeof model.source === "object" && model.source.Url.url !== "";
}

/** The engine a stored choice uses: none for an engine the user added, the choice itself for a named one. */
export function engineInUse(models: readonly EngineModel[], choice: string | undefined, language: string): string | undefined {
  if (choice === "custom") return undefined;
  if (!choice || choice === "automatic") return automaticEngine(models, language);
  return choice;
}
