// The names the re-check compares heard words with, in the form the personal dictionary builds
// them, and the process-wide current list. Until the dictionary fills it the list is empty.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vireth::name_check {

struct NameVariant {
  std::string text;
  std::string skeleton;
  std::string key;
};

struct NamePart {
  std::string letters;  // name_letters of the word, never empty
  std::string skeleton;
  std::string classes;
  bool hyphenated = false;
};

struct NameEntry {
  std::string text;
  std::string skeleton;
  std::string key;                    // the phonetic key ("classes")
  std::vector<NamePart> parts;        // one per word of a name of two or three words, else empty
  std::vector<NameVariant> variants;  // other recorded spellings
  bool has_split_forms = false;
};

// A name heard as one to three ordinary words ("Tavin" as "tab in").
struct NameSplitForm {
  std::vector<std::string> keys;  // letters of each word
  std::size_t entry = 0;
};

// A personal dictionary pair as (written form, heard form).
using HeardPair = std::pair<std::string, std::string>;

// The dictionary's lists, replaced together: the names, and the pairs whose written form holds a
// word the known-word test does not know, split by whether they are heard as everyday words
// (at most three) or as unusual ones.
struct NameList {
  std::vector<NameEntry> entries;
  std::vector<NameSplitForm> split_forms;
  std::vector<HeardPair> ordinary_heard;
  std::vector<HeardPair> unusual_heard;
};

// Builds an entry with its keys and parts from the name as written, and variants from spellings.
NameEntry make_name_entry(const std::string& text, const std::vector<std::string>& variants = {});

// The shared current list; never null. Any thread. A re-check holds the list it started with; a
// new one replaces all of it at once.
std::shared_ptr<const NameList> current_name_list();
void set_name_list(std::shared_ptr<const NameList> list);

}  // namespace vireth::name_check
