// The word lists of the phrase lexicon as written; phrase_lexicon.cpp folds and tokenises them
// into the shared record. Private to the lexicon and its tests.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireth::text::lexicon_words {

// polite request openers, stripped before a command
inline constexpr std::string_view polite_openers[] = {
    "please", "can you", "could you", "would you", "will you", "can you please",
    "could you please", "would you please", "kindly", "i want you to", "i'd like you to", "abeg",
    "biko", "pls", "plz", "please kindly", "kindly help", "kindly help me", "help me",
    "help me to", "i need you to", "you can", "just", "go ahead and", "go ahead", "do the needful",
    "can you just", "could you just", "please just", "would you mind", "would you kindly",
    "could you kindly", "please can you", "pls can you", "you fit", "oya", "s'il te plaît",
    "s'il vous plaît", "peux-tu", "pourrais-tu", "pouvez-vous", "pourriez-vous", "tu peux",
    "tu pourrais", "est-ce que tu peux", "est-ce que vous pouvez", "merci de", "por favor",
    "puedes", "podrías", "puede", "podría", "me puedes", "pode", "podes", "você pode", "poderia",
    "você poderia", "bitte", "kannst du", "könntest du", "können sie", "könnten sie",
};

// polite closers, stripped after a command
inline constexpr std::string_view polite_closers[] = {
    "please", "s'il te plaît", "s'il vous plaît", "por favor", "bitte", "for me", "thanks",
    "thank you", "abeg", "biko", "ejo", "jo", "jare", "o", "pls", "plz", "for us", "right now",
    "real quick", "quickly", "asap", "cheers", "thanks a lot", "if you can", "if possible",
    "if you don't mind",
};

// the forms of "please"
inline constexpr std::string_view please_words[] = {
    "please", "s'il te plaît", "s'il vous plaît", "por favor", "bitte",
};

// removal and negation words
inline constexpr std::string_view negation_words[] = {
    "remove", "no", "not", "without", "strip", "take off", "enlève", "retire", "supprime", "sans",
    "pas", "quita", "quitar", "saca", "elimina", "sin", "tira", "remover", "sem", "não",
    "entferne", "kein", "keine", "nicht", "ohne", "off", "get rid of", "clear", "take away",
    "take out", "lose", "drop", "undo", "delete",
};

// removal words that close a request
inline constexpr std::string_view trailing_removal_words[] = {
    "entfernen", "löschen", "off",
};

// "less formal" and its kin, read as casual
inline constexpr std::string_view less_formal_phrases[] = {
    "less formal", "not so formal", "less stiff", "moins formel", "moins formelle", "menos formal",
    "weniger formell", "nicht so formell",
};

// words and phrases asking for a formal register
inline constexpr std::string_view formal_words[] = {
    "formal", "formally", "more formal", "professional", "professionally", "more professional",
    "businesslike", "formel", "formelle", "plus formel", "professionnel", "professionnelle",
    "profesional", "más formal", "más profesional", "mais formal", "profissional",
    "mais profissional", "formell", "formeller", "professionell", "professioneller",
    "geschäftlich",
};

// words and phrases asking for a casual register
inline constexpr std::string_view casual_words[] = {
    "casual", "casually", "more casual", "friendlier", "friendly", "more friendly", "relaxed",
    "informal", "chatty", "conversational", "warmer", "laid back", "décontracté", "décontractée",
    "plus décontracté", "amical", "plus amical", "sympa", "informel", "informelle", "amigable",
    "más amigable", "relajado", "descontraído", "amigável", "mais amigável", "lockerer", "locker",
    "freundlicher", "freundlich", "entspannt", "entspannter", "lässig", "lässiger",
};

// clean-up and correction phrases
inline constexpr std::string_view cleanup_phrases[] = {
    "clean this up", "clean it up", "clean that up", "clean up", "cleanup", "fix the grammar",
    "fix grammar", "fix my grammar", "correct the grammar", "fix the spelling", "fix spelling",
    "correct the spelling", "fix the punctuation", "fix punctuation", "fix the typos", "fix typos",
    "proofread", "proof read", "corrige la grammaire", "corrige l'orthographe",
    "corrige les fautes", "corrige la ponctuation", "corrige la gramática",
    "corrige la ortografía", "corrige los errores", "corrige la puntuación", "corrige a gramática",
    "corrige a ortografia", "corrige os erros", "corrige a pontuação", "korrigiere die grammatik",
    "korrigiere die rechtschreibung", "korrigiere die fehler", "korrigiere die zeichensetzung",
    "rechtschreibung korrigieren", "grammatik korrigieren",
};

