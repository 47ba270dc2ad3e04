// The Support page's guide: its twelve topics, their example counts, the shortcut list, and the
// search over their texts (tags dropped, accents and case folded).
import type { Platform } from "../../helpers";

export const GUIDE_TOPICS = [
  ["dictate", 3], ["talk", 5], ["highlight", 5], ["ask", 6], ["voice", 3], ["screen", 7],
  ["lists", 4], ["fix", 3], ["modes", 4], ["shortcuts", 0], ["privacy", 3], ["troubleshooting", 0],
] as const;
export type TopicId = (typeof GUIDE_TOPICS)[number][0];

export const GUIDE_SHORTCUTS = [
  ["transcribe", "support.guide.shortcut.dictate"], ["command", "support.guide.shortcut.talk"], ["cycle_mode", "support.guide.shortcut.mode"],
  ["pause", "support.guide.shortcut.pause"], ["cancel", "support.guide.shortcut.cancel"],
] as const;

/** The trouble items of a system, in order. */
/** The Linux steps for a microphone Vireth cannot hear: the sound server's input, pavucontrol, the device list. */
export const LINUX_MIC_STEPS = ["support.guide.trouble.micSwitch.linuxInput", "support.guide.trouble.micSwitch.linuxPavucontrol", "support.guide.trouble.micSwitch.linuxDevices"] as const;

export const troubleItems = (on: Platform) => (on === "windows" ? ["mic", "smartscreen", "admin"] : ["mic"]);

/** Tags like <k> and </k> dropped, accents removed, lower case. */
export function foldGuideText(text: string): string {
  return text.replace(/<\/?[a-z]+>/g, "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

type Translate = (key: string, options?: Record<string, unknown>) => string;
export type Shortcuts = { dictate: string; talk: string; mode: string };

export function topicExamples(t: Translate, topic: TopicId, count: number): string[] {
  return Array.from({ length: count }, (_, i) => t(`support.guide.s.${topic}.ex${i + 1}`));
}

/** Everything a topic can be found by. */
export function topicSearchText(t: Translate, topic: TopicId, count: number, shortcuts: Shortcuts, on: Platform): string {
  const parts = [t(`support.guide.s.${topic}.title`), t(`support.guide.s.${topic}.summary`, shortcuts), ...topicExamples(t, topic, count)];
  if (topic === "shortcuts") parts.push(...GUIDE_SHORTCUTS.map(([, label]) => t(label)));
  if (topic === "troubleshooting") {
    for (const item of troubleItems(on)) parts.push(t(`support.guide.trouble.${item}.title`), t(`support.guide.trouble.${item}.body`));
    if (on === "macos" || on === "windows") {
      parts.push(t("support.guide.trouble.micSwitch.title"), t("onboarding.permissions.micHelp.open"),
        t(on === "macos" ? "support.guide.trouble.micSwitch.bodyMac" : "support.guide.trouble.micSwitch.bodyWin"));
    }
    if (on === "linux") parts.push(t("support.guide.trouble.micSwitch.title"), t("support.guide.trouble.micSwitch.bodyLinux"), ...LINUX_MIC_STEPS.map((k) => t(k)));
  }
  return parts.join(" ");
}

/** The topics a query finds: all for an empty query. */
export function findTopics(t: Translate, query: string, shortcuts: Shortcuts, on: Platform): TopicId[] {
  const needle = foldGuideText(query.trim());
  return GUIDE_TOPICS.filter(([topic, count]) => !needle || foldGuideText(topicSearchText(t, topic, count, shortcuts, on)).includes(needle)).map(([topic]) => topic);
}
