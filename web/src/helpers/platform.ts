// The operating system the page runs on, as the pages name it: the one the shell reports.
import { shellPlatformName } from "../bridge";
import { platformFromName, type Platform } from "../foundation/platformName";

export { platformFromName, type Platform };

export function platform(): Platform {
  return platformFromName(shellPlatformName());
}