// requests to turn a text into notes
inline constexpr std::string_view notes_phrases[] = {
    "turn this into notes", "turn it into notes", "make notes", "make it notes", "as notes",
    "into notes", "note form", "en notes", "sous forme de notes", "en notas", "como notas",
    "em notas", "em forma de notas", "als notizen", "in notizen",
};

// verbs that begin an edit instruction
inline constexpr std::string_view edit_verbs[] = {
    "make", "turn", "change", "convert", "rewrite", "reword", "rephrase", "translate", "fix",
    "correct", "shorten", "lengthen", "expand", "summarize", "summarise", "simplify", "condense",
    "tighten", "polish", "clean", "improve", "format", "put", "write", "add", "remove", "delete",
    "replace", "swap", "use", "reorder", "capitalize", "capitalise", "split", "merge", "combine",
    "cut", "trim", "tone down", "spell out", "sort", "number", "bullet", "bold", "italicize",
    "italicise", "underline", "give it", "keep it", "proofread", "alphabetize", "alphabetise",
    "rends", "transforme", "traduis", "corrige", "raccourcis", "reformule", "résume", "simplifie",
    "réécris", "mets", "convertis", "ajoute", "enlève", "supprime", "haz", "traduce", "acorta",
    "simplifica", "reescribe", "convierte", "cambia", "pon", "quita", "añade", "faz", "deixa",
    "traduz", "encurta", "reescreve", "transforma", "converte", "muda", "põe", "tira", "adiciona",
    "mach", "mache", "übersetze", "korrigiere", "kürze", "fasse", "vereinfache", "formuliere",
    "schreibe", "wandle", "ändere", "entferne", "füge",
};

// objects of an edit, short form
inline constexpr std::string_view short_objects[] = {
    "this", "that", "it", "these", "those", "them", "the text", "the selection", "the paragraph",
    "the sentence", "the email", "the message", "the list", "ça", "ceci", "cela", "le texte",
    "esto", "eso", "el texto", "isso", "isto", "o texto", "das", "dies", "es", "den text",
};

// objects of an edit; "este texto", "esta frase" and "esta lista" occur twice
inline constexpr std::string_view object_phrases[] = {
    "this", "it", "that", "these", "those", "them", "the text", "the selection", "the paragraph",
    "the sentence", "the list", "this text", "this paragraph", "this sentence", "this list",
    "this email", "this message", "this part", "this section", "this line", "these lines",
    "these items", "this word", "these words", "ça", "ceci", "cela", "le texte", "ce texte",
    "la sélection", "ce paragraphe", "cette phrase", "cette liste", "esto", "eso", "el texto",
    "este texto", "la selección", "este párrafo", "esta frase", "esta lista", "isso", "isto",
    "o texto", "este texto", "a seleção", "este parágrafo", "esta frase", "esta lista", "das",
    "dies", "es", "den text", "diesen text", "die auswahl", "diesen absatz", "diesen satz",
    "diese liste",
};

// translation verbs of the inline-command detector
inline constexpr std::string_view translate_verbs[] = {
    "translate", "traduis", "traduce", "traduz", "übersetze", "übersetz",
};

// manner phrases after a verb that names its edit
inline constexpr std::string_view manner_phrases[] = {
    "alphabetically", "a bit", "a little", "slightly", "a lot", "zusammen",
    "par ordre alphabétique", "alfabéticamente", "alphabetisch",
};

// degree phrases after a make verb
inline constexpr std::string_view degree_phrases[] = {
    "a bit", "a little", "a little bit", "slightly", "much", "way", "even", "a lot", "somewhat",
    "un peu", "un poco", "um pouco", "etwas", "ein bisschen", "ein wenig", "viel", "noch",
};

// comparative phrases
inline constexpr std::string_view comparatives[] = {
    "shorter", "longer", "more formal", "more casual", "less formal", "less casual", "friendlier",
    "more friendly", "simpler", "clearer", "more concise", "concise", "more polite", "politer",
    "punchier", "warmer", "more professional", "professional", "formal", "casual", "friendly",
    "polite", "tighter", "crisper", "snappier", "softer", "gentler", "firmer", "stronger",
    "kinder", "nicer", "briefer", "plainer", "smoother", "more direct", "more natural",
    "more confident", "more persuasive", "more positive", "more neutral", "more readable",
    "more detailed", "more engaging", "more polished", "more serious", "more empathetic",
    "more enthusiastic", "more respectful", "less wordy", "less aggressive", "less harsh",
    "less repetitive", "easier to read", "plus court", "plus courte", "plus long", "plus longue",
    "plus formel", "plus formelle", "plus décontracté", "plus simple", "plus clair", "plus claire",
    "plus concis", "plus poli", "plus polie", "plus professionnel", "plus amical",
    "plus chaleureux", "plus percutant", "plus fluide", "moins formel", "más corto", "más corta",
    "más largo", "más larga", "más formal", "más informal", "más simple", "más sencillo",
    "más claro", "más clara", "más conciso", "más amable", "más profesional", "más cercano",
    "más directo", "menos formal", "mais curto", "mais curta", "mais longo", "mais longa",
    "mais formal", "mais informal", "mais simples", "mais claro", "mais clara", "mais conciso",
    "mais educado", "mais profissional", "mais amigável", "mais direto", "kürzer", "länger",
    "formeller", "lockerer", "einfacher", "klarer", "freundlicher", "höflicher", "professioneller",
    "prägnanter", "knapper", "direkter", "weniger formell",
};

