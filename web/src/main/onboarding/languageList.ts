// The dictation languages (code, English name, the language's own name) and which of them the
// language picker lists and lets the user choose, given the speech models.
import type { ModelInfo } from "../../bindings";
import { isAvailable, modelOf, supports } from "./engines";

export type DictationLanguage = { code: string; name: string; nativeName: string };

// code|English name|own name; "auto" and the plain "zh" are kept for lookups but never listed.
const TABLE = `auto|Auto Detect|Auto Detect
en|English|English
zh|Chinese|中文
zh-Hans|Chinese (Simplified)|简体中文
zh-Hant|Chinese (Traditional)|繁體中文
yue|Cantonese|粵語
de|German|Deutsch
es|Spanish|Español
ru|Russian|Русский
ko|Korean|한국어
fr|French|Français
ja|Japanese|日本語
pt|Portuguese|Português
tr|Turkish|Türkçe
pl|Polish|Polski
ca|Catalan|Català
nl|Dutch|Nederlands
ar|Arabic|العربية
sv|Swedish|Svenska
it|Italian|Italiano
id|Indonesian|Bahasa Indonesia
hi|Hindi|हिन्दी
fi|Finnish|Suomi
vi|Vietnamese|Tiếng Việt
he|Hebrew|עברית
uk|Ukrainian|Українська
el|Greek|Ελληνικά
ms|Malay|Bahasa Melayu
cs|Czech|Čeština
ro|Romanian|Română
da|Danish|Dansk
hu|Hungarian|Magyar
ta|Tamil|தமிழ்
no|Norwegian|Norsk
th|Thai|ไทย
ur|Urdu|اردو
hr|Croatian|Hrvatski
bg|Bulgarian|Български
lt|Lithuanian|Lietuvių
la|Latin|Latina
mi|Maori|Māori
ml|Malayalam|മലയാളം
cy|Welsh|Cymraeg
sk|Slovak|Slovenčina
te|Telugu|తెలుగు
fa|Persian|فارسی
lv|Latvian|Latviešu
bn|Bengali|বাংলা
sr|Serbian|Српски
az|Azerbaijani|Azərbaycanca
sl|Slovenian|Slovenščina
kn|Kannada|ಕನ್ನಡ
et|Estonian|Eesti
mk|Macedonian|Македонски
br|Breton|Brezhoneg
eu|Basque|Euskara
is|Icelandic|Íslenska
hy|Armenian|Հայերեն
ne|Nepali|नेपाली
mn|Mongolian|Монгол
bs|Bosnian|Bosanski
kk|Kazakh|Қазақ тілі
sq|Albanian|Shqip
sw|Swahili|Kiswahili
gl|Galician|Galego
mr|Marathi|मराठी
pa|Punjabi|ਪੰਜਾਬੀ
si|Sinhala|සිංහල
km|Khmer|ខ្មែរ
sn|Shona|ChiShona
yo|Yoruba|Yorùbá
so|Somali|Soomaali
af|Afrikaans|Afrikaans
oc|Occitan|Occitan
ka|Georgian|ქართული
be|Belarusian|Беларуская
tg|Tajik|Тоҷикӣ
sd|Sindhi|سنڌي
gu|Gujarati|ગુજરાતી
am|Amharic|አማርኛ
yi|Yiddish|ייִדיש
lo|Lao|ລາວ
uz|Uzbek|Oʻzbekcha
fo|Faroese|Føroyskt
ht|Haitian Creole|Kreyòl ayisyen
ps|Pashto|پښتو
tk|Turkmen|Türkmençe
nn|Nynorsk|Nynorsk
mt|Maltese|Malti
sa|Sanskrit|संस्कृतम्
lb|Luxembourgish|Lëtzebuergesch
my|Burmese|မြန်မာ
bo|Tibetan|བོད་སྐད་
tl|Tagalog|Tagalog
mg|Malagasy|Malagasy
as|Assamese|অসমীয়া
tt|Tatar|Татарча
haw|Hawaiian|ʻŌlelo Hawaiʻi
ln|Lingala|Lingála
ha|Hausa|Hausa
ba|Bashkir|Башҡортса
jw|Javanese|Basa Jawa
su|Sundanese|Basa Sunda`;

const ALL: readonly DictationLanguage[] = TABLE.split("\n").map((line) => {
  const [code, name, nativeName] = line.split("|");
  return { code, name, nativeName: nativeName || name };
});

/** A language's entry by its exact code. */
export const dictationLanguage = (code: string | undefined) => ALL.find((l) => l.code === code);

/** The picker's entries: English first, then by English name; "auto" and plain "zh" left out. */
export function listedLanguages(): DictationLanguage[] {
  const rest = ALL.filter((l) => !["auto", "zh", "en"].includes(l.code)).sort((a, b) => a.name.localeCompare(b.name));
  return [dictationLanguage("en")!, ...rest];
}

type Models = readonly Pick<ModelInfo, "engine" | "supported_languages" | "coming_soon">[];

/** Shown: English (unless left out), and every language a many-languages engine understands. */
export function isListed(models: Models, language: string): boolean {
  return language === "en" || supports(models, "many_languages", language) || supports(models, "many_languages_extended", language);
}

/** Choosable: an English or many-languages engine understands it, or the extended engine is to be had. */
export function isChoosable(models: Models, language: string): boolean {
  return supports(models, "english", language) || supports(models, "many_languages", language) ||
    (modelOf(models, "many_languages_extended") !== undefined && isAvailable(models, "many_languages_extended"));
}

export function matchesQuery(language: DictationLanguage, query: string): boolean {
  const q = query.trim().toLowerCase();
  return !q || language.name.toLowerCase().includes(q) || language.nativeName.toLowerCase().includes(q) || language.code.toLowerCase() === q;
}
