// A section whose page is not built yet: its title and a line that says so.
import { useTranslation } from "react-i18next";

export function SectionPlaceholder({ titleKey, testId }: { titleKey: string; testId: string }) {
  const { t } = useTranslation();
  return (
    <section className="section-page" data-testid={testId}>
      <h1 className="page-title">{t(titleKey)}</h1>
      <p className="text-muted">{t("sections.notYet")}</p>
    </section>
  );
}

export const HistoryPage = () => <SectionPlaceholder titleKey="sidebar.history" testId="history-page" />;
export const ModesPage = () => <SectionPlaceholder titleKey="sidebar.modes" testId="modes-page" />;
export const AboutPage = () => <SectionPlaceholder titleKey="sidebar.about" testId="about-page" />;
export const SupportPage = () => <SectionPlaceholder titleKey="sidebar.support" testId="support-page" />;