// manner adverbs after a rewrite verb
inline constexpr std::string_view manner_adverbs[] = {
    "formally", "more formally", "casually", "more casually", "professionally",
    "more professionally", "politely", "more politely", "simply", "more simply", "clearly",
    "more clearly", "concisely", "more concisely", "briefly", "um",
};

// prepositions before an output form
inline constexpr std::string_view into_words[] = {
    "into", "to", "in", "as", "in to", "en", "à", "au", "sous forme de", "a", "al", "como", "em",
    "para", "zu", "ins", "als", "zur", "zum",
};

// prepositions before a language
inline constexpr std::string_view translate_into_words[] = {
    "into", "to", "in", "in to", "en", "al", "a", "para", "em", "ins", "auf",
};

// forms a text can be turned into; "message", "lista" and "liste" occur twice
inline constexpr std::string_view target_forms[] = {
    "notes", "note form", "bullet points", "bullets", "list", "numbered list", "checklist",
    "outline", "email", "e-mail", "formal email", "message", "text message", "tweet", "summary",
    "paragraph", "paragraphs", "one paragraph", "sentence", "one sentence", "sentences",
    "question", "headline", "reply", "response", "steps", "table", "past tense", "present tense",
    "future tense", "first person", "third person", "passive voice", "active voice",
    "plain english", "simple english", "plain language", "simple language", "simpler words",
    "liste", "liste à puces", "message", "résumé", "paragraphe", "phrase", "points", "courriel",
    "notas", "lista", "correo", "mensaje", "resumen", "párrafo", "frase", "viñetas", "lista",
    "mensagem", "resumo", "parágrafo", "tópicos", "notizen", "stichpunkte", "liste", "nachricht",
    "zusammenfassung", "absatz", "satz", "aufzählung",
};

// language names of the whole-text test
inline constexpr std::string_view language_names[] = {
    "english", "french", "spanish", "portuguese", "german", "italian", "dutch", "chinese",
    "mandarin", "cantonese", "japanese", "korean", "arabic", "hindi", "russian", "turkish",
    "polish", "swedish", "greek", "hebrew", "ukrainian", "vietnamese", "thai", "indonesian",
    "yoruba", "hausa", "igbo", "swahili", "pidgin", "brazilian portuguese", "british english",
    "american english", "anglais", "français", "espagnol", "portugais", "allemand", "italien",
    "chinois", "japonais", "arabe", "russe", "inglés", "francés", "español", "portugués", "alemán",
    "italiano", "chino", "japonés", "ruso", "inglês", "francês", "espanhol", "português", "alemão",
    "chinês", "japonês", "russo", "englisch", "englische", "französisch", "französische",
    "spanisch", "spanische", "deutsch", "deutsche", "portugiesisch", "portugiesische",
    "italienisch", "italienische", "chinesisch", "chinesische", "japanisch", "japanische",
    "arabisch", "arabische", "russisch", "russische",
};

// fix phrases
inline constexpr std::string_view fix_phrases[] = {
    "fix the grammar", "fix grammar", "fix my grammar", "fix the spelling", "fix spelling",
    "fix the punctuation", "fix the typos", "correct the grammar", "correct the spelling",
    "corrige la grammaire", "corrige l'orthographe", "corrige la gramática",
    "corrige la ortografía", "corrige a gramática", "corrige a ortografia",
    "korrigiere die grammatik", "korrigiere die rechtschreibung",
};

// delete verbs
inline constexpr std::string_view delete_verbs[] = {
    "delete", "remove", "erase", "take out", "get rid of", "cut out", "scratch", "supprime",
    "efface", "enlève", "retire", "borra", "elimina", "quita", "apaga", "exclui", "tira", "lösche",
    "lösch", "entferne", "streiche",
};

