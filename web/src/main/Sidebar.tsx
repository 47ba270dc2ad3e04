// The sidebar: the product lockup and one entry per section.
import { useTranslation } from "react-i18next";
import { navigationStore, useNavigation } from "../helpers";
import { SECTIONS } from "./sections/sections";

export function Sidebar() {
  const { t } = useTranslation();
  const current = useNavigation((s) => s.currentSection);
  return (
    <nav className="sidebar">
      <img className="sidebar-lockup" src="/vireth-lockup.png" alt="Vireth" width={120} />
      <div className="sidebar-entries">
        {SECTIONS.map((section) => {
          const Icon = section.icon;
          const label = t(section.labelKey);
          return (
            <button
              key={section.id}
              type="button"
              className={`sidebar-entry ${current === section.id ? "active" : ""}`.trim()}
              data-testid={`sidebar-${section.id}`}
              aria-current={current === section.id ? "page" : undefined}
              onClick={() => navigationStore.getState().setSection(section.id)}
            >
              <Icon size={24} className="sidebar-icon" aria-hidden />
              <span className="sidebar-label" title={label}>{label}</span>
              {section.beta && <span className="chip" title={t("ask.betaHint")}>{t("ask.beta")}</span>}
            </button>
          );
        })}
      </div>
    </nav>
  );
}
