// About: the version, the automatic-update switch, the update check, the maker's site and
// support address, the pages' open-source licence notices and the program's third-party notices.
import { ChevronLeft, ChevronRight, Globe, Mail } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { SettingRow, SettingsGroup, ToggleSwitch } from "../../controls";
import { shell } from "../../foundation";
import { platform } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { updateStore, useUpdates } from "../../stores/updateStore";
import { updateStatusText } from "../updates/UpdateControl";
import { useUpdateRoute } from "../updates/UpdateHost";
import { MAKER_WEBSITE, SUPPORT_EMAIL, websiteDomain } from "./maker";
import notices from "./notices.md?raw";
import { parseNotices } from "./notices";
import "../home/home.css";
import "../support/support.css";

function Licences({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  const entries = useMemo(() => parseNotices(notices), []);
  return (
    <section className="section-page" data-testid="licences">
      <button type="button" className="link-button" onClick={onBack}><ChevronLeft size={14} aria-hidden /> {t("settings.about.title")}</button>
      <SettingsGroup title={t("settings.about.licenses.title")}>
        <p className="text-secondary text-caption licence-intro">{t("settings.about.licenses.description")}</p>
        {entries.length === 0 ? <p className="text-muted">{t("settings.about.licenses.loadFailed")}</p> : entries.map((entry) => (
          <details key={entry.name} className="licence-entry">
            <summary>{entry.name} <span className="text-muted">{entry.licence}</span></summary>
            {entry.texts.map((text, i) => <pre key={i} className="licence-text font-mono">{text}</pre>)}
          </details>
        ))}
      </SettingsGroup>
    </section>
  );
}

// The notices the build wrote: the libraries the program links and the data files it ships.
function ThirdPartyNotices({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  const [read, setRead] = useState<{ text: string } | { error: string } | undefined>();
  useEffect(() => {
    let live = true;
    commands.getThirdPartyNotices().then(
      (outcome) => live && setRead(outcome.status === "ok" ? { text: outcome.data } : { error: outcome.error }),
      (error) => live && setRead({ error: String(error) }));
    return () => { live = false; };
  }, []);
  return (
    <section className="section-page" data-testid="third-party-notices">
      <button type="button" className="link-button" onClick={onBack}><ChevronLeft size={14} aria-hidden /> {t("settings.about.title")}</button>
      <SettingsGroup title={t("settings.about.thirdPartyNotices.title")}>
        <p className="text-secondary text-caption licence-intro">{t("settings.about.thirdPartyNotices.description")}</p>
        {read === undefined ? <p className="text-muted licence-intro">{t("modelSelector.loadingGeneric")}</p>
          : "error" in read ? <p className="text-muted licence-intro" data-testid="third-party-notices-failed">{t("settings.about.thirdPartyNotices.loadFailed", { error: read.error })}</p>
          : <pre className="licence-text third-party-notices-text font-mono" data-testid="third-party-notices-text">{read.text}</pre>}
      </SettingsGroup>
    </section>
  );
}

export function AboutPage() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [version, setVersion] = useState("");
  const [shownNotices, setShownNotices] = useState<"licences" | "thirdParty" | undefined>();
  const route = useUpdateRoute();
  const status = useUpdates((s) => s.status);
  const auto = useUpdates((s) => s.autoStatus);
  const progress = useUpdates((s) => s.progress);
  useEffect(() => {
    shell.appVersion().then(setVersion, (error) => console.warn("Failed to read the version:", error));
  }, []);
  if (shownNotices === "licences") return <Licences onBack={() => setShownNotices(undefined)} />;
  if (shownNotices === "thirdParty") return <ThirdPartyNotices onBack={() => setShownNotices(undefined)} />;
  const shown = updateStatusText(t, route.route, status, auto, progress);
  const offered = shown?.offer ?? false;
  const busy = shown?.busy ?? false;
  return (
    <section className="section-page about-page" data-testid="about-page">
      <div className="about-lockup">
        <img src="/vireth-lockup.png" alt="Vireth" width={160} />
        <p className="text-muted text-caption" data-testid="about-version">{version ? t("settings.about.version.label", { version }) : ""}</p>
      </div>
      <SettingsGroup title={t("settings.about.title")}>
        <ToggleSwitch label={t("settings.about.autoUpdate.label")} description={t(platform() === "linux" ? "settings.about.autoUpdate.descriptionShown" : "settings.about.autoUpdate.description")} descriptionMode="inline" grouped
          checked={settings?.update_checks_enabled ?? true} isUpdating={isUpdating("update_checks_enabled")}
          onChange={(on) => void updateSetting("update_checks_enabled", on)} />
        <SettingRow title={t("settings.about.updates.title")} description={t("settings.about.updates.description")} grouped>
          <span className="about-update">
            <span className="text-muted text-caption" aria-live="polite" data-testid="about-update-status">{shown?.text ?? ""}</span>
            <button type="button" className="btn btn-secondary btn-sm" disabled={!route.ready || busy} data-testid="about-update-button" onClick={() => {
              const store = updateStore.getState();
              if (offered && route.route === "manual" && status === "available") store.openNotice();
              else void store.checkNow(route.route);
            }}>{offered ? t("settings.about.updates.show") : t("settings.about.updates.check")}</button>
          </span>
        </SettingRow>
        <SettingRow title={t("settings.about.website.title")} description={t("settings.about.website.description")} grouped>
          <button type="button" className="link-button" onClick={() => void shell.openUrl(MAKER_WEBSITE).catch(() => undefined)}>
            <Globe size={13} aria-hidden /> {websiteDomain(MAKER_WEBSITE)}
          </button>
        </SettingRow>
        <SettingRow title={t("settings.about.support.title")} description={t("settings.about.support.description")} grouped>
          <button type="button" className="link-button" onClick={() => void shell.openUrl(`mailto:${SUPPORT_EMAIL}`).catch(() => undefined)}>
            <Mail size={13} aria-hidden /> {SUPPORT_EMAIL}
          </button>
        </SettingRow>
        <button type="button" className="setting-row about-licences-button" data-testid="open-licences" onClick={() => setShownNotices("licences")}>
          <span>{t("settings.about.licenses.title")}</span> <ChevronRight size={14} aria-hidden />
        </button>
        <button type="button" className="setting-row about-licences-button" data-testid="open-third-party-notices" onClick={() => setShownNotices("thirdParty")}>
          <span>{t("settings.about.thirdPartyNotices.title")}</span> <ChevronRight size={14} aria-hidden />
        </button>
      </SettingsGroup>
    </section>
  );
}