// "instead of" phrases
inline constexpr std::string_view instead_of_phrases[] = {
    "instead of", "in place of", "au lieu de", "en lugar de", "en vez de", "em vez de", "statt",
    "anstatt",
};

// insert verbs
inline constexpr std::string_view insert_verbs[] = {
    "insert", "add", "put", "type", "write", "place", "ajoute", "insère", "mets", "añade",
    "agrega", "inserta", "pon", "adiciona", "insere", "coloca", "põe", "setze",
};

// "before" phrases
inline constexpr std::string_view before_words[] = {
    "before", "in front of", "ahead of", "avant", "antes de", "antes del", "antes do", "antes da",
    "vor",
};

// "after" phrases
inline constexpr std::string_view after_words[] = {
    "after", "après", "después de", "después del", "depois de", "depois do", "depois da", "nach",
};

// select verbs
inline constexpr std::string_view select_verbs[] = {
    "select", "sélectionne", "selecciona", "seleciona", "selecione", "markiere",
};

// nouns that name a word
inline constexpr std::string_view word_nouns[] = {
    "the word", "the words", "word", "words", "the phrase", "phrase", "the term", "le mot",
    "les mots", "mot", "la palabra", "las palabras", "palabra", "a palavra", "as palavras",
    "palavra", "das wort", "die wörter", "wort",
};

// phrases that open a request as a question
inline constexpr std::string_view question_openers[] = {
    "can you", "could you", "would you", "will you", "can u", "could u", "would u", "won't you",
    "can't you", "couldn't you", "wouldn't you", "do you mind", "are you able to",
    "is it possible to", "can i", "could i", "may i", "can we", "could we", "shall we", "peux-tu",
    "pourrais-tu", "pouvez-vous", "pourriez-vous", "tu peux", "tu pourrais", "est-ce que",
    "puedes", "podrías", "puede", "podría", "me puedes", "pode", "podes", "você pode", "poderia",
    "você poderia", "kannst du", "könntest du", "können sie", "könnten sie", "würdest du",
    "würden sie",
};

// words that are never read as a style on their own
inline constexpr std::string_view style_adjectives[] = {
    "plain", "normal", "strike", "slant", "capital",
};

// degree words, dropped from edit-command keys
inline constexpr std::string_view degree_words[] = {
    "much", "bit", "little", "slightly", "way", "even", "lot", "somewhat", "really", "very",
    "super", "abit", "quite", "rather", "small", "sound", "my", "our", "some", "any", "tad", "e",
    "kinda", "pretty", "peu", "beaucoup", "encore", "vraiment", "très", "poco", "mucho", "muy",
    "aún", "pouco", "muito", "bem", "ainda", "etwas", "bisschen", "wenig", "viel", "noch", "sehr",
    "deutlich", "sounding", "looking",
};

// rewrite verbs
inline constexpr std::string_view rewrite_verbs[] = {
    "rewrite", "reword", "rephrase", "write", "say", "phrase", "word", "give", "add", "tone",
    "get", "render", "rework", "redo", "edit", "adjust", "tweak", "try", "go", "do", "be",
    "réécris", "reformule", "écris", "dis", "sois", "reescribe", "escribe", "di", "sé",
    "reescreve", "escreve", "diz", "seja", "schreib", "schreibe", "formuliere", "sag", "sei",
    "gib",
};

// message words
inline constexpr std::string_view message_words[] = {
    "email", "mail", "e-mail", "message", "post", "tweet", "whatsapp", "sms", "text", "dm",
    "slack", "send",
};

// "for"
inline constexpr std::string_view for_words[] = {
    "for",
};

// translation verbs
inline constexpr std::string_view translate_words[] = {
    "translate", "translated", "traduis", "traduire", "traduisez", "traduce", "traducir",
    "traduzca", "traduz", "traduza", "traduzir", "übersetze", "übersetz", "übersetzen",
};

// verbs of saying before a language
inline constexpr std::string_view translate_lead_words[] = {
    "put", "say", "write", "rewrite", "render", "convert", "change", "turn", "make", "give", "do",
    "have", "redo", "language", "mets", "écris", "dis", "réécris", "rends", "pon", "escribe", "di",
    "dilo", "reescribe", "pasa", "põe", "coloca", "escreve", "diz", "reescreve", "passa",
    "schreib", "schreibe", "sag", "mach", "setze", "sprache", "langue", "idioma", "língua",
};

// source prepositions
inline constexpr std::string_view from_words[] = {
    "from", "de", "del", "desde", "do", "da", "vom", "von", "aus",
};

