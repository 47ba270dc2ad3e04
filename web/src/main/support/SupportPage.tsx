// Support: the card that teaches talking to Vireth, the searchable guide of twelve topics, and
// the support address with the e-mail button and the log folder.
import { Check, Copy, FolderOpen, MessageCircle, Search, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { shell } from "../../foundation";
import { KeyCaps, TaggedText, bindingDisplay, copyToClipboard, platform } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { SUPPORT_EMAIL } from "../about/maker";
import { GUIDE_SHORTCUTS, GUIDE_TOPICS, LINUX_MIC_STEPS, findTopics, topicExamples, troubleItems } from "./guide";
import { onGuideRequest, takeGuideRequest } from "./guideRequest";
import { GuideDrawing } from "./guideDrawings";
import "../home/home.css";
import "./support.css";

const EXAMPLES = ["shorter", "grammar", "write", "ask", "translate", "list", "bold", "scratch"];
const GUIDE_ID = "how-vireth-works";

function scrollToGuide() {
  document.getElementById(GUIDE_ID)?.scrollIntoView?.({ behavior: "smooth", block: "start" });
}

export function SupportPage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const on = platform();
  const [query, setQuery] = useState("");
  const [copied, setCopied] = useState(false);
  const copyTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const shortcut = (id: string) => bindingDisplay(settings?.bindings[id]?.current_binding ?? "", on);
  const shortcuts = { dictate: shortcut("transcribe"), talk: shortcut("command"), mode: shortcut("cycle_mode") };

  useEffect(() => {
    if (takeGuideRequest()) requestAnimationFrame(scrollToGuide);
    const off = onGuideRequest(() => requestAnimationFrame(scrollToGuide));
    return () => {
      off();
      clearTimeout(copyTimer.current);
    };
  }, []);

  const topics = findTopics(t, query, shortcuts, on);
  const copy = () => {
    void copyToClipboard(SUPPORT_EMAIL, "Failed to copy the support address:").then((ok) => {
      if (!ok) return;
      clearTimeout(copyTimer.current);
      setCopied(true);
      copyTimer.current = setTimeout(() => setCopied(false), 1500);
    });
  };
  return (
    <section className="section-page support-page" data-testid="support-page">
      <div className="home-card talk-card" data-testid="talk-card">
        <p className="card-title-row welcome-heading"><MessageCircle size={16} aria-hidden /> {t("support.talk.title")}</p>
        <ul className="talk-list">
          <li><TaggedText t={t} k="support.talk.model.dictate" values={{ shortcut: shortcuts.dictate }} /></li>
          <li><TaggedText t={t} k="support.talk.model.talk" /> <span className="text-muted">{t("support.talk.model.names")}</span></li>
          {shortcuts.talk && <li data-testid="talk-key-line"><TaggedText t={t} k="support.talk.model.key" values={{ shortcut: shortcuts.talk }} /></li>}
          <li><TaggedText t={t} k="support.talk.model.highlight" /></li>
          <li><TaggedText t={t} k="support.talk.model.scratch" /></li>
        </ul>
        <p className="text-muted text-caption">{t("support.talk.examplesLabel")}</p>
        <ul className="talk-examples">{EXAMPLES.map((e) => <li key={e}>{t(`support.talk.examples.${e}`)}</li>)}</ul>
        <p className="text-secondary">{t("support.talk.anyWords")}</p>
        <div className="talk-footer">
          <p className="text-muted text-caption">{t("support.talk.private")}</p>
          <button type="button" className="link-button" onClick={scrollToGuide}>{t("support.talk.seeGuide")}</button>
        </div>
      </div>

      <section id={GUIDE_ID} className="guide" data-testid="guide">
        <h2 className="page-title">{t("support.guide.title")}</h2>
        <p className="text-secondary">{t("support.guide.line")}</p>
        <div className="search-field">
          <Search size={14} aria-hidden />
          <input type="search" value={query} placeholder={t("support.guide.searchPlaceholder")} aria-label={t("support.guide.searchLabel")}
            spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off" data-testid="guide-search" onChange={(e) => setQuery(e.target.value)} />
          {query && <button type="button" className="icon-button" aria-label={t("support.guide.searchClear")} onClick={() => setQuery("")}><X size={14} /></button>}
        </div>
        {topics.length === 0 && <p className="text-muted" data-testid="guide-empty">{t("support.guide.noResults", { query: query.trim() })}</p>}
        <div className="guide-topics">
          {topics.map((topic) => {
            const count = GUIDE_TOPICS.find(([id]) => id === topic)![1];
            return (
              <article key={topic} className="home-card guide-topic" data-testid="guide-topic" data-topic={topic}>
                <GuideDrawing topic={topic} />
                <h3 className="welcome-heading">{t(`support.guide.s.${topic}.title`)}</h3>
                <p className="text-secondary"><TaggedText t={t} k={`support.guide.s.${topic}.summary`} values={shortcuts} /></p>
                {count > 0 && <ul className="guide-examples">{topicExamples(t, topic, count).map((ex, i) => <li key={i}>{ex}</li>)}</ul>}
                {topic === "shortcuts" && (
                  <dl className="guide-shortcuts">
                    {GUIDE_SHORTCUTS.map(([id, label]) => (
                      <div key={id} className="card-title-row">
                        <dt>{t(label)}</dt>
                        <dd>{shortcut(id) ? <KeyCaps shortcut={shortcut(id)} /> : <span className="text-muted">{t("support.guide.shortcut.notSet")}</span>}</dd>
                      </div>
                    ))}
                  </dl>
                )}
                {topic === "troubleshooting" && (
                  <div className="guide-trouble">
                    {(on === "macos" || on === "windows") && (
                      <div>
                        <p className="welcome-heading">{t("support.guide.trouble.micSwitch.title")}</p>
                        <p className="text-secondary">{t(on === "macos" ? "support.guide.trouble.micSwitch.bodyMac" : "support.guide.trouble.micSwitch.bodyWin")}</p>
                        {on === "windows" && <p className="text-secondary">{t("support.guide.trouble.micSwitch.alsoWin")}</p>}
                      </div>
                    )}
                    {on === "linux" && (
                      <div data-testid="linux-mic-steps">
                        <p className="welcome-heading">{t("support.guide.trouble.micSwitch.title")}</p>
                        <p className="text-secondary">{t("support.guide.trouble.micSwitch.bodyLinux")}</p>
                        <ol className="text-secondary">{LINUX_MIC_STEPS.map((k) => <li key={k}>{t(k)}</li>)}</ol>
                      </div>
                    )}
                    {troubleItems(on).map((item) => (
                      <div key={item}>
                        <p className="welcome-heading">{t(`support.guide.trouble.${item}.title`)}</p>
                        <p className="text-secondary">{t(`support.guide.trouble.${item}.body`)}</p>
                      </div>
                    ))}
                    <p className="text-muted">{t("support.guide.trouble.more")}</p>
                  </div>
                )}
              </article>
            );
          })}
        </div>
      </section>

      <section className="contact" data-testid="contact">
        <h2 className="page-title">{t("support.title")}</h2>
        <p className="text-secondary">{t("support.line")}</p>
        <div className="home-card contact-box">
          <span className="contact-address font-mono" onClick={(e) => window.getSelection()?.selectAllChildren(e.currentTarget)}>{SUPPORT_EMAIL}</span>
          <div className="button-row">
            <button type="button" className="btn btn-primary btn-sm" onClick={() =>
              void shell.openUrl(`mailto:${SUPPORT_EMAIL}?subject=${encodeURIComponent(t("support.emailSubject"))}`).catch(() => undefined)}>{t("support.emailUs")}</button>
            <button type="button" className="btn btn-secondary btn-sm" onClick={copy} data-testid="copy-address">
              {copied ? <Check size={13} aria-hidden /> : <Copy size={13} aria-hidden />} {t("support.copy")}
            </button>
          </div>
        </div>
        <p className="text-muted text-caption">{t("support.reply")}</p>
        <button type="button" className="btn btn-ghost btn-sm" onClick={() => void commands.openLogDir().catch(() => undefined)}>
          <FolderOpen size={13} aria-hidden /> {t("support.openLogFolder")}
        </button>
        <p className="text-muted text-caption">{t("support.openLogFolderLine")}</p>
      </section>
    </section>
  );
}
