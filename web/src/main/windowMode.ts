// Which of its three faces the main window shows first: the first-run flow, the permission screen
// or the normal window.
import { commands, type FirstRunStep } from "../bindings";
import { shell } from "../foundation";
import type { Platform } from "../helpers";

export type WindowMode = "first_run" | "permissions" | "done";
export type WindowStart = { mode: WindowMode; step: FirstRunStep };

async function showMainWindow(): Promise<void> {
  try {
    const outcome = await commands.showMainWindowCommand();
    if (outcome.status === "error") throw outcome.error;
  } catch (error) {
    console.warn("Failed to show main window for permission onboarding:", error);
  }
}

export async function decideWindowMode(on: Platform): Promise<WindowStart> {
  try {
    const outcome = await commands.getAppSettings();
    const settings = outcome.status === "ok" ? outcome.data : undefined;
    const step: FirstRunStep = settings?.first_run_step ?? (settings?.onboarding_completed ? "done" : "welcome");
    if (step !== "done") {
      await showMainWindow();
      return { mode: "first_run", step };
    }
    if (on === "macos") {
      try {
        const [accessibility, microphone] = await Promise.all([
          shell.checkAccessibilityPermission(),
          shell.checkMicrophonePermission(),
        ]);
        if (!accessibility || !microphone) {
          await showMainWindow();
          return { mode: "permissions", step: "welcome" };
        }
      } catch (error) {
        console.warn("Failed to check macOS permissions:", error);
      }
    }
    if (on === "windows") {
      try {
        const status = await commands.getWindowsMicrophonePermissionStatus();
        if (status.supported && status.overall_access === "denied") {
          await showMainWindow();
          return { mode: "permissions", step: "welcome" };
        }
      } catch (error) {
        console.warn("Failed to check Windows microphone permissions:", error);
      }
    }
    return { mode: "done", step: "welcome" };
  } catch (error) {
    console.error("Failed to check onboarding status:", error);
    return { mode: "permissions", step: "welcome" };
  }
}
