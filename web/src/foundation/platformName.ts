// The operating system's name as the pages use it, from the name the shell reports.

export type Platform = "macos" | "windows" | "linux" | "unknown";

/** The platform for a system's name ("linux", "macos", "Linux x86_64", "MacIntel", "Win32"); anything else is "unknown". */
export function platformFromName(name: string | undefined): Platform {
  const lower = (name ?? "").toLowerCase();
  if (lower.startsWith("mac")) return "macos";
  if (lower.startsWith("win")) return "windows";
  if (lower.startsWith("linux")) return "linux";
  return "unknown";
}