// nouns that name a language or version
inline constexpr std::string_view language_nouns[] = {
    "language", "version", "translation", "langue", "traduction", "idioma", "lengua", "traducción",
    "língua", "tradução", "sprache", "übersetzung",
};

// use verbs
inline constexpr std::string_view use_verbs[] = {
    "use", "write", "put", "say", "type",
};

// make verbs
inline constexpr std::string_view make_verbs[] = {
    "make", "put", "set", "turn", "format", "render", "mets", "met", "rends", "fais", "pon", "haz",
    "deja", "põe", "coloca", "deixa", "faz", "mach", "mache", "setze", "setz", "formatiere",
};

// "last" words
inline constexpr std::string_view last_words[] = {
    "last", "previous", "final", "dernier", "dernière", "derniers", "dernières", "último",
    "última", "últimos", "últimas", "letzte", "letzten", "letztes", "letzter",
};

// "word" nouns
inline constexpr std::string_view word_words[] = {
    "word", "words", "mot", "mots", "palabra", "palabras", "palavra", "palavras", "wort", "wörter",
};

// "sentence" nouns
inline constexpr std::string_view sentence_words[] = {
    "sentence", "sentences", "phrase", "phrases", "frase", "frases", "oración", "oraciones",
    "satz", "sätze",
};

// "paragraph" nouns
inline constexpr std::string_view paragraph_words[] = {
    "paragraph", "paragraphs", "paragraphe", "paragraphes", "párrafo", "párrafos", "parágrafo",
    "parágrafos", "absatz", "absätze",
};

// unit nouns of a target
inline constexpr std::string_view unit_words[] = {
    "line", "lines", "item", "items", "bullet", "bullets", "part", "section", "letter", "letters",
    "character", "characters", "page", "chapter", "bit", "title", "heading", "header",
    "subheading", "selection", "text", "ligne", "lignes", "titre", "línea", "líneas", "título",
    "linha", "linhas", "zeile", "zeilen", "überschrift",
};

// demonstratives
inline constexpr std::string_view demonstratives[] = {
    "this", "that", "these", "those", "it", "them", "ça", "ceci", "cela", "ce", "cette", "esto",
    "eso", "este", "esta", "isso", "isto", "esse", "essa", "dies", "diese", "dieses", "diesen",
};

// words that end a target
inline constexpr std::string_view stop_words[] = {
    "while", "when", "if", "because", "since", "until", "unless", "than", "whether", "where",
    "who", "which", "what", "how", "why", "up", "down", "out", "off", "over", "back", "away",
    "around", "on", "at", "by", "with", "from", "about",
};

// vague nouns
inline constexpr std::string_view vague_nouns[] = {
    "thing", "stuff", "of", "one", "whole", "lot",
};

// words that lead a tone request
inline constexpr std::string_view tone_lead_words[] = {
    "make", "making", "turn", "render", "rewrite", "rephrase", "reword", "write", "say", "be",
    "put", "convert", "change", "give", "more", "less", "plus", "moins", "más", "menos", "mais",
    "weniger", "noch", "rends", "fais", "haz", "deixa", "faz", "mach", "mache", "sound",
};

// verbs that name an edit
inline constexpr std::string_view edit_verb_words[] = {
    "correct", "fix", "polish", "tidy", "neaten", "clean", "punctuate", "formalise", "formalize",
    "soften", "tighten", "condense", "reduce", "shrink", "compress", "expand", "extend", "develop",
    "elaborate", "clarify", "improve", "simplify", "restate", "redraft", "rework", "reformulate",
    "streamline", "abridge", "abbreviate", "apologise", "apologize", "summarise", "summarize",
    "recap", "paraphrase", "rephrase", "reword", "rewrite", "shorten", "lengthen", "proofread",
    "spellcheck", "refine", "corrige", "raccourcis", "résume", "simplifie", "reformule", "acorta",
    "resume", "simplifica", "reescribe", "encurta", "reescreve", "kürze", "vereinfache",
    "korrigiere", "verbessere", "erweitere",
};

// verbs that are a quick edit on their own
inline constexpr std::string_view summary_verbs[] = {
    "shorten", "summarise", "summarize", "proofread", "paraphrase", "rephrase", "reword",
    "simplify", "condense", "elaborate", "lengthen", "punctuate", "spellcheck", "formalise",
    "formalize", "tldr", "raccourcis", "résume", "simplifie", "reformule", "acorta", "simplifica",
    "encurta", "kürze", "vereinfache", "zusammenfassen",
};

// hesitation words
inline constexpr std::string_view hesitations[] = {
    "um", "umm", "uh", "uhh", "uhm", "er", "erm", "hmm", "hm", "mm", "mmm", "ah", "euh", "eh",
    "ähm", "äh", "ehm",
};

