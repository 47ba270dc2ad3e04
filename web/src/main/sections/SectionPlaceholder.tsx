// A section whose page is not built yet: its title and a line that says so.
import { useTranslation } from "react-i18next";
import { AnswerCardFrame } from "../../answer-card";

export function SectionPlaceholder({ titleKey, testId }: { titleKey: string; testId: string }) {
  const { t } = useTranslation();
  return (
    <section className="section-page" data-testid={testId}>
      <h1 className="page-title">{t(titleKey)}</h1>
      <p className="text-muted">{t("sections.notYet")}</p>
    </section>
  );
}

// Ask's answers sit in the answer card's frame, whose chunk (styles and faces) the main window shares.
export const AskPage = () => (
  <AnswerCardFrame>
    <SectionPlaceholder titleKey="sidebar.ask" testId="ask-page" />
  </AnswerCardFrame>
);
