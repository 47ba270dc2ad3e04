// The shared foundation every page loads before its own code: the command bindings, the event
// helpers, the shell's plugin calls and the translations (started and kept in step with the
// settings from here).
import { syncUiLanguage } from "./i18n";

export * from "./commands";
export * from "./events";
export * from "./i18n";
export * from "./plugins";
export type { CommandOutcome } from "../bindings";

void syncUiLanguage();
