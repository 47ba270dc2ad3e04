// Writes the voice's pronunciation lexicon from the pronouncing dictionary's npm package:
//   node scripts/make_lexicon.mjs <package folder> <lexicon.txt>
// One line per word: the lower-case word, a TAB, and its phonemes as code letters (a vowel with
// its stress digit, a consonant alone). Alternative pronunciations ("word(2)") and words with
// characters other than a-z and the apostrophe are left out.
import { writeFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import path from "node:path";

const codes = {
  AA: "a", AE: "b", AH: "c", AO: "d", AW: "e", AY: "f", EH: "g", ER: "h", IH: "i", IY: "j",
  OW: "k", OY: "l", UH: "m", UW: "n", EY: "o",
  B: "B", CH: "C", D: "D", DH: "E", F: "F", G: "G", HH: "H", JH: "J", K: "K", L: "L", M: "M",
  N: "N", ZH: "O", P: "P", SH: "Q", R: "R", S: "S", T: "T", TH: "U", V: "V", W: "W", NG: "X",
  Y: "Y", Z: "Z",
};

function codeText(phones) {
  let out = "";
  for (const phone of phones.trim().split(/\s+/)) {
    const match = /^([A-Z]+)([0-9]?)$/.exec(phone);
    if (!match || !(match[1] in codes)) return null;
    const letter = codes[match[1]];
    const vowel = letter >= "a" && letter <= "z";
    if (vowel !== (match[2] !== "")) return null;
    out += letter + match[2];
  }
  return out;
}

const [packageDir, outFile] = process.argv.slice(2);
if (!packageDir || !outFile) {
  console.error("usage: node make_lexicon.mjs <package folder> <lexicon.txt>");
  process.exit(2);
}
const { dictionary } = await import(pathToFileURL(path.resolve(packageDir, "index.js")).href);
const lines = [];
let skipped = 0;
for (const [word, phones] of Object.entries(dictionary)) {
  if (!/^[a-z']+$/.test(word)) continue;
  const code = codeText(phones);
  if (code === null) {
    skipped += 1;
    continue;
  }
  lines.push(`${word}\t${code}`);
}
lines.sort();
writeFileSync(outFile, lines.join("\n") + "\n");
console.log(`${lines.length} words written to ${outFile}${skipped ? `, ${skipped} with unknown phonemes left out` : ""}`);
