// A model that this copy of Vireth has no download address for: the core's words for it, which
// a failed download carries (its error text or its failure code).
export const NO_DOWNLOAD_SOURCE = "No download source for model";

/** Whether a download failed because there is nowhere to download the model from. */
export function isNoDownloadSource(text: string | null | undefined): boolean {
  return typeof text === "string" && text.includes(NO_DOWNLOAD_SOURCE);
}
