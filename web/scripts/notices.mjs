// Writes src/main/about/notices.md, the licence notices the About page shows, from the licence
// files of every package the page bundle can include: all packages of package-lock.json that are
// not development-only, nested copies too. Run it after changing the dependencies:
//   node scripts/notices.mjs
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const here = join(import.meta.dirname, "..");
const lock = JSON.parse(readFileSync(join(here, "package-lock.json"), "utf8"));
const seen = new Map();
for (const [path, entry] of Object.entries(lock.packages)) {
  if (path === "" || entry.dev || entry.devOptional) continue;
  const name = path.slice(path.lastIndexOf("node_modules/") + "node_modules/".length);
  const id = `${name} ${entry.version}`;
  if (!seen.has(id)) seen.set(id, { name, version: entry.version, dir: join(here, path) });
}
const parts = ["# Open-source notices", "", "The pages of Vireth's windows include the following components.", ""];
for (const [, { name, version, dir }] of [...seen].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))) {
  const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  if (meta.version !== version) throw new Error(`${name}: node_modules has ${meta.version}, the lock file ${version}; run npm ci`);
  const file = readdirSync(dir).sort().find((f) => /^licen[cs]e/i.test(f));
  if (!file) throw new Error(`${name} has no licence file`);
  const text = readFileSync(join(dir, file), "utf8").replaceAll("```", "'''").trimEnd();
  parts.push(`<!-- app: ${name} ${version} | ${meta.license} -->`, "```", text, "```", "");
}
writeFileSync(join(here, "src/main/about/notices.md"), parts.join("\n"));