// words that call for attention; the first is the product name
inline constexpr std::string_view attention_words[] = {
    "vireth", "ok", "okay", "hey",
};

// glue words
inline constexpr std::string_view ignorable_words[] = {
    "please", "make", "turn", "put", "convert", "change", "format", "set", "this", "that", "it",
    "these", "those", "the", "selection", "selected", "text", "into", "to", "as", "a", "an", "in",
    "all", "whole", "entire", "now", "too", "also", "again", "instead", "everything", "apply",
    "use", "switch", "transform", "them", "am", "making", "mets", "met", "mettre", "rends", "rend",
    "transforme", "convertis", "fais", "ce", "cette", "cela", "ça", "ceci", "le", "la", "les",
    "l'", "en", "texte", "sélection", "du", "de", "des", "d'", "un", "une", "tout", "toute",
    "tous", "toutes", "par", "au", "aux", "à", "moi", "pon", "haz", "convierte", "cambia",
    "transforma", "esto", "eso", "este", "esta", "estos", "estas", "lo", "el", "los", "las",
    "texto", "selección", "al", "del", "una", "todo", "toda", "me", "ponme", "como", "põe",
    "coloca", "deixa", "faz", "converte", "muda", "isso", "isto", "o", "os", "em", "seleção", "um",
    "uma", "tudo", "para", "do", "da", "mach", "mache", "setze", "setz", "wandle", "ändere", "das",
    "dies", "diese", "diesen", "dieses", "es", "den", "die", "der", "dem", "ins", "zu", "zur",
    "zum", "als", "auswahl", "ein", "eine", "einen", "einer", "mal", "bitte", "alles", "daraus",
    "machen",
};

// list units
inline constexpr std::string_view list_units[] = {
    "list", "lists", "line", "lines", "item", "items", "word", "words", "paragraph", "paragraphs",
    "sentence", "sentences", "liste", "lista", "ligne", "lignes", "línea", "líneas", "linha",
    "linhas", "zeile", "zeilen", "mots", "palabras", "palavras", "wörter", "absatz", "frase",
    "phrase", "satz", "point", "points",
};

// conjunctions
inline constexpr std::string_view conjunctions[] = {
    "and", "then", "et", "puis", "ensuite", "y", "e", "luego", "después", "depois", "und", "dann",
    "danach",
};

// description words (the glue words are added when the set is built)
inline constexpr std::string_view description_words[] = {
    "make", "sound", "more", "much", "way", "even", "slightly", "very", "bit", "little", "lot",
    "somewhat", "rewrite", "reword", "rephrase", "write", "fix", "correct", "clean", "up", "my",
    "email", "message", "paragraph", "sentence", "note", "list", "part", "plus", "peu", "réécris",
    "reformule", "más", "poco", "reescribe", "mais", "pouco", "reescreve", "etwas", "viel",
    "bisschen", "noch", "formuliere", "schreibe",
};

// prepositions before a place
inline constexpr std::string_view place_prepositions[] = {
    "in", "from", "on", "to", "of", "for", "dans", "de", "en", "à", "a", "em", "para", "von",
    "auf", "zu", "im",
};

// applying verbs
inline constexpr std::string_view add_verbs[] = {
    "add", "apply", "use", "put",
};

// articles
inline constexpr std::string_view articles[] = {
    "a", "an", "the", "un", "une", "le", "la", "les", "l'", "el", "los", "las", "uno", "una", "o",
    "os", "as", "um", "uma", "ein", "eine", "einen", "einer", "einem", "die", "der", "das", "den",
    "dem",
};

struct TaggedSource {
  std::string_view phrase;
  std::uint8_t tag;
};

