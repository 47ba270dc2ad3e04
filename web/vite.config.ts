// The page bundle: three pages (main window, recording overlay, answer card) and the chunks they
// share. Every asset is a file of its own (nothing inlined), so the asset table holds each font
// face and image under its own path.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const here = import.meta.dirname;

// The application's version, the project version of the top-level CMakeLists.txt: the build
// passes it (VIRETH_VERSION); a run outside the build (the unit tests) reads it there.
function applicationVersion(): string {
  if (process.env.VIRETH_VERSION) return process.env.VIRETH_VERSION;
  const found = /project\(vireth VERSION (\d+\.\d+\.\d+)/.exec(readFileSync(resolve(here, "../CMakeLists.txt"), "utf8"));
  if (!found) throw new Error("CMakeLists.txt names no project version");
  return found[1];
}

// Which shared chunk a module belongs to; entries keep the rest.
function chunkOf(id: string): string | undefined {
  const path = id.replaceAll("\\", "/");
  // Style sheets (the font faces among them) go with the page or chunk that imports them.
  if (path.endsWith(".css")) return undefined;
  if (path.includes("/node_modules/sonner/") || path.includes("/src/helpers/")) return "helpers";
  if (path.includes("/src/answer-card/")) return "answer-card";
  if (path.includes("/node_modules/") || path.includes("/src/foundation/") || path.includes("/src/locales/")) return "runtime";
  if (path.endsWith("/src/bindings.ts") || path.endsWith("/src/bridge.ts")) return "runtime";
  return undefined;
}

export default defineConfig({
  root: here,
  base: "/",
  define: { __VIRETH_VERSION__: JSON.stringify(applicationVersion()) },
  build: {
    outDir: process.env.VIRETH_PAGE_BUNDLE_OUT ?? resolve(here, "dist"),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      input: {
        index: resolve(here, "index.html"),
        overlay: resolve(here, "src/overlay/index.html"),
        answer: resolve(here, "src/answer/index.html"),
      },
      output: { manualChunks: chunkOf },
    },
  },
  test: {
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    environment: "node",
    // Each test file runs in a fresh context of one long-lived worker (its own modules, mocks and
    // page document) instead of a fresh process: a third less processor time than a process per
    // file, with the same isolation between files.
    pool: "vmThreads",
    // Each case waits for its page with real timers; on a loaded two-core machine a render can
    // take seconds, so the limit is far above what a case needs instead of vitest's 5 s.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
