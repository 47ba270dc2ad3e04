// Whether the AI modes can run here, as Home's mode card and the Modes page read it, and the
// status line both draw from it (with the mode's name on the Modes page, without it on Home).
import { useEffect, useState } from "react";
import type { TFunction } from "i18next";
import type { AiModeBlock } from "../../bindings";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { navigationStore } from "../../helpers";

const STATUS_EVENTS = ["editor-model-download-progress", "ai-editor-ready", "ai-editor-too-slow", "mode-selection-changed"];

/** The AI modes' block: asked on mount, on the status events and every `pollMs` when given; a failed ask keeps the last value. */
export function useAiModesStatus(pollMs?: number): AiModeBlock | null | undefined {
  const [block, setBlock] = useState<AiModeBlock | null>();
  const [tick, setTick] = useState(0);
  const ask = () => setTick((n) => n + 1);
  useEffect(() => {
    let live = true;
    commands.getAiModesStatus().then((b) => live && setBlock(b), () => undefined);
    return () => {
      live = false;
    };
  }, [tick]);
  useEffect(() => {
    if (!pollMs) return;
    const timer = setInterval(ask, pollMs);
    return () => clearInterval(timer);
  }, [pollMs]);
  for (const event of STATUS_EVENTS) useCoreEvent(event, ask); // a fixed list: the hooks' order never changes
  return block;
}

export type StatusLine = { text: string; link?: string };

/** The status line of a block, with the mode's name (Modes page) or without it (Home). */
export function aiStatusLine(t: TFunction, block: AiModeBlock | null | undefined, mode?: string): StatusLine | undefined {
  if (!block) return undefined;
  const named = mode !== undefined;
  switch (block.kind) {
    case "downloading":
      return { text: named ? t("overlay.modeToast.downloading", { mode, percent: block.percent }) : t("modes.aiStatus.downloading", { percent: block.percent }) };
    case "not_set_up":
      return { text: named ? t("overlay.modeToast.notSetUp", { mode }) : t("modes.aiStatus.notSetUp"), link: t("modes.aiStatus.setUp") };
    case "too_slow":
      return { text: t("modes.aiStatus.tooSlow"), link: t("settings.advanced.aiEditingOnSlow.label") };
    default:
      if (block.code === "off") {
        return { text: named ? t("overlay.modeToast.other.off", { mode }) : t("modes.aiStatus.other.off"), link: t("modes.aiStatus.turnOn") };
      }
      return { text: t(`modes.aiStatus.other.${block.code}`, { defaultValue: t("modes.aiStatus.notSetUp") }), link: t("modes.aiStatus.openSettings") };
  }
}

export function AiStatusLineView({ line }: { line: StatusLine | undefined }) {
  if (!line) return null;
  return (
    <p className="ai-status-line text-caption" data-testid="ai-status-line">
      {line.text}
      {line.link && (
        <>
          {" "}
          <a href="#" className="link" onClick={(e) => {
            e.preventDefault();
            e.stopPropagation();
            navigationStore.getState().openAiEditingSettings();
          }}>{line.link}</a>
        </>
      )}
    </p>
  );
}
