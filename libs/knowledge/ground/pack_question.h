// Whether a question, by its wording alone, is a general-knowledge question an article pack can
// answer: no commands or writing tasks, greetings, questions about the asker or the assistant,
// advice, live topics, word questions, calculations or questions about text on the screen.
//
// Thread rules: pure functions over fixed tables.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireth::knowledge {

bool is_pack_question(std::string_view question);
bool is_calculation_question(const std::vector<std::string>& words, std::string_view question);
// `group`: 0 English, 1 French/Spanish/Portuguese, 2 Yoruba, 3 Hausa, 4 Nigerian Pidgin.
bool is_personal_question(int group, const std::vector<std::string>& body, std::string_view question);

}  // namespace vireth::knowledge