// inline command phrases tagged with their InlineCommandKind
inline constexpr TaggedSource inline_commands[] = {
    {"scratch that", 0}, {"delete that", 1}, {"delete this", 1}, {"undo", 2}, {"undo that", 2},
    {"redo", 3}, {"redo that", 3}, {"copy that", 4}, {"make it more formal", 5},
    {"make this more formal", 5}, {"more formal", 5}, {"less casual", 5}, {"make it casual", 6},
    {"make it more casual", 6}, {"make this casual", 6}, {"make this more casual", 6},
    {"more casual", 6}, {"less formal", 6}, {"efface ça", 0}, {"efface cela", 0},
    {"supprime ça", 1}, {"supprime ceci", 1}, {"supprime cela", 1}, {"annule", 2}, {"annuler", 2},
    {"annule ça", 2}, {"rétablis", 3}, {"rétablir", 3}, {"refais", 3}, {"copie ça", 4},
    {"copie cela", 4}, {"plus formel", 5}, {"rends-le plus formel", 5},
    {"rends ça plus formel", 5}, {"plus décontracté", 6}, {"moins formel", 6},
    {"rends-le plus décontracté", 6}, {"borra eso", 0}, {"elimina eso", 1}, {"elimina esto", 1},
    {"deshacer", 2}, {"deshaz", 2}, {"rehacer", 3}, {"rehaz", 3}, {"copia eso", 4},
    {"más formal", 5}, {"hazlo más formal", 5}, {"más informal", 6}, {"menos formal", 6},
    {"hazlo más informal", 6}, {"apaga isso", 0}, {"exclui isso", 1}, {"elimina isso", 1},
    {"desfazer", 2}, {"desfaz", 2}, {"refazer", 3}, {"refaz", 3}, {"copia isso", 4},
    {"mais formal", 5}, {"deixa mais formal", 5}, {"mais informal", 6}, {"deixa mais informal", 6},
    {"streich das", 0}, {"lösch das", 1}, {"lösche das", 1}, {"rückgängig", 2},
    {"rückgängig machen", 2}, {"wiederholen", 3}, {"wiederherstellen", 3}, {"kopier das", 4},
    {"kopiere das", 4}, {"formeller", 5}, {"mach es formeller", 5}, {"mach das formeller", 5},
    {"lockerer", 6}, {"weniger formell", 6}, {"mach es lockerer", 6},
};

// "scratch that" (tag 0) and "delete that" (tag 1) forms
inline constexpr TaggedSource scratch_commands[] = {
    {"scratch that", 0}, {"delete that", 1}, {"efface ça", 0}, {"efface cela", 0},
    {"supprime ça", 1}, {"supprime cela", 1}, {"borra eso", 0}, {"elimina eso", 1},
    {"apaga isso", 0}, {"exclui isso", 1}, {"elimina isso", 1}, {"streich das", 0},
    {"lösch das", 1}, {"lösche das", 1},
};

// verb groups in their order: 5 clean, 0 make, 1 turn or convert, 2 translate, 3 verbs that
// name their edit, 4 rewrite; "change" occurs twice in the turn group
inline constexpr TaggedSource verb_classes[] = {
    {"clean", 5}, {"clean up", 5}, {"make", 0}, {"rends", 0}, {"rend", 0}, {"fais", 0}, {"haz", 0},
    {"deixa", 0}, {"faz", 0}, {"torna", 0}, {"mach", 0}, {"mache", 0}, {"turn", 1}, {"convert", 1},
    {"change", 1}, {"put", 1}, {"format", 1}, {"set", 1}, {"transform", 1}, {"switch", 1},
    {"mets", 1}, {"met", 1}, {"transforme", 1}, {"convertis", 1}, {"change", 1}, {"pon", 1},
    {"convierte", 1}, {"cambia", 1}, {"transforma", 1}, {"pasa", 1}, {"põe", 1}, {"coloca", 1},
    {"converte", 1}, {"muda", 1}, {"passa", 1}, {"wandle", 1}, {"ändere", 1}, {"setze", 1},
    {"formatiere", 1}, {"translate", 2}, {"traduis", 2}, {"traduce", 2}, {"traduz", 2},
    {"übersetze", 2}, {"übersetz", 2}, {"shorten", 3}, {"lengthen", 3}, {"expand", 3},
    {"summarize", 3}, {"summarise", 3}, {"simplify", 3}, {"condense", 3}, {"tighten", 3},
    {"polish", 3}, {"proofread", 3}, {"alphabetize", 3}, {"alphabetise", 3}, {"sort", 3},
    {"number", 3}, {"bullet", 3}, {"bold", 3}, {"bolden", 3}, {"embolden", 3}, {"bolding", 3},
    {"italicize", 3}, {"italicise", 3}, {"underline", 3}, {"uppercase", 3}, {"lowercase", 3},
    {"capitalize", 3}, {"capitalise", 3}, {"dedupe", 3}, {"deduplicate", 3}, {"raccourcis", 3},
    {"simplifie", 3}, {"développe", 3}, {"trie", 3}, {"souligne", 3}, {"acorta", 3},
    {"simplifica", 3}, {"ordena", 3}, {"subraya", 3}, {"encurta", 3}, {"sublinha", 3},
    {"kürze", 3}, {"fasse", 3}, {"vereinfache", 3}, {"sortiere", 3}, {"unterstreiche", 3},
    {"nummeriere", 3}, {"rewrite", 4}, {"reword", 4}, {"rephrase", 4}, {"reformule", 4},
    {"réécris", 4}, {"reescribe", 4}, {"reescreve", 4}, {"formuliere", 4},
};

