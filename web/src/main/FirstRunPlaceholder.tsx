// The first-run flow and its stand-alone permission step until they are built: the step the flow
// starts at, framed as the first-run pages are, and a way on into the main window.
import { useTranslation } from "react-i18next";
import mark from "../assets/vireth-mark.png";
import wordMark from "../assets/vireth-wordmark.png";
import type { FirstRunStep } from "../bindings";
import { Button } from "../controls";

export function FirstRunPlaceholder({ step, testId, onDone }: { step: FirstRunStep | "permissions"; testId: string; onDone: () => void }) {
  const { t } = useTranslation();
  return (
    <main className="first-run" data-testid={testId} data-step={step}>
      <div className="first-run-brand">
        <img src={mark} width={22} height={36} alt="" />
        <img src={wordMark} width={149} height={15} alt="Vireth" />
      </div>
      <h1 className="page-title">{t(testId === "first-run" ? "firstRun.title" : "firstRun.permissionsTitle")}</h1>
      <p className="text-muted">{t("sections.notYet")}</p>
      <Button onClick={onDone}>{t("firstRun.continue")}</Button>
    </main>
  );
}
