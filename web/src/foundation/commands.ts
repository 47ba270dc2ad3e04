// The command bindings as pages use them, and the thin calls of the overlay and answer-card pages:
// identifiers arrive as strings or numbers from the card's data and are sent as numbers; hold
// times are sent as whole milliseconds.
import { commands } from "../bindings";

export const commandBindings = commands;
export type CommandBindings = typeof commands;

/** True when the core's bindings have a command of that camelCase name. */
export function hasCommandBinding(name: string): name is keyof CommandBindings {
  return Object.prototype.hasOwnProperty.call(commands, name) && typeof (commands as Record<string, unknown>)[name] === "function";
}

type Id = number | string;

export const pageCalls = {
  answerCopy: (id: Id) => commands.answerCopy(Number(id)),
  answerInsert: (id: Id) => commands.answerInsert(Number(id)),
  answerReplace: (id: Id) => commands.answerReplace(Number(id)),
  answerSearchWeb: (id: Id) => commands.answerSearchWeb(Number(id)),
  voiceSpeak: (id: Id) => commands.voiceSpeak(Number(id)),
  overlayHoldResult: (ms: number) => commands.overlayHoldResult(Math.round(ms)),
  answerDiscard: commands.answerDiscard,
  answerMore: commands.answerMore,
  answerChip: commands.answerChip,
  answerFollowUp: commands.answerFollowUp,
  answerCardTyping: commands.answerCardTyping,
  answerCardMic: commands.answerCardMic,
  answerTranslateOnline: commands.answerTranslateOnline,
  answerInsertOption: commands.answerInsertOption,
  voicePause: commands.voicePause,
  voiceResume: commands.voiceResume,
  voiceStop: commands.voiceStop,
  screenPermissionStatus: commands.screenPermissionStatus,
  screenRequestPermission: commands.screenRequestPermission,
  screenOpenPermissionSettings: commands.screenOpenPermissionSettings,
  changeEnglishStyleSetting: commands.changeEnglishStyleSetting,
  changeScreenReadingEnabledSetting: commands.changeScreenReadingEnabledSetting,
  changeScreenAutoScrollSetting: commands.changeScreenAutoScrollSetting,
  openSupportGuide: commands.openSupportGuide,
  markTalkTipShown: commands.markTalkTipShown,
};
