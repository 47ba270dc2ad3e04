// Letter shaping: bracketed blanks filled with the user's name, made plain, or removed with what
// depends on them.
#include "text/shape/letter_shape.h"

#include <gtest/gtest.h>

namespace vireth::text::shape {
namespace {

TEST(ShapeLetter, BlanksAreFilledMadePlainOrDropped) {
  struct Case {
    std::string in;
    std::optional<std::string> name;
    std::string out;
  };
  const std::optional<std::string> n = "Alex";
  const std::vector<Case> cases = {
      {"[Your Name]", n, "Alex"},
      {"[Your Name]", std::nullopt, ""},
      {"[Your Name]", std::string(41, 'a'), ""},  // too long a name counts as none
      {"Best,\n  [Your Name]  ", std::string("  Alex "), "Best,\nAlex"},
      {"Best,\n[Your Name], [Title]", n, "Best,"},  // two blanks: the line goes even with a name
      {"[Date]\n[Company Address]\nHello", n, "Hello"},
      {"Dear [Name],", n, "Dear Sir or Madam,"},
      {"Dear [Teacher's Name],", n, "Dear Teacher,"},
      {"Dear [Hiring Manager's Name],", n, "Dear Sir or Madam,"},
      {"Dear [Your Name],", n, "Dear Alex,"},
      {"Hi [Name],", n, "Hi,"},
      {"To [Recipient],\nHello", n, "Hello"},
      {"Please reply by [Date].", n, "Please reply."},
      {"See you on [Day] at [Time] in the hall.", n, "See you in the hall."},
      {"Please call [Phone Number] today. Thanks for your help.", n, "Thanks for your help."},
      {"Please contact the [Company Name] office.", n, "Please contact the company office."},
      {"Send it to [Recipient's Name] soon.", n, "Send it to your recipient soon."},
      {"Ask [Manager Name] first.", n, "Ask the manager first."},
      {"Forward it to [Manager\u2019s Name].", n, "Forward it to your manager."},
      {"Regards, [Name]", n, "Regards, the name"},  // a name blank inside a line is no own-name line
      {"Dear [Name],", std::nullopt, "Dear Sir or Madam,"},
      {"Dear [Coach\u2019s Full Name], thanks", n, "Dear Coach, thanks"},
      {"[Your Name]", std::string("   "), ""},  // a blank name counts as none
      {"Call me on [Phone Number]!", n, ""},  // the only sentence holds the blank
      {"[see note 3] and [X=1]", n, "[see note 3] and [X=1]"},
      // Not blanks: lower case, too long, other marks, nested; such lines pass unchanged.
      {"a [note] here  ", n, "a [note] here  "},
      {"see [x] and [Q: 1] and [[Name]", n, "see [x] and [Q: 1] and [[Name]"},
      {"Line one\r\n\nLine [three\n", n, "Line one\n\nLine [three"},
  };
  for (const auto& c : cases) EXPECT_EQ(shape_letter(c.in, c.name), c.out) << c.in;
}

}  // namespace
}  // namespace vireth::text::shape
