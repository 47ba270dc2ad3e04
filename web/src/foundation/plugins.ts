// The shell's plugin commands that pages call directly, besides the command bindings. The window's
// permissions decide which of them a page may use.
import { invoke } from "../bridge";

export type UpdateDescription = { currentVersion: string; version: string; date?: string | null; body?: string | null };
export type DialogFilter = { name: string; extensions: string[] };

export const shell = {
  appVersion: () => invoke<string>("plugin:app|version", {}),
  systemLocale: () => invoke<string | null>("plugin:os|locale", {}),
  checkForUpdate: () => invoke<UpdateDescription | null>("plugin:updater|check", {}),
  restart: () => invoke<null>("plugin:process|restart", {}),
  startDragging: () => invoke<null>("plugin:window|start_dragging", {}),
  openUrl: (url: string) => invoke<null>("plugin:opener|open_url", { url }),
  openFileDialog: (filterName: string) =>
    invoke<string | null>("plugin:dialog|open", {
      options: { multiple: false, directory: false, filters: [{ name: filterName, extensions: ["json"] }] },
    }),
  saveFileDialog: (defaultPath: string, filters: DialogFilter[]) =>
    invoke<string | null>("plugin:dialog|save", { options: { defaultPath, filters } }),
  readTextFile: (path: string) => invoke<string>("plugin:fs|read_text_file", { path }),
  writeTextFile: (path: string, text: string) => invoke<null>("plugin:fs|write_text_file", { path, data: text }),
  readFile: (path: string) => invoke<number[]>("plugin:fs|read_file", { path }),
  checkAccessibilityPermission: () => invoke<boolean>("plugin:macos-permissions|check_accessibility_permission", {}),
  requestAccessibilityPermission: () => invoke<null>("plugin:macos-permissions|request_accessibility_permission", {}),
  checkMicrophonePermission: () => invoke<boolean>("plugin:macos-permissions|check_microphone_permission", {}),
  requestMicrophonePermission: () => invoke<null>("plugin:macos-permissions|request_microphone_permission", {}),
};
