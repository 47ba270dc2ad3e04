// The three phrase tables of the lexicon as written: spoken edit commands, formatting and case
// phrases, and spoken language names. phrase_lexicon.cpp turns them into hash maps; private to the
// lexicon and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>

#include "text/edit_catalogue.h"

namespace vireth::text::lexicon_tables {

struct EditCommandSource {
  EditCommand command;
  std::span<const std::string_view> phrases;
};

struct FormatSource {
  std::string_view phrase;
  std::uint8_t group;  // 0 apply a style, 1 remove a style, 2 case change or line operation
  std::uint8_t kind;
};

struct LanguageSource {
  std::string_view spoken;
  std::string_view name;  // canonical English name
};

// Spoken edit commands: one list per command, the lists paired with their EditCommand in
// edit_command_phrases below, in command order.
inline constexpr std::string_view fix_grammar_phrases[] = {
    "fix the grammar", "fix grammar", "correct the grammar", "correct grammar", "check the grammar",
    "grammar check", "grammar", "fix the grammar mistakes", "fix the grammatical errors",
    "fix grammar errors", "fix up the grammar", "grammatically correct", "improve the grammar",
    "correct the english", "fix the english", "good english", "proper english", "correct english",
    "fix the tenses", "corrige la grammaire", "corriger la grammaire", "corrigez la grammaire",
    "corrige les fautes de grammaire", "corrige la gramática", "corregir la gramática",
    "corrija la gramática", "arregla la gramática", "corrige a gramática", "corrigir a gramática",
    "corrija a gramática", "korrigiere die grammatik", "korrigier die grammatik",
    "grammatik korrigieren", "verbessere die grammatik", "grammatik verbessern",
};
inline constexpr std::string_view fix_spelling_phrases[] = {
    "fix the spelling", "fix spelling", "correct the spelling", "correct spelling",
    "check the spelling", "spell check", "spellcheck", "spell-check", "spelling", "fix the typos",
    "fix typos", "fix the typo", "fix up the spelling", "correct the typos", "typos",
    "fix the spelling mistakes", "fix spelling mistakes", "fix the spelling errors",
    "corrige l'orthographe", "corriger l'orthographe", "corrigez l'orthographe",
    "corrige les fautes d'orthographe", "vérifie l'orthographe", "orthographe",
    "corrige la ortografía", "corregir la ortografía", "corrija la ortografía",
    "revisa la ortografía", "ortografía", "corrige a ortografia", "corrigir a ortografia",
    "corrija a ortografia", "korrigiere die rechtschreibung", "rechtschreibung korrigieren",
    "prüfe die rechtschreibung", "rechtschreibung prüfen", "rechtschreibung",
    "korrigiere die tippfehler", "tippfehler korrigieren",
};
inline constexpr std::string_view fix_punctuation_phrases[] = {
    "fix the punctuation", "fix punctuation", "correct the punctuation", "correct punctuation",
    "add punctuation", "add the punctuation", "punctuate", "punctuate it", "punctuation",
    "fix the commas", "fix the full stops", "add commas", "add full stops",
    "add commas and full stops", "add periods", "corrige la ponctuation", "corriger la ponctuation",
    "ajoute la ponctuation", "ponctuation", "ponctue", "corrige la puntuación",
    "corregir la puntuación", "añade puntuación", "puntuación", "corrige a pontuação",
    "corrigir a pontuação", "pontuação", "korrigiere die zeichensetzung",
    "zeichensetzung korrigieren", "zeichensetzung", "korrigiere die interpunktion", "interpunktion",
};
inline constexpr std::string_view proofread_phrases[] = {
    "proofread", "proof read", "proof-read", "proof it", "proofread and correct", "correct", "fix",
    "fix the mistakes", "fix mistakes", "fix the errors", "fix errors", "correct the mistakes",
    "correct mistakes", "correct the errors", "correct errors", "check for mistakes",
    "check for errors", "check it for mistakes", "fix everything", "fix it up",
    "correct everything", "corrige", "corrige les fautes", "corrige les erreurs", "relis",
    "relecture", "corriger", "corrige los errores", "corregir", "corrige los fallos", "corrija",
    "corrigir", "corrige os erros", "korrigiere", "korrigier", "korrigiere die fehler",
    "fehler korrigieren", "korrekturlesen", "korrektur lesen",
};
inline constexpr std::string_view clean_up_phrases[] = {
    "clean it up", "clean up", "cleanup", "clean-up", "tidy it up", "tidy up", "tidy", "tidier",
    "neaten it up", "neaten", "neater", "neat", "polish", "polish it up", "polish up",
    "more polished", "polished", "clean", "cleaner", "spruce it up", "give it a polish", "refine",
    "touch it up", "brush it up", "nettoie", "nettoie le texte", "mets au propre",
    "mettre au propre", "peaufine", "plus propre", "limpia", "limpia el texto", "pule", "pulir",
    "más limpio", "limpa", "limpe", "limpar", "mais limpo", "arruma", "räum das auf", "räum es auf",
    "aufräumen", "bereinige", "bereinigen", "poliere", "sauberer",
};
inline constexpr std::string_view remove_fillers_phrases[] = {
    "remove filler words", "remove the fillers", "remove fillers", "remove the filler",
    "filler words", "no filler words", "without filler words", "without fillers",
    "take out the filler words", "take out the fillers", "delete the filler words",
    "cut the filler words", "cut the fillers", "get rid of the filler words",
    "get rid of the fillers", "strip the filler words", "remove the ums", "remove the ahs",
    "remove the uhs", "remove the ums and ahs", "remove the ums and uhs", "take out the ums",
    "get rid of the ums", "delete the ums", "cut the ums", "remove ums", "remove the umms",
    "remove the uhms", "remove the hesitations", "remove the stammering", "remove the stutters",
    "enlève les mots de remplissage", "supprime les mots de remplissage", "enlève les hésitations",
    "supprime les hésitations", "sans mots de remplissage", "enlève les tics de langage",
    "quita las muletillas", "elimina las muletillas", "sin muletillas",
    "quita las palabras de relleno", "elimina las palabras de relleno",
    "remove os vícios de linguagem", "tira os vícios de linguagem", "sem vícios de linguagem",
    "remove as palavras de preenchimento", "entferne die füllwörter", "entferne füllwörter",
    "füllwörter entfernen", "ohne füllwörter", "lösche die füllwörter",
};
inline constexpr std::string_view formal_phrases[] = {
    "formal", "more formal", "formally", "more formally", "professional", "more professional",
    "professionally", "official", "more official", "officially", "formalise", "formalize",
    "businesslike", "business like", "business-like", "corporate", "business tone", "formal tone",
    "professional tone", "serious", "more serious", "less casual", "not so casual", "less informal",
    "work appropriate", "plus formel", "formel", "formelle", "plus formelle", "professionnel",
    "professionnelle", "plus professionnel", "plus professionnelle", "soutenu", "plus soutenu",
    "officiel", "plus officiel", "moins familier", "más formal", "profesional", "más profesional",
    "formaliza", "más serio", "oficial", "más oficial", "menos informal", "mais formal",
    "profissional", "mais profissional", "mais sério", "mais oficial", "formeller", "formell",
    "förmlicher", "förmlich", "professioneller", "professionell", "geschäftlich", "geschäftlicher",
    "seriöser", "offizieller", "weniger locker",
};
inline constexpr std::string_view casual_phrases[] = {
    "casual", "more casual", "casually", "informal", "more informal", "informally", "less formal",
    "not so formal", "not as formal", "less stiff", "relaxed", "more relaxed", "chill", "chilled",
    "chilled out", "laid back", "laid-back", "friendly", "friendlier", "more friendly", "chatty",
    "chattier", "conversational", "more conversational", "colloquial", "everyday language",
    "casual tone", "friendly tone", "less stuffy", "less corporate", "less serious", "easygoing",
    "décontracté", "décontractée", "plus décontracté", "plus décontractée", "amical", "amicale",
    "plus amical", "plus amicale", "informel", "informelle", "plus informel", "moins formel",
    "moins formelle", "sympa", "plus sympa", "familier", "plus familier", "détendu", "plus détendu",
    "más informal", "más casual", "amigable", "más amigable", "relajado", "más relajado",
    "menos formal", "cercano", "más cercano", "coloquial", "mais informal", "descontraído",
    "mais descontraído", "amigável", "mais amigável", "mais casual", "mais leve", "lockerer",
    "locker", "freundlicher", "freundlich", "entspannt", "entspannter", "lässig", "lässiger",
    "weniger formell", "weniger förmlich", "informell", "informeller", "umgangssprachlich",
    "umgangssprachlicher", "nicht so formell",
};
inline constexpr std::string_view warmer_phrases[] = {
    "warmer", "warm", "more warm", "warm it up", "warmer tone", "more welcoming", "welcoming",
    "heartfelt", "more heartfelt", "more human", "more personal", "nicer", "kinder", "caring",
    "more caring", "empathetic", "more empathetic", "compassionate", "more compassionate",
    "plus chaleureux", "chaleureux", "plus chaleureuse", "plus humain", "más cálido", "cálido",
    "más cálida", "más cariñoso", "más humano", "mais caloroso", "caloroso", "mais acolhedor",
    "acolhedor", "mais humano", "wärmer", "herzlicher", "herzlich", "persönlicher", "einfühlsamer",
};
inline constexpr std::string_view polite_phrases[] = {
    "polite", "more polite", "politer", "politely", "more politely", "courteous", "more courteous",
    "respectful", "more respectful", "respectfully", "well-mannered", "polite tone", "plus poli",
    "poli", "polie", "plus polie", "courtois", "plus courtois", "respectueux", "plus respectueux",
    "plus aimable", "aimable", "gentil", "más amable", "amable", "más educado", "educado",
    "más educada", "cortés", "más cortés", "respetuoso", "más respetuoso", "mais educado",
    "mais educada", "mais gentil", "cortês", "mais cortês", "respeitoso", "mais respeitoso",
    "höflicher", "höflich", "respektvoller", "respektvoll",
};
inline constexpr std::string_view confident_phrases[] = {
    "confident", "more confident", "confidently", "more confidently", "assertive", "more assertive",
    "assertively", "stronger", "strong", "self-assured", "sure of itself", "less hesitant",
    "less tentative", "less unsure", "less timid", "decisive", "more decisive", "direct",
    "more direct", "firmer", "firm", "authoritative", "more authoritative", "powerful",
    "more powerful", "less apologetic", "less wishy-washy", "plus confiant", "confiant",
    "plus assuré", "assuré", "plus sûr de soi", "plus affirmé", "plus direct", "plus ferme",
    "más seguro", "más confiado", "más asertivo", "asertivo", "más directo", "más firme",
    "mais confiante", "confiante", "mais seguro", "mais assertivo", "assertivo", "mais direto",
    "mais firme", "selbstbewusster", "selbstbewusst", "selbstsicherer", "bestimmter", "direkter",
    "entschlossener",
};
inline constexpr std::string_view persuasive_phrases[] = {
    "persuasive", "more persuasive", "persuasively", "convincing", "more convincing", "compelling",
    "more compelling", "punchier", "punchy", "salesy", "more salesy", "sell it", "sell it better",
    "engaging", "more engaging", "catchier", "catchy", "more exciting", "exciting",
    "more enthusiastic", "enthusiastic", "more impactful", "impactful", "more appealing",
    "appealing", "more motivating", "motivating", "inspiring", "more inspiring", "plus persuasif",
    "persuasif", "plus convaincant", "convaincant", "plus percutant", "percutant",
    "plus accrocheur", "accrocheur", "más persuasivo", "persuasivo", "más convincente",
    "convincente", "más atractivo", "más impactante", "mais persuasivo", "mais convincente",
    "mais atraente", "mais impactante", "überzeugender", "überzeugend", "packender",
    "ansprechender", "mitreißender",
};
inline constexpr std::string_view softer_phrases[] = {
    "softer", "soft", "soften", "soften the tone", "softer tone", "gentler", "gentle",
    "more gentle", "gently", "softer and gentler", "soft and gentle", "tone it down", "tone down",
    "milder", "mild", "tactful", "more tactful", "diplomatic", "more diplomatic", "less direct",
    "calmer", "more calm", "less intense", "plus doux", "plus douce", "doux", "adoucis",
    "adoucis le ton", "adoucir", "plus diplomate", "plus délicat", "moins direct", "más suave",
    "suave", "suaviza", "suavizar", "más diplomático", "más delicado", "mais suave",
    "mais diplomático", "mais delicado", "sanfter", "weicher", "diplomatischer", "behutsamer",
    "abschwächen", "weniger direkt",
};
inline constexpr std::string_view neutral_phrases[] = {
    "neutral", "more neutral", "neutral tone", "objective", "more objective", "impartial",
    "more impartial", "unbiased", "less biased", "less emotional", "balanced", "more balanced",
    "factual", "more factual", "matter-of-fact", "matter of fact", "less opinionated", "neutre",
    "plus neutre", "objectif", "plus objectif", "plus factuel", "más neutral", "neutro",
    "más neutro", "objetivo", "más objetivo", "mais neutro", "mais objetivo", "imparcial",
    "neutraler", "sachlicher", "sachlich", "objektiver", "objektiv",
};
inline constexpr std::string_view apologetic_phrases[] = {
    "apologetic", "more apologetic", "apologise", "apologize", "apology", "an apology",
    "add an apology", "say sorry", "apologetic tone", "remorseful", "contrite", "regretful",
    "plus désolé", "avec des excuses", "présente des excuses", "más arrepentido",
    "con una disculpa", "pide disculpas", "mais arrependido", "com um pedido de desculpas",
    "pede desculpas", "entschuldigender", "mit einer entschuldigung",
};
inline constexpr std::string_view less_harsh_phrases[] = {
    "less harsh", "not so harsh", "not as harsh", "not harsh", "less aggressive",
    "not so aggressive", "less blunt", "less rude", "not rude", "less angry", "less rough",
    "less mean", "less confrontational", "less critical", "less hostile", "less abrasive",
    "less cold", "less negative", "less pushy", "less demanding", "less bossy", "less severe",
    "less strict", "less sharp", "less passive aggressive", "moins dur", "moins sec",
    "moins agressif", "moins brutal", "moins sévère", "moins froid", "menos duro", "menos agresivo",
    "menos brusco", "menos tajante", "menos severo", "menos frío", "menos agressivo", "menos rude",
    "menos ríspido", "weniger hart", "weniger harsch", "weniger aggressiv", "weniger schroff",
    "weniger streng", "weniger unhöflich",
};
inline constexpr std::string_view shorter_phrases[] = {
    "shorter", "short", "shorten", "concise", "more concise", "concisely", "tighten",
    "tighten it up", "tighter", "brief", "briefer", "briefly", "condense", "condensed",
    "trim it down", "cut it down", "cut it short", "less wordy", "not so wordy", "fewer words",
    "use fewer words", "reduce", "reduce the length", "reduce the word count", "shrink", "compress",
    "snappier", "snappy", "crisper", "crisp", "more crisp", "crisp it up", "succinct",
    "more succinct", "short and sweet", "straight to the point", "more to the point",
    "cut the fluff", "remove the fluff", "less long", "not so long", "shorter version", "abridge",
    "abbreviate", "pare it down", "boil it down", "half the length", "streamline", "leaner",
    "less verbose", "trim the fat", "cut the waffle", "less waffle", "plus court", "plus courte",
    "raccourcis", "raccourcir", "raccourcissez", "abrège", "abréger", "plus concis", "plus concise",
    "concis", "plus bref", "plus brève", "resserre", "moins long", "más corto", "más corta",
    "corto", "acorta", "acortar", "más breve", "breve", "más conciso", "más concisa", "conciso",
    "abrevia", "menos largo", "mais curto", "mais curta", "curto", "encurta", "encurtar", "encurte",
    "mais conciso", "mais concisa", "mais breve", "reduz", "reduza", "kürzer", "kürze", "kürz",
    "kürzen", "knapper", "knapp", "prägnanter", "prägnant", "kurz", "kürzer fassen", "straffen",
    "straffe", "komprimiere",
};
inline constexpr std::string_view longer_phrases[] = {
    "longer", "lengthen", "expand", "expand on it", "expand upon it", "add detail", "add details",
    "add more detail", "add more details", "more detail", "more details", "more detailed",
    "detailed", "in more detail", "in detail", "go into more detail", "go into detail", "elaborate",
    "elaborate on it", "flesh it out", "extend", "long", "longer version", "beef it up",
    "pad it out", "develop", "more depth", "add depth", "add more", "say more", "write more",
    "more words", "more thorough", "thorough", "fuller", "fuller version", "richer",
    "double the length", "plus long", "plus longue", "développe", "développer", "allonge",
    "rallonge", "allonger", "plus détaillé", "plus détaillée", "détaille", "ajoute des détails",
    "plus complet", "étoffe", "más largo", "más larga", "amplía", "ampliar", "alarga", "alargar",
    "más detallado", "más detallada", "detallado", "detalla", "añade detalles",
    "añade más detalles", "desarrolla", "expande", "mais longo", "mais longa", "expandir", "alonga",
    "alongar", "mais detalhado", "mais detalhada", "detalha", "adiciona detalhes", "desenvolve",
    "desenvolva", "länger", "ausführlicher", "ausführlich", "erweitere", "erweitern",
    "detaillierter", "mehr details", "füge details hinzu", "ausbauen", "baue das aus",
};
inline constexpr std::string_view simpler_phrases[] = {
    "simpler", "simple", "more simple", "simplify", "simplified", "plain english",
    "in plain english", "plain language", "simple english", "simple language", "simple words",
    "simpler words", "simpler language", "easier", "easier to read", "easier to understand",
    "easy to read", "easy to understand", "more readable", "readable", "less complicated",
    "less complex", "less technical", "non-technical", "layman's terms", "in layman's terms",
    "laymans terms", "for a layman", "dumb it down", "explain it simply", "simply",
    "in simple terms", "simple terms", "less jargon", "no jargon", "without jargon",
    "remove the jargon", "basic english", "simplify the language", "simplify the wording",
    "for a child", "plus simple", "simplifie", "simplifier", "simplifiez", "en termes simples",
    "plus facile à lire", "plus facile à comprendre", "plus lisible", "en langage simple",
    "más simple", "más sencillo", "más sencilla", "sencillo", "simplifica", "simplificar",
    "más fácil", "más fácil de leer", "más fácil de entender", "en palabras sencillas",
    "en lenguaje sencillo", "mais simples", "simplifique", "mais fácil", "mais fácil de ler",
    "mais fácil de entender", "em linguagem simples", "em palavras simples", "einfacher",
    "vereinfache", "vereinfachen", "verständlicher", "leichter verständlich",
    "in einfacher sprache", "einfache sprache", "in einfachen worten", "leichter zu lesen",
};
inline constexpr std::string_view summary_phrases[] = {
    "summarise", "summarize", "summary", "sum it up", "give me a summary", "write a summary",
    "brief summary", "short summary", "quick summary", "tldr", "tl;dr", "recap", "synopsis",
    "summarised", "summarized", "overview", "an overview", "executive summary", "the short version",
    "résume", "résumer", "résumez", "fais un résumé", "un résumé", "en résumé", "synthétise",
    "une synthèse", "resumir", "resuma", "haz un resumen", "un resumen", "resumen", "en resumen",
    "sintetiza", "faz um resumo", "um resumo", "resumo", "em resumo", "fasse zusammen",
    "fasse das zusammen", "fass das zusammen", "fass zusammen", "zusammenfassen", "zusammenfassung",
    "eine zusammenfassung", "kurzfassung",
};
inline constexpr std::string_view key_points_phrases[] = {
    "key points", "the key points", "main points", "key takeaways", "takeaways", "highlights",
    "the gist", "main ideas", "key ideas", "pull out the key points", "extract the key points",
    "list the key points", "list the main points", "give me the key points",
    "give me the main points", "just the key points", "key point", "important points",
    "main takeaways", "summarise the main points", "summarise the key points",
    "summarize the key points", "summarize the main points", "key facts", "the essentials",
    "points clés", "les points clés", "points principaux", "l'essentiel", "idées principales",
    "à retenir", "puntos clave", "puntos principales", "ideas principales", "lo esencial",
    "ideas clave", "pontos principais", "pontos-chave", "pontos chave", "ideias principais",
    "o essencial", "kernpunkte", "die wichtigsten punkte", "hauptpunkte", "kernaussagen",
};
inline constexpr std::string_view one_sentence_phrases[] = {
    "one sentence", "a single sentence", "single sentence", "one line", "a one-liner", "one-liner",
    "one liner", "say it in one sentence", "sum it up in one sentence", "summarise in one sentence",
    "summarize in one sentence", "one sentence summary", "boil it down to one sentence",
    "condense it into one sentence", "just one sentence", "one short sentence", "en une phrase",
    "une seule phrase", "en une seule phrase", "résume en une phrase", "en una frase",
    "una sola frase", "en una oración", "resume en una frase", "em uma frase", "numa frase",
    "uma frase só", "em uma só frase", "in einem satz", "in einem einzigen satz", "ein satz",
};
inline constexpr std::string_view clearer_phrases[] = {
    "clearer", "more clear", "clarify", "clear it up", "clearer wording", "easier to follow",
    "more understandable", "understandable", "less confusing", "not confusing", "less vague",
    "less ambiguous", "more precise", "precise", "more specific", "clarity", "more clarity",
    "improve the clarity", "improve clarity", "more coherent", "coherent", "more logical",
    "easier to grasp", "plus clair", "plus claire", "clarifie", "clarifier", "plus compréhensible",
    "plus précis", "más claro", "más clara", "aclara", "aclarar", "más comprensible", "más preciso",
    "mais claro", "mais clara", "esclarece", "clarifica", "mais compreensível", "mais preciso",
    "klarer", "deutlicher", "präziser", "eindeutiger", "klarer formulieren",
};
inline constexpr std::string_view paraphrase_phrases[] = {
    "paraphrase", "reword", "rewrite", "rephrase", "say it differently", "say it another way",
    "say it in another way", "put it differently", "put it another way", "in other words",
    "in different words", "in your own words", "word it differently", "phrase it differently",
    "write it differently", "differently", "another way", "rework", "reformulate",
    "rewrite it in your own words", "say it better", "another version", "give me another version",
    "a different version", "alternative wording", "different wording", "new wording", "restate",
    "redraft", "reformule", "reformuler", "reformulez", "réécris", "réécrire", "dis-le autrement",
    "autrement", "en d'autres termes", "d'une autre façon", "d'une autre manière", "parafrasea",
    "reescribe", "reescribir", "reformula", "dilo de otra manera", "de otra manera",
    "de otra forma", "con otras palabras", "reescreve", "reescreva", "reescrever", "parafraseia",
    "parafraseie", "diz de outra forma", "de outra forma", "de outro jeito", "com outras palavras",
    "formuliere um", "formuliere das um", "formulier das um", "umformulieren", "schreib es um",
    "schreibe es um", "schreib das um", "umschreiben", "paraphrasiere", "anders formulieren",
    "formuliere es anders", "mit anderen worten",
};
inline constexpr std::string_view flow_phrases[] = {
    "flow better", "flow", "flows better", "better flow", "improve the flow", "improve flow",
    "smoother", "smooth", "smooth it out", "read better", "reads better", "more natural", "natural",
    "more fluid", "fluid", "more fluent", "fluent", "less choppy", "less clunky", "less awkward",
    "not awkward", "improve", "better", "improve the writing", "improve the wording",
    "better wording", "polish the wording", "connect the sentences", "better transitions",
    "add transitions", "smoother transitions", "more cohesive", "cohesive", "plus fluide", "fluide",
    "fluidifie", "améliore la fluidité", "plus naturel", "plus naturelle", "améliore",
    "mieux écrit", "más fluido", "más fluida", "fluido", "más natural", "mejora", "mejorar",
    "que fluya mejor", "mejor redactado", "mais fluido", "mais fluida", "mais natural", "melhora",
    "melhore", "melhorar", "mais fluente", "flüssiger", "natürlicher", "besser lesbar",
    "verbessere", "verbessern", "besser", "runder",
};
inline constexpr std::string_view stronger_opening_phrases[] = {
    "stronger opening", "a stronger opening", "give it a stronger opening", "better opening",
    "stronger start", "better start", "stronger intro", "better intro", "stronger introduction",
    "better introduction", "improve the opening", "improve the intro", "improve the introduction",
    "improve the beginning", "better beginning", "stronger beginning", "punchier opening",
    "punchier intro", "make the opening stronger", "make the opening punchier",
    "make the intro stronger", "make the start stronger", "make the beginning stronger",
    "strengthen the opening", "strengthen the intro", "start stronger", "open stronger",
    "better hook", "stronger hook", "hook", "better first line", "stronger first line",
    "stronger first sentence", "better first sentence", "stronger lead", "catchier opening",
    "catchier intro", "more engaging opening", "attention-grabbing opening",
    "une meilleure introduction", "une meilleure accroche", "une accroche plus forte",
    "un début plus fort", "une introduction plus forte", "un mejor comienzo",
    "una introducción más fuerte", "un inicio más fuerte", "una mejor introducción",
    "uma abertura mais forte", "um começo mais forte", "uma introdução mais forte",
    "um início mais forte", "einen stärkeren einstieg", "stärkerer einstieg",
    "einen besseren einstieg", "eine bessere einleitung", "einen stärkeren anfang",
};
inline constexpr std::string_view email_phrases[] = {
    "email", "an email", "e-mail", "mail", "email format", "formal email", "professional email",
    "business email", "draft an email", "write an email", "email draft", "email version",
    "un courriel", "courriel", "correo", "un correo", "correo electrónico",
};
inline constexpr std::string_view reply_phrases[] = {
    "reply", "a reply", "write a reply", "draft a reply", "response", "a response",
    "write a response", "draft a response", "reply email", "polite reply", "respond", "une réponse",
    "réponse", "en réponse", "rédige une réponse", "una respuesta", "respuesta",
    "redacta una respuesta", "uma resposta", "resposta", "eine antwort", "antwort", "antwortmail",
};
inline constexpr std::string_view text_message_phrases[] = {
    "text message", "a text message", "sms", "sms message", "whatsapp message", "whatsapp",
    "chat message", "short message", "message", "slack message", "teams message", "imessage", "dm",
    "direct message", "message court", "mensaje", "mensaje de texto", "mensagem",
    "mensagem de texto", "nachricht", "textnachricht",
};
inline constexpr std::string_view notes_phrases[] = {
    "notes", "make notes", "note form", "in note form", "meeting notes", "quick notes",
    "short notes", "write notes", "notes format", "study notes", "lecture notes", "meeting minutes",
    "sous forme de notes", "prise de notes", "notas", "unas notas", "apuntes", "em forma de notas",
    "anotações", "notizen",
};
inline constexpr std::string_view action_items_phrases[] = {
    "action items", "action points", "a list of action items", "action item list", "action list",
    "to-do list", "to-dos", "tasks", "a task list", "list of tasks", "next steps", "checklist",
    "follow-ups", "follow ups", "deliverables", "pull out the action items",
    "extract the action items", "list the action items", "liste de tâches", "tâches",
    "actions à faire", "points d'action", "liste de choses à faire", "prochaines étapes",
    "lista de tareas", "tareas", "tareas pendientes", "puntos de acción", "próximos pasos",
    "lista de tarefas", "tarefas", "itens de ação", "próximos passos", "aufgabenliste",
    "to-do-liste", "aufgaben", "nächste schritte",
};
inline constexpr std::string_view agenda_phrases[] = {
    "agenda", "meeting agenda", "agenda for the meeting", "agenda items", "running order",
    "ordre du jour", "orden del día", "pauta", "pauta da reunião", "tagesordnung",
};
inline constexpr std::string_view short_post_phrases[] = {
    "short post", "post", "social media post", "social post", "tweet", "linkedin post", "linkedin",
    "instagram caption", "caption", "facebook post", "x post", "status update", "quick post",
    "une publication", "publication", "post linkedin", "publicación", "tuit", "publicação",
    "postagem", "beitrag", "einen beitrag",
};
inline constexpr std::string_view one_paragraph_phrases[] = {
    "one paragraph", "a single paragraph", "single paragraph", "merge into one paragraph",
    "combine into one paragraph", "join into one paragraph", "join the paragraphs",
    "merge the paragraphs", "combine the paragraphs", "one block of text", "one block", "paragraph",
    "one para", "remove the paragraph breaks", "no paragraph breaks", "without paragraph breaks",
    "join the lines", "un seul paragraphe", "paragraphe", "un solo párrafo", "párrafo",
    "um só parágrafo", "parágrafo", "um único parágrafo", "num parágrafo", "absatz", "einen absatz",
    "in einem absatz", "ein einziger absatz",
};
inline constexpr std::string_view paragraphs_phrases[] = {
    "separate paragraphs", "paragraphs", "split into paragraphs", "break it into paragraphs",
    "break it up into paragraphs", "add paragraphs", "add paragraph breaks", "paragraph breaks",
    "split it up", "break it up", "multiple paragraphs", "several paragraphs", "shorter paragraphs",
    "split the paragraphs", "divide into paragraphs", "separate into paragraphs", "paragraphes",
    "des paragraphes", "sépare en paragraphes", "divise en paragraphes", "plusieurs paragraphes",
    "párrafos", "divide en párrafos", "separa en párrafos", "varios párrafos", "parágrafos",
    "divide em parágrafos", "separa em parágrafos", "vários parágrafos", "absätze",
    "in absätze aufteilen", "teile das in absätze", "mehrere absätze",
};
inline constexpr std::string_view british_spelling_phrases[] = {
    "british spelling", "british spellings", "uk spelling", "british english", "uk english",
    "spell it the british way", "british way", "british", "orthographe britannique",
    "anglais britannique", "ortografía británica", "inglés británico", "ortografia britânica",
    "inglês britânico", "britische rechtschreibung", "britisches englisch",
};
inline constexpr std::string_view american_spelling_phrases[] = {
    "american spelling", "american spellings", "us spelling", "american english", "us english",
    "spell it the american way", "american way", "american", "orthographe américaine",
    "anglais américain", "ortografía estadounidense", "ortografía americana", "inglés americano",
    "ortografia americana", "inglês americano", "amerikanische rechtschreibung",
    "amerikanisches englisch",
};

inline constexpr EditCommandSource edit_command_phrases[] = {
    {EditCommand::FixGrammar, fix_grammar_phrases},
    {EditCommand::FixSpelling, fix_spelling_phrases},
    {EditCommand::FixPunctuation, fix_punctuation_phrases},
    {EditCommand::Proofread, proofread_phrases},
    {EditCommand::CleanUp, clean_up_phrases},
    {EditCommand::RemoveFillers, remove_fillers_phrases},
    {EditCommand::Formal, formal_phrases},
    {EditCommand::Casual, casual_phrases},
    {EditCommand::Warmer, warmer_phrases},
    {EditCommand::Polite, polite_phrases},
    {EditCommand::Confident, confident_phrases},
    {EditCommand::Persuasive, persuasive_phrases},
    {EditCommand::Softer, softer_phrases},
    {EditCommand::Neutral, neutral_phrases},
    {EditCommand::Apologetic, apologetic_phrases},
    {EditCommand::LessHarsh, less_harsh_phrases},
    {EditCommand::Shorter, shorter_phrases},
    {EditCommand::Longer, longer_phrases},
    {EditCommand::Simpler, simpler_phrases},
    {EditCommand::Summary, summary_phrases},
    {EditCommand::KeyPoints, key_points_phrases},
    {EditCommand::OneSentence, one_sentence_phrases},
    {EditCommand::Clearer, clearer_phrases},
    {EditCommand::Paraphrase, paraphrase_phrases},
    {EditCommand::Flow, flow_phrases},
    {EditCommand::StrongerOpening, stronger_opening_phrases},
    {EditCommand::Email, email_phrases},
    {EditCommand::Reply, reply_phrases},
    {EditCommand::TextMessage, text_message_phrases},
    {EditCommand::Notes, notes_phrases},
    {EditCommand::ActionItems, action_items_phrases},
    {EditCommand::Agenda, agenda_phrases},
    {EditCommand::ShortPost, short_post_phrases},
    {EditCommand::OneParagraph, one_paragraph_phrases},
    {EditCommand::Paragraphs, paragraphs_phrases},
    {EditCommand::BritishSpelling, british_spelling_phrases},
    {EditCommand::AmericanSpelling, american_spelling_phrases},
};

constexpr bool lists_in_command_order() {
  for (std::size_t i = 0; i < std::size(edit_command_phrases); ++i) {
    if (static_cast<std::size_t>(edit_command_phrases[i].command) != i) return false;
  }
  return std::size(edit_command_phrases) == kEditCommandCount;
}
static_assert(lists_in_command_order(), "edit_command_phrases: one list per EditCommand, in order");

// Formatting phrases: group 0 first, then group 1, then group 2.
inline constexpr FormatSource format_phrases[] = {
    // group 0 kind 0: bold (25)
    {"bold", 0, 0}, {"bolt", 0, 0}, {"bolded", 0, 0}, {"bolding", 0, 0}, {"boldface", 0, 0},
    {"bold face", 0, 0}, {"gras", 0, 0}, {"en gras", 0, 0}, {"negrita", 0, 0},
    {"en negrita", 0, 0}, {"negrito", 0, 0}, {"em negrito", 0, 0}, {"fett", 0, 0},
    {"fettgedruckt", 0, 0}, {"bolden", 0, 0}, {"boldened", 0, 0}, {"boldening", 0, 0},
    {"embolden", 0, 0}, {"emboldened", 0, 0}, {"boldfaced", 0, 0}, {"bold font", 0, 0},
    {"bold type", 0, 0}, {"bold letters", 0, 0}, {"fett machen", 0, 0}, {"in fett", 0, 0},
    // group 0 kind 1: italic (23)
    {"italic", 0, 1}, {"italics", 0, 1}, {"italicize", 0, 1}, {"italicise", 0, 1},
    {"italicized", 0, 1}, {"italicised", 0, 1}, {"in italics", 0, 1}, {"italique", 0, 1},
    {"italiques", 0, 1}, {"en italique", 0, 1}, {"cursiva", 0, 1}, {"en cursiva", 0, 1},
    {"itálico", 0, 1}, {"itálica", 0, 1}, {"em itálico", 0, 1}, {"kursiv", 0, 1},
    {"italicising", 0, 1}, {"italicizing", 0, 1}, {"slant", 0, 1}, {"slanted", 0, 1},
    {"slanting", 0, 1}, {"italic font", 0, 1}, {"kursiv machen", 0, 1},
    // group 0 kind 2: underline (19)
    {"underline", 0, 2}, {"underlined", 0, 2}, {"souligné", 0, 2}, {"soulignée", 0, 2},
    {"souligner", 0, 2}, {"subrayado", 0, 2}, {"subraya", 0, 2}, {"subrayar", 0, 2},
    {"sublinhado", 0, 2}, {"sublinha", 0, 2}, {"sublinhar", 0, 2}, {"unterstrichen", 0, 2},
    {"unterstreichen", 0, 2}, {"unterstreiche", 0, 2}, {"underlining", 0, 2}, {"underscore", 0, 2},
    {"underscored", 0, 2}, {"underscoring", 0, 2}, {"under line", 0, 2},
    // group 0 kind 3: strikethrough (29)
    {"strikethrough", 0, 3}, {"strike through", 0, 3}, {"strike out", 0, 3}, {"strikeout", 0, 3},
    {"cross out", 0, 3}, {"crossed out", 0, 3}, {"barré", 0, 3}, {"barrée", 0, 3},
    {"barrer", 0, 3}, {"tachado", 0, 3}, {"tacha", 0, 3}, {"tachar", 0, 3}, {"riscado", 0, 3},
    {"risca", 0, 3}, {"riscar", 0, 3}, {"durchgestrichen", 0, 3}, {"durchstreichen", 0, 3},
    {"durchstreiche", 0, 3}, {"strike", 0, 3}, {"strike-through", 0, 3},
    {"striking through", 0, 3}, {"striking out", 0, 3}, {"struck through", 0, 3},
    {"struck out", 0, 3}, {"crossed through", 0, 3}, {"cross through", 0, 3}, {"cross off", 0, 3},
    {"crossed off", 0, 3}, {"crossing out", 0, 3},
    // group 0 kind 4: heading (10)
    {"heading", 0, 4}, {"header", 0, 4}, {"heading one", 0, 4}, {"heading 1", 0, 4},
    {"main heading", 0, 4}, {"title", 0, 4}, {"h1", 0, 4}, {"titre", 0, 4}, {"título", 0, 4},
    {"überschrift", 0, 4},
    // group 0 kind 5: subheading (16)
    {"subheading", 0, 5}, {"sub heading", 0, 5}, {"sub-heading", 0, 5}, {"subheader", 0, 5},
    {"sub header", 0, 5}, {"sub-header", 0, 5}, {"heading two", 0, 5}, {"heading 2", 0, 5},
    {"h2", 0, 5}, {"subtitle", 0, 5}, {"sous-titre", 0, 5}, {"sous titre", 0, 5},
    {"intertitre", 0, 5}, {"subtítulo", 0, 5}, {"unterüberschrift", 0, 5},
    {"zwischenüberschrift", 0, 5},
    // group 0 kind 6: bullet list (21)
    {"bullets", 0, 6}, {"bullet", 0, 6}, {"bullet points", 0, 6}, {"bullet point", 0, 6},
    {"bullet list", 0, 6}, {"bulleted list", 0, 6}, {"bulleted", 0, 6}, {"a list", 0, 6},
    {"puces", 0, 6}, {"liste à puces", 0, 6}, {"liste", 0, 6}, {"viñetas", 0, 6},
    {"lista con viñetas", 0, 6}, {"lista", 0, 6}, {"marcadores", 0, 6},
    {"lista com marcadores", 0, 6}, {"tópicos", 0, 6}, {"aufzählung", 0, 6},
    {"aufzählungszeichen", 0, 6}, {"aufzählungsliste", 0, 6}, {"stichpunkte", 0, 6},
    // group 0 kind 7: numbered list (22)
    {"numbering", 0, 7}, {"numbered list", 0, 7}, {"number", 0, 7}, {"number these", 0, 7},
    {"number this", 0, 7}, {"numbers", 0, 7}, {"numbered", 0, 7}, {"a numbered list", 0, 7},
    {"liste numérotée", 0, 7}, {"numérote", 0, 7}, {"numéroter", 0, 7}, {"numérotation", 0, 7},
    {"lista numerada", 0, 7}, {"numerada", 0, 7}, {"numera", 0, 7}, {"numerar", 0, 7},
    {"numerado", 0, 7}, {"nummeriert", 0, 7}, {"nummerierte liste", 0, 7}, {"nummerieren", 0, 7},
    {"nummeriere", 0, 7}, {"nummerierung", 0, 7},
    // group 0 kind 8: clear formatting (49)
    {"clear formatting", 0, 8}, {"clear the formatting", 0, 8}, {"remove formatting", 0, 8},
    {"remove the formatting", 0, 8}, {"strip formatting", 0, 8}, {"plain text", 0, 8},
    {"no formatting", 0, 8}, {"effacer la mise en forme", 0, 8}, {"efface la mise en forme", 0, 8},
    {"supprime la mise en forme", 0, 8}, {"supprimer la mise en forme", 0, 8},
    {"enlève la mise en forme", 0, 8}, {"sans mise en forme", 0, 8}, {"texte brut", 0, 8},
    {"quitar formato", 0, 8}, {"quitar el formato", 0, 8}, {"quita el formato", 0, 8},
    {"borrar formato", 0, 8}, {"sin formato", 0, 8}, {"remover formatação", 0, 8},
    {"remove a formatação", 0, 8}, {"tira a formatação", 0, 8}, {"limpar formatação", 0, 8},
    {"sem formatação", 0, 8}, {"formatierung entfernen", 0, 8},
    {"entferne die formatierung", 0, 8}, {"formatierung löschen", 0, 8},
    {"ohne formatierung", 0, 8}, {"normal", 0, 8}, {"plain", 0, 8}, {"normal text", 0, 8},
    {"unformatted", 0, 8}, {"unformat", 0, 8}, {"reset formatting", 0, 8},
    {"reset the formatting", 0, 8}, {"clear formats", 0, 8}, {"clear styles", 0, 8},
    {"clear the styling", 0, 8}, {"remove styling", 0, 8}, {"remove the styling", 0, 8},
    {"remove styles", 0, 8}, {"back to normal", 0, 8}, {"normal formatting", 0, 8},
    {"texte normal", 0, 8}, {"sans style", 0, 8}, {"texto normal", 0, 8},
    {"texto sin formato", 0, 8}, {"normaler text", 0, 8}, {"unformatiert", 0, 8},
    // group 1 kind 0: bold (4)
    {"unbold", 1, 0}, {"un-bold", 1, 0}, {"unbolded", 1, 0}, {"unbolden", 1, 0},
    // group 1 kind 1: italic (5)
    {"unitalicize", 1, 1}, {"unitalicise", 1, 1}, {"un-italicize", 1, 1}, {"unitalic", 1, 1},
    {"un-italicise", 1, 1},
    // group 1 kind 2: underline (2)
    {"ununderline", 1, 2}, {"un-underline", 1, 2},
    // group 1 kind 3: strikethrough (3)
    {"unstrike", 1, 3}, {"un-strike", 1, 3}, {"unstrikethrough", 1, 3},
    // group 2 kind 0: upper case (27)
    {"uppercase", 2, 0}, {"upper case", 2, 0}, {"all caps", 2, 0}, {"caps", 2, 0},
    {"capitals", 2, 0}, {"all capitals", 2, 0}, {"capital letters", 2, 0},
    {"block capitals", 2, 0}, {"majuscules", 2, 0}, {"majuscule", 2, 0}, {"en majuscules", 2, 0},
    {"mayúsculas", 2, 0}, {"mayúscula", 2, 0}, {"en mayúsculas", 2, 0}, {"maiúsculas", 2, 0},
    {"maiúscula", 2, 0}, {"em maiúsculas", 2, 0}, {"großbuchstaben", 2, 0},
    {"grossbuchstaben", 2, 0}, {"versalien", 2, 0}, {"block letters", 2, 0}, {"big letters", 2, 0},
    {"capital", 2, 0}, {"caps lock", 2, 0}, {"uppercase letters", 2, 0}, {"upper-case", 2, 0},
    {"all upper case", 2, 0},
    // group 2 kind 1: lower case (14)
    {"lowercase", 2, 1}, {"lower case", 2, 1}, {"small letters", 2, 1}, {"minuscules", 2, 1},
    {"minuscule", 2, 1}, {"en minuscules", 2, 1}, {"minúsculas", 2, 1}, {"minúscula", 2, 1},
    {"kleinbuchstaben", 2, 1}, {"kleingeschrieben", 2, 1}, {"lower-case", 2, 1},
    {"lowercase letters", 2, 1}, {"no capitals", 2, 1}, {"no caps", 2, 1},
    // group 2 kind 2: title case (11)
    {"title case", 2, 2}, {"title-case", 2, 2}, {"capitalize each word", 2, 2},
    {"capitalize every word", 2, 2}, {"capitalise each word", 2, 2},
    {"capitalise every word", 2, 2}, {"capitalise", 2, 2}, {"capitalize", 2, 2},
    {"capitalised", 2, 2}, {"capitalized", 2, 2}, {"initial caps", 2, 2},
    // group 2 kind 4: capital first letter (13)
    {"capitalise the first letter", 2, 4}, {"capitalize the first letter", 2, 4},
    {"capitalise the first word", 2, 4}, {"capitalize the first word", 2, 4},
    {"capital first letter", 2, 4}, {"first letter capital", 2, 4},
    {"first letter uppercase", 2, 4}, {"uppercase the first letter", 2, 4},
    {"capitalise the beginning", 2, 4}, {"première lettre en majuscule", 2, 4},
    {"primera letra en mayúscula", 2, 4}, {"primeira letra maiúscula", 2, 4},
    {"ersten buchstaben groß", 2, 4},
    // group 2 kind 3: sentence case (2)
    {"sentence case", 2, 3}, {"sentence-case", 2, 3},
    // group 2 kind 6: camel case (4)
    {"camel case", 2, 6}, {"camelcase", 2, 6}, {"camel-case", 2, 6}, {"lower camel case", 2, 6},
    // group 2 kind 7: snake case (2)
    {"snake case", 2, 7}, {"snakecase", 2, 7},
    // group 2 kind 8: kebab case (3)
    {"kebab case", 2, 8}, {"kebab-case", 2, 8}, {"dash case", 2, 8},
    // group 2 kind 9: pascal case (3)
    {"pascal case", 2, 9}, {"pascalcase", 2, 9}, {"upper camel case", 2, 9},
    // group 2 kind 10: constant case (3)
    {"constant case", 2, 10}, {"screaming snake case", 2, 10}, {"upper snake case", 2, 10},
    // group 2 kind 13: sort (29)
    {"sort", 2, 13}, {"sorted", 2, 13}, {"sort alphabetically", 2, 13}, {"alphabetize", 2, 13},
    {"alphabetise", 2, 13}, {"alphabetical order", 2, 13}, {"in alphabetical order", 2, 13},
    {"alphabetically", 2, 13}, {"order alphabetically", 2, 13}, {"trier", 2, 13}, {"trie", 2, 13},
    {"tri", 2, 13}, {"ordre alphabétique", 2, 13}, {"par ordre alphabétique", 2, 13},
    {"trie par ordre alphabétique", 2, 13}, {"ordenar", 2, 13}, {"ordena", 2, 13},
    {"orden alfabético", 2, 13}, {"por orden alfabético", 2, 13},
    {"ordena alfabéticamente", 2, 13}, {"ordenar alfabéticamente", 2, 13},
    {"ordem alfabética", 2, 13}, {"em ordem alfabética", 2, 13}, {"sortieren", 2, 13},
    {"sortiere", 2, 13}, {"sortier", 2, 13}, {"alphabetisch sortieren", 2, 13},
    {"alphabetisch", 2, 13}, {"alphabetisch ordnen", 2, 13},
    // group 2 kind 14: reverse order (14)
    {"reverse", 2, 14}, {"reverse the order", 2, 14}, {"reverse order", 2, 14},
    {"reversed", 2, 14}, {"flip the order", 2, 14}, {"inverse l'ordre", 2, 14},
    {"inverser l'ordre", 2, 14}, {"inverser", 2, 14}, {"invierte el orden", 2, 14},
    {"invertir el orden", 2, 14}, {"inverte a ordem", 2, 14}, {"inverter a ordem", 2, 14},
    {"reihenfolge umkehren", 2, 14}, {"kehre die reihenfolge um", 2, 14},
    // group 2 kind 15: remove duplicates (22)
    {"remove duplicates", 2, 15}, {"remove duplicate lines", 2, 15}, {"no duplicates", 2, 15},
    {"dedupe", 2, 15}, {"deduplicate", 2, 15}, {"supprime les doublons", 2, 15},
    {"supprimer les doublons", 2, 15}, {"enlève les doublons", 2, 15}, {"sans doublons", 2, 15},
    {"quita los duplicados", 2, 15}, {"quitar duplicados", 2, 15},
    {"elimina los duplicados", 2, 15}, {"eliminar duplicados", 2, 15}, {"sin duplicados", 2, 15},
    {"remove os duplicados", 2, 15}, {"remover duplicados", 2, 15}, {"tira os duplicados", 2, 15},
    {"sem duplicados", 2, 15}, {"duplikate entfernen", 2, 15}, {"entferne die duplikate", 2, 15},
    {"entferne duplikate", 2, 15}, {"ohne duplikate", 2, 15},
    // group 2 kind 16: remove blank lines (14)
    {"remove blank lines", 2, 16}, {"remove empty lines", 2, 16}, {"delete blank lines", 2, 16},
    {"delete empty lines", 2, 16}, {"no blank lines", 2, 16}, {"supprime les lignes vides", 2, 16},
    {"supprimer les lignes vides", 2, 16}, {"quita las líneas vacías", 2, 16},
    {"elimina las líneas en blanco", 2, 16}, {"remove as linhas em branco", 2, 16},
    {"remover linhas vazias", 2, 16}, {"leerzeilen entfernen", 2, 16},
    {"entferne die leerzeilen", 2, 16}, {"entferne leerzeilen", 2, 16},
    // group 2 kind 17: trim spaces (10)
    {"trim", 2, 17}, {"trim spaces", 2, 17}, {"trim the spaces", 2, 17},
    {"trim whitespace", 2, 17}, {"remove extra spaces", 2, 17}, {"remove double spaces", 2, 17},
    {"supprime les espaces en trop", 2, 17}, {"quita los espacios extra", 2, 17},
    {"remove os espaços extras", 2, 17}, {"überflüssige leerzeichen entfernen", 2, 17},
};

// Spoken language names with the canonical English name each stands for.
inline constexpr LanguageSource language_targets[] = {
    {"english", "English"}, {"anglais", "English"}, {"inglés", "English"}, {"inglês", "English"},
    {"englisch", "English"}, {"englische", "English"}, {"englischen", "English"},
    {"british english", "British English"}, {"uk english", "British English"},
    {"american english", "American English"}, {"us english", "American English"},
    {"french", "French"}, {"français", "French"}, {"francés", "French"}, {"francês", "French"},
    {"französisch", "French"}, {"französische", "French"}, {"französischen", "French"},
    {"canadian french", "Canadian French"}, {"spanish", "Spanish"}, {"español", "Spanish"},
    {"espagnol", "Spanish"}, {"espanhol", "Spanish"}, {"spanisch", "Spanish"},
    {"spanische", "Spanish"}, {"spanischen", "Spanish"}, {"castellano", "Spanish"},
    {"castilian", "Spanish"}, {"mexican spanish", "Mexican Spanish"},
    {"latin american spanish", "Latin American Spanish"}, {"portuguese", "Portuguese"},
    {"português", "Portuguese"}, {"portugais", "Portuguese"}, {"portugués", "Portuguese"},
    {"portugiesisch", "Portuguese"}, {"portugiesische", "Portuguese"},
    {"portugiesischen", "Portuguese"}, {"brazilian portuguese", "Brazilian Portuguese"},
    {"portugais brésilien", "Brazilian Portuguese"},
    {"português do brasil", "Brazilian Portuguese"},
    {"european portuguese", "European Portuguese"}, {"german", "German"}, {"deutsch", "German"},
    {"deutsche", "German"}, {"deutschen", "German"}, {"allemand", "German"}, {"alemán", "German"},
    {"alemão", "German"}, {"tedesco", "German"}, {"swiss german", "Swiss German"},
    {"italian", "Italian"}, {"italiano", "Italian"}, {"italien", "Italian"},
    {"italienisch", "Italian"}, {"italienische", "Italian"}, {"italienischen", "Italian"},
    {"dutch", "Dutch"}, {"nederlands", "Dutch"}, {"néerlandais", "Dutch"}, {"neerlandés", "Dutch"},
    {"holandés", "Dutch"}, {"holandês", "Dutch"}, {"niederländisch", "Dutch"},
    {"niederländische", "Dutch"}, {"holländisch", "Dutch"}, {"flemish", "Flemish"},
    {"russian", "Russian"}, {"русский", "Russian"}, {"russe", "Russian"}, {"ruso", "Russian"},
    {"russo", "Russian"}, {"russisch", "Russian"}, {"russische", "Russian"},
    {"russischen", "Russian"}, {"chinese", "Chinese"}, {"chinois", "Chinese"},
    {"chino", "Chinese"}, {"chinês", "Chinese"}, {"chinesisch", "Chinese"},
    {"chinesische", "Chinese"}, {"中文", "Chinese"}, {"汉语", "Chinese"},
    {"mandarin", "Mandarin Chinese"}, {"mandarin chinese", "Mandarin Chinese"},
    {"普通话", "Mandarin Chinese"}, {"simplified chinese", "Simplified Chinese"},
    {"traditional chinese", "Traditional Chinese"}, {"cantonese", "Cantonese"},
    {"japanese", "Japanese"}, {"japonais", "Japanese"}, {"japonés", "Japanese"},
    {"japonês", "Japanese"}, {"japanisch", "Japanese"}, {"japanische", "Japanese"},
    {"日本語", "Japanese"}, {"korean", "Korean"}, {"coréen", "Korean"}, {"coreano", "Korean"},
    {"koreanisch", "Korean"}, {"한국어", "Korean"}, {"arabic", "Arabic"}, {"arabe", "Arabic"},
    {"árabe", "Arabic"}, {"arabisch", "Arabic"}, {"arabische", "Arabic"}, {"العربية", "Arabic"},
    {"egyptian arabic", "Egyptian Arabic"}, {"hindi", "Hindi"}, {"हिन्दी", "Hindi"},
    {"हिंदी", "Hindi"}, {"bengali", "Bengali"}, {"bangla", "Bengali"}, {"urdu", "Urdu"},
    {"punjabi", "Punjabi"}, {"panjabi", "Punjabi"}, {"tamil", "Tamil"}, {"telugu", "Telugu"},
    {"marathi", "Marathi"}, {"gujarati", "Gujarati"}, {"kannada", "Kannada"},
    {"malayalam", "Malayalam"}, {"odia", "Odia"}, {"nepali", "Nepali"}, {"sinhala", "Sinhala"},
    {"sinhalese", "Sinhala"}, {"turkish", "Turkish"}, {"türkçe", "Turkish"}, {"turc", "Turkish"},
    {"turco", "Turkish"}, {"türkisch", "Turkish"}, {"persian", "Persian"}, {"farsi", "Persian"},
    {"pashto", "Pashto"}, {"kurdish", "Kurdish"}, {"hebrew", "Hebrew"}, {"hébreu", "Hebrew"},
    {"hebreo", "Hebrew"}, {"hebraico", "Hebrew"}, {"hebräisch", "Hebrew"}, {"greek", "Greek"},
    {"grec", "Greek"}, {"griego", "Greek"}, {"grego", "Greek"}, {"griechisch", "Greek"},
    {"polish", "Polish"}, {"polski", "Polish"}, {"polonais", "Polish"}, {"polaco", "Polish"},
    {"polonês", "Polish"}, {"polnisch", "Polish"}, {"ukrainian", "Ukrainian"},
    {"українська", "Ukrainian"}, {"czech", "Czech"}, {"slovak", "Slovak"},
    {"hungarian", "Hungarian"}, {"magyar", "Hungarian"}, {"romanian", "Romanian"},
    {"română", "Romanian"}, {"bulgarian", "Bulgarian"}, {"serbian", "Serbian"},
    {"croatian", "Croatian"}, {"bosnian", "Bosnian"}, {"slovenian", "Slovenian"},
    {"swedish", "Swedish"}, {"svenska", "Swedish"}, {"suédois", "Swedish"}, {"sueco", "Swedish"},
    {"schwedisch", "Swedish"}, {"norwegian", "Norwegian"}, {"norsk", "Norwegian"},
    {"danish", "Danish"}, {"dansk", "Danish"}, {"finnish", "Finnish"}, {"suomi", "Finnish"},
    {"icelandic", "Icelandic"}, {"estonian", "Estonian"}, {"latvian", "Latvian"},
    {"lithuanian", "Lithuanian"}, {"irish", "Irish"}, {"welsh", "Welsh"},
    {"scottish gaelic", "Scottish Gaelic"}, {"gaelic", "Gaelic"}, {"catalan", "Catalan"},
    {"català", "Catalan"}, {"basque", "Basque"}, {"galician", "Galician"}, {"latin", "Latin"},
    {"esperanto", "Esperanto"}, {"vietnamese", "Vietnamese"}, {"tiếng việt", "Vietnamese"},
    {"thai", "Thai"}, {"indonesian", "Indonesian"}, {"bahasa indonesia", "Indonesian"},
    {"malay", "Malay"}, {"bahasa melayu", "Malay"}, {"tagalog", "Tagalog"},
    {"filipino", "Filipino"}, {"khmer", "Khmer"}, {"lao", "Lao"}, {"burmese", "Burmese"},
    {"mongolian", "Mongolian"}, {"kazakh", "Kazakh"}, {"uzbek", "Uzbek"}, {"georgian", "Georgian"},
    {"armenian", "Armenian"}, {"azerbaijani", "Azerbaijani"}, {"albanian", "Albanian"},
    {"macedonian", "Macedonian"}, {"afrikaans", "Afrikaans"}, {"yoruba", "Yoruba"},
    {"yorùbá", "Yoruba"}, {"èdè yorùbá", "Yoruba"}, {"igbo", "Igbo"}, {"asụsụ igbo", "Igbo"},
    {"hausa", "Hausa"}, {"harshen hausa", "Hausa"}, {"nigerian pidgin", "Nigerian Pidgin"},
    {"nigerian pidgin english", "Nigerian Pidgin"}, {"pidgin", "Nigerian Pidgin"},
    {"pidgin english", "Nigerian Pidgin"}, {"naija", "Nigerian Pidgin"},
    {"naija pidgin", "Nigerian Pidgin"}, {"broken english", "Nigerian Pidgin"},
    {"swahili", "Swahili"}, {"kiswahili", "Swahili"}, {"swahili ya kenya", "Swahili"},
    {"zulu", "Zulu"}, {"isizulu", "Zulu"}, {"xhosa", "Xhosa"}, {"isixhosa", "Xhosa"},
    {"amharic", "Amharic"}, {"አማርኛ", "Amharic"}, {"twi", "Twi"}, {"asante twi", "Twi"},
    {"akan", "Akan"}, {"ewe", "Ewe"}, {"fante", "Fante"}, {"somali", "Somali"}, {"oromo", "Oromo"},
    {"tigrinya", "Tigrinya"}, {"kinyarwanda", "Kinyarwanda"}, {"kirundi", "Kirundi"},
    {"luganda", "Luganda"}, {"lingala", "Lingala"}, {"wolof", "Wolof"}, {"fula", "Fula"},
    {"fulani", "Fula"}, {"fulfulde", "Fula"}, {"shona", "Shona"}, {"sesotho", "Sesotho"},
    {"setswana", "Setswana"}, {"tswana", "Setswana"}, {"efik", "Efik"}, {"ibibio", "Ibibio"},
    {"tiv", "Tiv"}, {"edo", "Edo"}, {"urhobo", "Urhobo"}, {"kanuri", "Kanuri"}, {"ijaw", "Ijaw"},
    {"malagasy", "Malagasy"}, {"chichewa", "Chichewa"}, {"nyanja", "Chichewa"},
    {"haitian creole", "Haitian Creole"}, {"jamaican patois", "Jamaican Patois"},
    {"patois", "Jamaican Patois"}, {"maori", "Maori"}, {"hawaiian", "Hawaiian"},
    {"samoan", "Samoan"}, {"quechua", "Quechua"}, {"guarani", "Guarani"}, {"tajik", "Tajik"},
    {"turkmen", "Turkmen"}, {"kyrgyz", "Kyrgyz"}, {"tatar", "Tatar"}, {"yiddish", "Yiddish"},
    {"belarusian", "Belarusian"}, {"luxembourgish", "Luxembourgish"}, {"maltese", "Maltese"},
};

}  // namespace vireth::text::lexicon_tables
