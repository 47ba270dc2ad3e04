// The page bundle: three pages (main window, recording overlay, answer card) and the chunks they
// share. Every asset is a file of its own (nothing inlined), so the asset table holds each font
// face and image under its own path.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

const here = import.meta.dirname;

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
    // A busy machine (the whole suite runs beside the page tests) must not fail a test that is only
    // slow: the default 5 s limit was reached by a History test under load.
    testTimeout: 60_000,
  },
});
