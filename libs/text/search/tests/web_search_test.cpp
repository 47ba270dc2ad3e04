// The web-search query of a spoken request and the offer of the search follow-up.
#include "text/search/web_search.h"

#include <gtest/gtest.h>

namespace vireth::text::search {
namespace {

TEST(WebSearch, QueryWithoutPrefixesAndPoliteness) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"hey vireth, could you look up the weather in Lagos please?", "the weather in Lagos"},
      {"search the web for cheap flights to Accra", "cheap flights to Accra"},
      {"Okay", "Okay"},
      {"find me a plumber for me", "a plumber"},
      {"look up the song Please Please Me", "the song Please Please Me"},
      {"  what   is  new!!  ", "what is new"},
      {"please ", "please"},
      {"", ""},
  };
  for (const auto& [request, query] : cases) EXPECT_EQ(web_search_query(request), query) << request;
}

TEST(WebSearch, FollowUpOffered) {
  using K = shape::AskTask;
  struct Case {
    std::string_view question;
    std::string_view answer;
    K kind;
    bool offered;
  };
  const Case cases[] = {
      {"thanks", "", K::fact, false},
      {"thanks, what is the exchange rate today", "", K::fact, true},
      {"are you sure?", "I'm not sure.", K::fact, false},
      {"who is the best footballer in the world right now", "", K::fact, true},
      {"is the S24 any good", "", K::fact, true},
      {"meet me at 3pm", "", K::fact, false},
      {"tell me a joke about football", "", K::joke, false},
      {"search for a joke", "", K::joke, true},
      {"how do I fix my sink", "I'm not sure", K::howto, false},
      {"what is the capital of Peru", "I'm not sure, but I think it is Lima.", K::fact, true},
      {"what is the capital of Peru", "Lima.", K::fact, false},
      {"who is Ada Obi", "", K::fact, true},
      {"who is Ada Obi and what did she do for us", "", K::fact, false},
      {"when does Shoprite close", "", K::fact, true},
  };
  for (const auto& c : cases) EXPECT_EQ(should_offer_web_search(c.question, c.answer, c.kind), c.offered) << c.question;
}

}  // namespace
}  // namespace vireth::text::search
