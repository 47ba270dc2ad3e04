// The Settings section: a row of tab pills over one tab page. It opens on the tab a pending
// navigation request asks for (Advanced at its AI editing group, or Dictionary), else General.
import { Bell, BookOpen, Cog, Eye, Languages, Library, SlidersVertical, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState, type ComponentType } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import type { AppSettings } from "../../bindings";
import { AI_EDITING_SETTINGS_ID } from "../../helpers";
import { navigationStore } from "../../stores/navigationStore";
import { useSettings } from "../../stores/useSettings";
import { AdvancedTab } from "./AdvancedTab";
import { DictionaryTab } from "./DictionaryTab";
import { GeneralTab } from "./GeneralTab";
import { KnowledgeTab } from "./KnowledgeTab";
import { LanguageTab } from "./LanguageTab";
import { NotificationsTab } from "./NotificationsTab";
import { PrivacyTab } from "./PrivacyTab";
import "./settings.css";

export type SettingsTabId = "general" | "language" | "dictionary" | "privacy" | "knowledge" | "advanced" | "notifications";

type TabRow = {
  id: SettingsTabId;
  label: string;
  icon: LucideIcon;
  page: ComponentType;
  shown: (settings: AppSettings | undefined) => boolean;
};

const always = () => true;

export const SETTINGS_TABS: readonly TabRow[] = [
  { id: "general", label: "sidebar.general", icon: SlidersVertical, page: GeneralTab, shown: always },
  { id: "language", label: "sidebar.language", icon: Languages, page: LanguageTab, shown: always },
  { id: "dictionary", label: "sidebar.dictionary", icon: BookOpen, page: DictionaryTab, shown: always },
  { id: "privacy", label: "sidebar.privacy", icon: Eye, page: PrivacyTab, shown: always },
  { id: "knowledge", label: "sidebar.knowledge", icon: Library, page: KnowledgeTab, shown: always },
  { id: "advanced", label: "sidebar.advanced", icon: Cog, page: AdvancedTab, shown: always },
  { id: "notifications", label: "sidebar.notifications", icon: Bell, page: NotificationsTab, shown: always },
];

const SCROLL_DELAY_MS = 80;

function initialTab(): SettingsTabId {
  const nav = navigationStore.getState();
  if (nav.openAiEditing) return "advanced";
  if (nav.openDictionary) return "dictionary";
  return "general";
}

export function SettingsPage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [tab, setTab] = useState<SettingsTabId>(initialTab);
  const openAiEditing = useStore(navigationStore, (s) => s.openAiEditing);
  const openDictionary = useStore(navigationStore, (s) => s.openDictionary);

  useEffect(() => {
    if (!openDictionary) return;
    setTab("dictionary");
    navigationStore.getState().clearOpenDictionary();
  }, [openDictionary]);

  // The scroll waits for the Advanced page to be drawn; it is dropped when the section closes first.
  const scroll = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(scroll.current), []);
  useEffect(() => {
    if (!openAiEditing) return;
    setTab("advanced");
    navigationStore.getState().clearOpenAiEditing();
    clearTimeout(scroll.current);
    scroll.current = setTimeout(
      () => document.getElementById(AI_EDITING_SETTINGS_ID)?.scrollIntoView({ behavior: "smooth", block: "start" }),
      SCROLL_DELAY_MS,
    );
  }, [openAiEditing]);

  const listed = SETTINGS_TABS.filter((row) => row.shown(settings));
  const current = listed.find((row) => row.id === tab) ?? SETTINGS_TABS[0];
  const Page = current.page;
  return (
    <div className="settings-page">
      <div className="settings-pills" role="tablist" aria-label={t("sidebar.settings")}>
        {listed.map((row) => {
          const Icon = row.icon;
          const label = t(row.label);
          return (
            <button
              key={row.id} type="button" role="tab" aria-selected={row.id === current.id} data-tab={row.id}
              className={row.id === current.id ? "settings-pill active" : "settings-pill"} onClick={() => setTab(row.id)}
            >
              <Icon size={16} aria-hidden />
              {label}
            </button>
          );
        })}
      </div>
      <div className="settings-tab-page" role="tabpanel"><Page /></div>
    </div>
  );
}