struct PairSource {
  std::string_view first;
  std::string_view second;
};

// spoken compounds and their joined forms
inline constexpr PairSource compound_joins[] = {
    {"to do", "to-do"}, {"e mail", "e-mail"},
};

// replace verbs with their connectors
inline constexpr PairSource replace_pairs[] = {
    {"replace", "with"}, {"replace", "by"}, {"change", "to"}, {"change", "into"}, {"swap", "for"},
    {"swap", "with"}, {"switch", "to"}, {"switch", "for"}, {"correct", "to"}, {"remplace", "par"},
    {"remplacer", "par"}, {"change", "par"}, {"reemplaza", "por"}, {"reemplazar", "por"},
    {"cambia", "por"}, {"sustituye", "por"}, {"substitui", "por"}, {"substitua", "por"},
    {"troca", "por"}, {"muda", "para"}, {"ersetze", "durch"}, {"ersetz", "durch"},
    {"ersetze", "mit"}, {"tausche", "gegen"},
};

struct StyleVerbSource {
  std::string_view phrase;
  std::uint8_t style;  // 0 bold, 1 italic, 2 underline, 3 strikethrough
  bool off;
};

// verbs that apply or remove a style
inline constexpr StyleVerbSource style_verbs[] = {
    {"bold", 0, false}, {"bolden", 0, false}, {"embolden", 0, false}, {"boldface", 0, false},
    {"bolding", 0, false}, {"italicise", 1, false}, {"italicize", 1, false}, {"italic", 1, false},
    {"italicising", 1, false}, {"italicizing", 1, false}, {"underline", 2, false},
    {"underscore", 2, false}, {"underlining", 2, false}, {"strike", 3, false},
    {"strike through", 3, false}, {"strikethrough", 3, false}, {"cross out", 3, false},
    {"cross", 3, false}, {"unbold", 0, true}, {"unitalicise", 1, true}, {"unitalicize", 1, true},
    {"ununderline", 2, true}, {"unstrike", 3, true}, {"souligne", 2, false}, {"barre", 3, false},
    {"subraya", 2, false}, {"tacha", 3, false}, {"sublinha", 2, false}, {"risca", 3, false},
    {"unterstreiche", 2, false},
};

// verbs that change case, with the case kind of the formatting table
inline constexpr TaggedSource case_verbs[] = {
    {"capitalise", 2}, {"capitalize", 2}, {"uppercase", 0}, {"lowercase", 1},
};

// English number words from zero, each worth its position
inline constexpr std::string_view numbers_english[] = {
    "zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen",
    "nineteen",
};

// French number words from zero, each worth its position
inline constexpr std::string_view numbers_french[] = {
    "zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf", "dix", "onze",
    "douze", "treize", "quatorze", "quinze", "seize", "dix-sept", "dix-huit", "dix-neuf",
};

// Spanish number words from zero, each worth its position
inline constexpr std::string_view numbers_spanish[] = {
    "cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve", "diez",
    "once", "doce", "trece", "catorce", "quince", "dieciséis", "diecisiete", "dieciocho",
    "diecinueve", "veinte", "veintiuno", "veintidós", "veintitrés", "veinticuatro", "veinticinco",
    "veintiséis", "veintisiete", "veintiocho", "veintinueve",
};

// Portuguese number words from zero, each worth its position
inline constexpr std::string_view numbers_portuguese[] = {
    "zero", "um", "dois", "três", "quatro", "cinco", "seis", "sete", "oito", "nove", "dez", "onze",
    "doze", "treze", "catorze", "quinze", "dezesseis", "dezessete", "dezoito", "dezenove",
};

// German number words from zero, each worth its position
inline constexpr std::string_view numbers_german[] = {
    "null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun", "zehn",
    "elf", "zwölf", "dreizehn", "vierzehn", "fünfzehn", "sechzehn", "siebzehn", "achtzehn",
    "neunzehn",
};

struct NumberSource {
  std::string_view word;
  std::uint8_t value;
};

// further number words below 21
inline constexpr NumberSource numbers_extra[] = {
    {"une", 1}, {"un", 1}, {"una", 1}, {"uma", 1}, {"duas", 2}, {"quatorze", 14},
    {"dezasseis", 16}, {"dezassete", 17}, {"dezanove", 19}, {"ein", 1}, {"eine", 1}, {"zwo", 2},
};

// words worth two
inline constexpr std::string_view numbers_pair[] = {
    "couple", "both", "beiden", "deux",
};

}  // namespace vireth::text::lexicon_words
