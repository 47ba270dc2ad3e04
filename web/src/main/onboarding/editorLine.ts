// The AI editor's line under the Try box: where the editor is (ready, on its way, for later, or
// not possible here), from the ready reader, the modes' status and the editor download.
import { useEffect, useState } from "react";
import { commands, type AiModeBlock, type ModelDownloadProgress } from "../../bindings";
import { useCoreEvent } from "../../foundation";

export type EditorLine =
  | { kind: "ready" }
  | { kind: "coming"; line: "almost" | "downloading" | "reconnecting"; percent: number; minutes?: number }
  | { kind: "later" }
  | { kind: "cannot" };

/**
 * The line, or none until the ready reader and the modes' status have answered. `block` is the
 * modes' status (null: the AI modes can run); `bytesShown` the largest bytes_done seen.
 */
export function editorLine(ready: boolean | undefined, block: AiModeBlock | null | undefined,
  progress: ModelDownloadProgress | undefined, bytesShown: number): EditorLine | undefined {
  if (ready === undefined || block === undefined) return undefined;
  if (ready) return { kind: "ready" };
  if (block === null) return { kind: "coming", line: "almost", percent: 100 };
  const state = progress?.state;
  switch (block.kind) {
    case "downloading": {
      const total = progress?.bytes_total ?? 0;
      const percent = total > 0 ? Math.min(100, Math.floor((bytesShown * 100) / total)) : 0;
      const allOnDisk = total > 0 && bytesShown >= total;
      const line = state === "retrying" || state === "failed" ? "reconnecting"
        : state === "installing" || state === "installed" || (state === "verifying" && allOnDisk) ? "almost" : "downloading";
      const eta = progress?.eta_seconds;
      const minutes = state === "downloading" && eta !== null && eta !== undefined ? Math.max(1, Math.round(eta / 60)) : undefined;
      return { kind: "coming", line, percent, minutes };
    }
    case "not_set_up":
      return { kind: "later" };
    case "too_slow":
      return state === "installed" ? { kind: "cannot" } : { kind: "later" };
    default:
      return { kind: "cannot" };
  }
}

/** The modes' status: asked at once, every 2000 ms and on the editor's events; a failed ask keeps the last answer. */
export function useModesStatus(): AiModeBlock | null | undefined {
  const [block, setBlock] = useState<AiModeBlock | null>();
  const [asks, setAsks] = useState(0);
  useEffect(() => {
    let live = true;
    const ask = () => void commands.getAiModesStatus().then((b) => { if (live) setBlock(b ?? null); }, () => undefined);
    ask();
    const timer = setInterval(ask, 2000);
    return () => { live = false; clearInterval(timer); };
  }, [asks]);
  const again = () => setAsks((n) => n + 1);
  useCoreEvent("editor-model-download-progress", again);
  useCoreEvent("ai-editor-ready", again);
  useCoreEvent("ai-editor-too-slow", again);
  useCoreEvent("mode-selection-changed", again);
  return block;
}
