// Writes src/main/about/notices.md, the licence notices the About page shows, from the licence
// files of the page bundle's dependencies. Run it after changing the dependencies:
//   node scripts/notices.mjs
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const here = join(import.meta.dirname, "..");
const pkg = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
const parts = ["# Open-source notices", "", "The pages of Vireth's windows include the following components.", ""];
for (const name of Object.keys(pkg.dependencies).sort()) {
  const dir = join(here, "node_modules", name);
  const meta = JSON.parse(readFileSync(join(dir, "package.json"), "utf8"));
  const file = readdirSync(dir).find((f) => /^licen[cs]e/i.test(f));
  if (!file) throw new Error(`${name} has no licence file`);
  const text = readFileSync(join(dir, file), "utf8").replaceAll("```", "'''").trimEnd();
  parts.push(`<!-- app: ${name} ${meta.version} | ${meta.license} -->`, "```", text, "```", "");
}
writeFileSync(join(here, "src/main/about/notices.md"), parts.join("\n"));
