// The shared controls of the main window's pages.
export * from "./Button";
export * from "./Dropdown";
export * from "./ModalDialog";
export * from "./ProgressBars";
export * from "./SettingRow";
export * from "./SettingSlider";
export * from "./SettingsGroup";
export * from "./ToggleSwitch";
