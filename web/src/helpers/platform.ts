// The operating system the page runs on, as the pages name it.
export type Platform = "macos" | "windows" | "linux" | "unknown";

/** The platform for an operating-system name as a browser reports it ("Linux x86_64", "MacIntel", "Win32"). */
export function platformFromName(name: string | undefined): Platform {
  const lower = (name ?? "").toLowerCase();
  if (lower.startsWith("mac")) return "macos";
  if (lower.startsWith("win")) return "windows";
  if (lower.startsWith("linux")) return "linux";
  return "unknown";
}

export function platform(): Platform {
  const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
  return platformFromName(nav?.userAgentData?.platform || nav?.platform);
}
