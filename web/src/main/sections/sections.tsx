// The main window's sections, in sidebar order; every one is always enabled.
import { History, House, Info, MessageCircleQuestion, Settings, Wand } from "lucide-react";
import type { ComponentType } from "react";
import type { AppSettings } from "../../bindings";
import type { SectionId } from "../../helpers";
import { SettingsPage } from "../settings/SettingsPage";
import { HomePage } from "./HomePage";
import { HistoryPage } from "../history/HistoryPage";
import { AboutPage } from "../about/AboutPage";
import { SupportPage } from "../support/SupportPage";
import { ModesPage } from "../modes/ModesPage";
import { AskPage } from "./AskPage";

export type IconProps = { size?: number; className?: string; "aria-hidden"?: boolean };

/** A person wearing a headset: head, headband, two ear pads, the microphone arm and shoulders. */
export function HeadsetPerson({ size = 24, className }: IconProps) {
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round"
      strokeLinejoin="round" className={className} aria-hidden>
      <circle cx="12" cy="9" r="4" />
      <path d="M6.5 9a5.5 5.5 0 0 1 11 0" />
      <rect x="5" y="8" width="2.5" height="4" rx="1" />
      <rect x="16.5" y="8" width="2.5" height="4" rx="1" />
      <path d="M17.5 12.5c0 1.5-1.5 2.5-3.5 2.5h-1" />
      <path d="M4.5 21a7.5 7.5 0 0 1 15 0" />
    </svg>
  );
}

export type Section = {
  id: SectionId;
  labelKey: string;
  icon: ComponentType<IconProps>;
  component: ComponentType;
  enabled: (settings: AppSettings | undefined) => boolean;
  beta?: boolean;
};

const always = () => true;

export const SECTIONS: readonly Section[] = [
  { id: "home", labelKey: "sidebar.home", icon: House, component: HomePage, enabled: always },
  { id: "ask", labelKey: "sidebar.ask", icon: MessageCircleQuestion, component: AskPage, enabled: always, beta: true },
  { id: "history", labelKey: "sidebar.history", icon: History, component: HistoryPage, enabled: always },
  { id: "modes", labelKey: "sidebar.modes", icon: Wand, component: ModesPage, enabled: always },
  { id: "settings", labelKey: "sidebar.settings", icon: Settings, component: SettingsPage, enabled: always },
  { id: "about", labelKey: "sidebar.about", icon: Info, component: AboutPage, enabled: always },
  { id: "support", labelKey: "sidebar.support", icon: HeadsetPerson, component: SupportPage, enabled: always },
];

/** The section of an id; an unknown id is Home. */
export function sectionOf(id: string): Section {
  return SECTIONS.find((s) => s.id === id) ?? SECTIONS[0];
}
