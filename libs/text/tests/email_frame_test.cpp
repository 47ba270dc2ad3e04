// Tests of the e-mail frame and of the e-mail mode's output finishing.
#include "text/email_frame.h"

#include <gtest/gtest.h>

namespace vireth::text {
namespace {

struct FrameCase {
  std::string body;
  std::string request;
  std::optional<std::string> name;
  std::string expected;
};

TEST(EmailFrame, Frames) {
  const std::optional<std::string> sam = "Sam Lee";
  const std::vector<FrameCase> cases = {
      {"Subject: Lunch\nDear Maria,\n\nCan we move lunch to 1pm?\nThanks,\nAlex", "email Maria about moving lunch to one",
       sam, "Subject: Lunch\n\nHi Maria,\n\nCan we move lunch to 1pm?\n\nBest regards,\nSam Lee"},
      {"", "", std::nullopt, "Hi,\n\n\n\nBest regards,"},
      {"Quick update on the budget.", "x", sam, "Hi,\n\nQuick update on the budget.\n\nBest regards,\nSam Lee"},
      {"Hi John,\nThe notes.", "send the notes", std::nullopt, "Hi,\n\nThe notes.\n\nBest regards,"},
      {"Hi there,\nThe notes.", "", std::nullopt, "Hi,\n\nThe notes.\n\nBest regards,"},
      {"Hey team!\nThe notes.", "", std::nullopt, "Hi team,\n\nThe notes.\n\nBest regards,"},
      {"HELLO ALL\nThe notes.", "", std::nullopt, "Hello all,\n\nThe notes.\n\nBest regards,"},
      {"Dear Dr. Okafor,\nThe notes.", "write to dr okafor", std::nullopt, "Dear Dr. Okafor,\n\nThe notes.\n\nBest regards,"},
      {"Dear Okafor,\nThe notes.", "write to okafor", std::nullopt, "Hi Okafor,\n\nThe notes.\n\nBest regards,"},
      {"Good morning Ana, here are the notes from today", "email ana", std::nullopt,
       "Good morning Ana,\n\nHere are the notes from today\n\nBest regards,"},
      {"Hi,\nThe notes.\nThanks,\nAlex\nSales team", "", std::nullopt,
       "Hi,\n\nThe notes.\nThanks,\nAlex\nSales team\n\nBest regards,"},
      {"Hi,\nThe notes.\nBest wishes\nAlex Stone", "", std::nullopt, "Hi,\n\nThe notes.\n\nBest regards,"},
      {"Hi,\nBest\nThe notes.", "", std::nullopt, "Hi,\n\nBest\nThe notes.\n\nBest regards,"},
      {"Hi,\nCall me at [Your Phone Number]. See you.", "", std::string("Sam2"), "Hi,\n\nSee you.\n\nBest regards,"},
      {"Hi,\nThe notes.", "", std::string(41, 'a'), "Hi,\n\nThe notes.\n\nBest regards,"},
  };
  for (const FrameCase& c : cases) EXPECT_EQ(email_frame(c.body, c.request, c.name), c.expected) << c.body;
}

struct FinishCase {
  std::optional<std::string> first_name;
  std::string output;
  std::string dictated;
  std::string expected;
};

TEST(FinishEmailOutput, Finishes) {
  const std::optional<std::string> sam = "Sam";
  const std::vector<FinishCase> cases = {
      {sam, "Subject: Report\n\nDear [Client Name],\n\nThe report will be late.\nKind regards.\n[Your Name]",
       "email Ana that the report is late, sign it from me", "Hi,\n\nThe report will be late.\nKind regards,\nSam"},
      {sam, "  \n ", "x", "Best regards,\nSam"},
      {std::nullopt, "", "x", "Best regards,"},
      {sam, "Hi Ana,\n\nSee you.\nBest,", "tell ana see you", "Hi Ana,\n\nSee you.\nBest,\nSam"},
      {sam, "Hi Anna,\n\nSee you.\nBest,", "tell ana see you", "Hi,\n\nSee you.\nBest,\nSam"},
      {sam, "Hello there,\n\nSee you.\nBest,", "tell ana", "Hello there,\n\nSee you.\nBest,\nSam"},
      {sam, "Dear Sir,\n\nSee you.\nBest,", "tell ana", "Dear Sir,\n\nSee you.\nBest,\nSam"},
      {sam, "Good evening [Name],\n\nSee you.\nBest,", "tell ana", "Good evening,\n\nSee you.\nBest,\nSam"},
      {sam, "Hi,\n\nSee you.\nThanks,\nSam\nSales", "x", "Hi,\n\nSee you.\nThanks,\nSam"},
      {std::nullopt, "Hi,\n\nSee you.\nThanks,\nSam\nSales", "x", "Hi,\n\nSee you.\nThanks,"},
      {sam, "Hi,\n\nSee you.\nCheers!", "x", "Hi,\n\nSee you.\nCheers,\nSam"},
      {sam, "Hi,\nBest regards,\nOne.\nTwo.\nThree.\nFour.", "x",
       "Hi,\nBest regards,\nOne.\nTwo.\nThree.\nFour.\n\nBest regards,\nSam"},
      {std::string("Sam Lee"), "Hi,\n\n\n\nSee you.\nBest,\nLee", "x", "Hi,\n\nSee you.\nBest,\nSam"},
      {std::string("Sam Lee"), "Hi,\n\nSee you.\nBest,\nAna", "from ana", "Hi,\n\nSee you.\nBest,\nAna"},
  };
  for (const FinishCase& c : cases)
    EXPECT_EQ(finish_email_output(c.first_name, c.output, c.dictated), c.expected) << c.output;
}

}  // namespace
}  // namespace vireth::text
