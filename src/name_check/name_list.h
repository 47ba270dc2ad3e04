// The names the re-check compares heard words with, in the form the personal dictionary builds
// them, and the process-wide current list. Until the dictionary fills it the list is empty.
#pragma once

#include <memory>
#include <string>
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

struct NameList {
  std::vector<NameEntry> entries;
  std::vector<NameSplitForm> split_forms;
};

// Builds an entry with its keys and parts from the name as written, and variants from spellings.
NameEntry make_name_entry(const std::string& text, const std::vector<std::string>& variants = {});

// The shared current list; never null. Any thread.
std::shared_ptr<const NameList> current_name_list();
void set_name_list(std::shared_ptr<const NameList> list);

}  // namespace vireth::name_check
