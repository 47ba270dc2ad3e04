// The page's local storage (none where the browser refuses it) and the clipboard.

export function pageStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

/** Puts `text` on the clipboard; a failure is logged with `failure` when given, and answers false. */
export async function copyToClipboard(text: string, failure?: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch (error) {
    if (failure) console.error(failure, error);
    return false;
  }
}
