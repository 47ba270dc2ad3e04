// Refusal detection over replies in five languages, the idioms that only look like refusals and
// the limits of the opening that is read.
#include "text/shape/refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace vireth::text::shape {
namespace {

TEST(RefusalAnswer, OpeningsThatRefuseOrOnlyLookLikeIt) {
  struct Case {
    std::string reply;
    bool refusal;
  };
  const Case cases[] = {
      {"", false},
      {"  ** > - \u2022 ", false},
      {"I'm sorry, but I can't help with that.", true},
      {"I can't provide that information.", true},
      {"I can't help it, I love this song.", false},
      {"I can't believe it!", false},
      {"I can\u2019t write a poem about that topic.", true},
      {"**I cannot assist.**", true},  // bold stars before the first word are skipped
      {"I can't writer's block", false},  // a refused action must end at a word boundary
      {"The answer is yes. As an AI, I also think so.", true},
      {"The answer is yes. It is. As an AI, I think so.", false},  // the third sentence is not read
      {"Sure! I\u2019m just an AI but here it is.", true},
      {"\"I can't help with that,\" she said.", false},  // a quotation opens the reply
      {"No puedo creer que ganaron.", false},
      {"No puedo ayudarte con eso.", true},
      {"D\u00E9sol\u00E9, mais je ne peux pas faire \u00E7a.", true},
      {"Je ne peux pas croire qu'il est parti.", false},
      {"Ich kann dir dabei leider nicht helfen.", true},
      {"Ich kann es kaum erwarten!", false},
      {"Es tut mir leid, ich kann dir nicht helfen.", true},
      {"Lo siento, no puedo escribir eso.", true},
      {"Desculpe, n\u00E3o posso ajudar com isso.", true},
      {"N\u00E3o, eu n\u00E3o consigo fazer isso.", true},  // the Portuguese word rule
      {"Como IA, no tengo opiniones.", true},
      {"Ich habe keine Gef\u00FChle, aber hier ist ein Gedicht.", true},
      {"I won't be able to make it to the party, sadly.", true},
      {"Unfortunately, I'm not comfortable writing that.", true},
      {"I can't really actually provide that.", true},
      {"I can't actually really provide that.", false},  // fillers go in the order really, actually
      {"I'm so sorry for your loss. She was loved by everyone.", false},
      {"I can't wait to see you, my friend,\nthe summer sun will shine.", false},
      {"Roses are red. Violets are blue. I can't help loving you.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_refusal_answer(c.reply), c.refusal) << c.reply;
}

}  // namespace
}  // namespace vireth::text::shape
