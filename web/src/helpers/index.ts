// The helpers the main window and the recording overlay share. None of them keeps state.
export * from "./format";
export * from "./keys";
export * from "./navigationStore";
export * from "./platform";
export * from "./ProvenText";
export * from "./TaggedText";
export * from "./pageStorage";
export * from "./toast";

/** The AI-editing group of the advanced settings; the main window scrolls to it. */
export const AI_EDITING_SETTINGS_ID = "settings-ai-editing";
export * from "./wordInput";
export * from "./downloadSource";
