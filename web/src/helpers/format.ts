// Sizes, download times, time saved by dictating, durations and numbers as the pages show them.

/** The typing speed that dictation's time saved is measured against. */
export const TYPING_WORDS_PER_MINUTE = 40;

const BYTES_PER_MB = 1048576;

function decimals(value: number, digits: number): string {
  return value.toLocaleString(undefined, { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

export function sizeText(megabytes: number): string {
  if (!Number.isFinite(megabytes) || megabytes <= 0) return "Unknown size";
  if (megabytes >= 1024) {
    const gigabytes = megabytes / 1024;
    return `${decimals(gigabytes, gigabytes < 10 ? 1 : 0)} GB`;
  }
  return `${decimals(megabytes, megabytes < 100 ? 1 : 0)} MB`;
}

export function sizeTextOfBytes(bytes: number): string {
  return sizeText(bytes > 0 ? bytes / BYTES_PER_MB : 0.01);
}

/** Seconds until a download ends at `speed` megabytes per second, or undefined when that is unknown. */
export function downloadSecondsLeft(done: number, total: number, speed: number | null | undefined): number | undefined {
  if (speed == null || !(speed > 0) || !(done < total)) return undefined;
  return (total - done) / (speed * BYTES_PER_MB);
}

export type TimeSaved = { unit: "seconds" | "minutes"; value: number };

/** The time that typing `words` at `wordsPerMinute` would have taken, or undefined below 10 seconds. */
export function timeSaved(words: number, wordsPerMinute = TYPING_WORDS_PER_MINUTE): TimeSaved | undefined {
  const seconds = (words / wordsPerMinute) * 60;
  if (!Number.isFinite(seconds) || seconds < 10) return undefined;
  if (seconds < 60) return { unit: "seconds", value: Math.round(seconds / 5) * 5 };
  if (seconds < 120) return { unit: "minutes", value: 1 };
  return { unit: "minutes", value: Math.round(seconds / 60) };
}

/** Whole minutes that dictating gave back against typing, or undefined when it gave none. */
export function minutesGivenBack(words: number, spokenMs: number, wordsPerMinute = TYPING_WORDS_PER_MINUTE): number | undefined {
  const minutes = words / wordsPerMinute - spokenMs / 60000;
  if (!Number.isFinite(minutes) || minutes <= 0) return undefined;
  return Math.round(minutes);
}

export function durationText(minutes: number): string {
  if (minutes < 60) return `${minutes} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes - hours * 60;
  return rest === 0 ? `${hours} hr` : `${hours} hr ${rest} min`;
}

export type MinutesBand = "workingMonth" | "workingWeek" | "workingDay" | "hours" | "minutes";

export function minutesBand(minutes: number): MinutesBand {
  if (minutes >= 9600) return "workingMonth";
  if (minutes >= 2400) return "workingWeek";
  if (minutes >= 480) return "workingDay";
  if (minutes >= 60) return "hours";
  return "minutes";
}

export function numberText(value: number, language: string): string {
  try {
    return new Intl.NumberFormat(language).format(value);
  } catch {
    return String(value);
  }
}
