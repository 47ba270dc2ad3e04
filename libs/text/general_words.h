// The general words of a question or a request: function and question words, the common verbs of
// asking, the assistant's name and the pieces of contractions ("should" stands twice, as the table
// was written). A question's content words are the others (the answer checks); a request made only
// of them and command words leans on what is selected (the screen requests).
#pragma once

#include <array>
#include <string_view>

#include "text/wake_forms.h"

namespace vireth::text {

inline constexpr std::array<std::string_view, 201> kGeneralWords = {
    "a", "an", "the", "and", "or", "but", "if", "of", "to", "in", "on", "at", "by", "for", "with", "about", "from",
    "into", "over", "under", "as", "is", "are", "was", "were", "be", "been", "being", "am", "do", "does", "did",
    "doing", "done", "have", "has", "had", "having", "can", "could", "would", "should", "will", "shall", "may",
    "might", "must", "i", "me", "my", "mine", "you", "your", "yours", "we", "us", "our", "they", "them", "their",
    "he", "him", "his", "she", "her", "it", "its", "this", "that", "these", "those", "there", "here", "what",
    "what's", "whats", "who", "who's", "whos", "whom", "whose", "which", "when", "where", "why", "how", "how's",
    "hows", "i'm", "im", "i've", "it's", "that's", "tell", "give", "show", "say", "said", "know", "please",
    kWakeName, "hey", "so", "some", "any", "much", "many", "very", "really", "just", "also", "too", "not", "no",
    "yes", "than", "then", "get", "got", "make", "made", "let", "lets", "let's", "want", "need", "like", "way",
    "ways", "thing", "things", "one", "ones", "good", "best", "better", "okay", "ok", "kind", "sort", "type",
    "called", "name", "example", "examples", "quick", "short", "simple", "simply", "explain", "describe",
    "difference", "between", "versus", "vs", "should", "mean", "means", "meaning", "work", "works", "happen",
    "happens", "use", "using", "used", "find", "think", "go", "goes", "going", "come", "again", "more", "most",
    "less", "all", "each", "every", "other", "another", "own", "same", "else", "up", "ever", "s", "t", "d", "ll",
    "re", "ve", "m", "don't", "doesn't", "can't", "isn't", "aren't", "wasn't", "won't", "didn't"};

}  // namespace vireth::text
