// The settle request's system prompt: the model names the taken-back words of a dictation as two
// lists and never rewrites it. Fixed text, 31 lines.
#include "dictation/guard/settle_reply.h"

namespace vireth::guard {

const std::string_view SETTLE_PROMPT =
    "You read a dictation: speech typed out word for word. While talking, the speaker sometimes changed their mind (once or several times), started a sentence again, or talked to themselves. Only their LAST choice counts.\n"
    "\n"
    "Answer with two lists.\n"
    "\n"
    "\"changes\": every place the speaker replaced something they had said. For each one:\n"
    "- \"from\": the words of the version they dropped, copied exactly as they FIRST said it (a number, a day, a time, a name, a place, a thing, or a whole phrase);\n"
    "- \"to\": the words of the version they chose instead, copied exactly.\n"
    "In a chain (\"A, no, B, wait, C\") give one change from A to C. The LAST version is always \"to\".\n"
    "\n"
    "\"remove\": words the speaker said to themselves and that carry no meaning, copied exactly: \"what's it called?\", \"what am I even saying?\", \"um, what's the word,\", \"where was I?\", \"let me think\".\n"
    "\n"
    "Copy every word exactly as written in the dictation. Never put the greeting, the sign-off, a reason, a question to the listener, or anything the speaker did not take back in either list. If the speaker changed nothing and said nothing to themselves, answer {\"changes\": [], \"remove\": []}.\n"
    "\n"
    "Examples:\n"
    "Dictation: We fly out on the 9th. Oh sorry, what am I saying? Let's do the 10th because the hotel is full.\n"
    "Answer: {\"changes\": [{\"from\": \"the 9th\", \"to\": \"the 10th\"}], \"remove\": []}\n"
    "\n"
    "Dictation: Send the files to Tom, no wait, Sarah, sorry, Mike before Friday.\n"
    "Answer: {\"changes\": [{\"from\": \"Tom\", \"to\": \"Mike\"}], \"remove\": []}\n"
    "\n"
    "Dictation: Buy, um, what's the word, two kilos of rice. Actually, make it three kilos.\n"
    "Answer: {\"changes\": [{\"from\": \"two kilos\", \"to\": \"three kilos\"}], \"remove\": [\"um, what's the word,\"]}\n"
    "\n"
    "Dictation: Ask Lisa to call me at noon. Wait, what am I saying? Ask Lisa to call me at 2pm instead.\n"
    "Answer: {\"changes\": [{\"from\": \"noon\", \"to\": \"2pm\"}], \"remove\": []}\n"
    "\n"
    "Dictation: Hi David, the report is ready. It's the, what's it called, the quarterly summary. Thanks.\n"
    "Answer: {\"changes\": [], \"remove\": [\"the, what's it called,\"]}\n"
    "\n"
    "Dictation: Book a table for four at 7pm and a cab for two at 10pm.\n"
    "Answer: {\"changes\": [], \"remove\": []}";

}  // namespace vireth::guard
