// Occasion templates (see the header).
#include "text/shape/occasions.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "text/shape/filled_templates.h"
#include "text/shape/matching.h"

namespace vireth::text::shape {
namespace {

constexpr std::string_view kBirthdayPoem =
    "Another year, another page,\nA brighter chapter, a wiser stage.\nMay laughter fill each day you live,\n"
    "And life return the love you give.";
constexpr std::string_view kLovePoem =
    "Two hearts, one road, one shining day,\nA promise made to light the way.\nThrough every season, sun or rain,\n"
    "May love grow deeper, never wane.";
constexpr std::string_view kRemembrancePoem =
    "Your laughter lingers in the room,\nA gentle light that softens gloom.\nThough you are gone, you are not far "
    "\u2014\nWe find you still in every star.";
constexpr std::string_view kEverydayPoem =
    "The morning comes with quiet grace,\nA little light on every face.\nTake one small step, then take one more "
    "\u2014\nThe day has gifts you can't ignore.";

constexpr std::string_view kBirthdayToast =
    "Can I have everyone's attention for a moment? We're here to celebrate someone who makes every room brighter "
    "just by walking into it. Thank you for your kindness, your laughter and for always showing up for the people "
    "you love. Here's to another year of good health, big dreams and even better memories. Please raise your "
    "glasses \u2014 happy birthday!";
constexpr std::string_view kWeddingToast =
    "Good evening, everyone. It's a real joy to be here to celebrate this wonderful couple. Love like theirs is the "
    "kind that makes everyone around it a little happier, and today we get to see it in full colour. May your home "
    "be full of laughter, your arguments short and your hugs long, and may every year together be better than the "
    "last. Please raise your glasses \u2014 to the happy couple!";
constexpr std::string_view kRemembranceToast =
    "Thank you all for being here today. We've come together to remember someone who meant so much to each of us "
    "\u2014 for their kindness, their warmth and the way they made people feel at home. The love they gave lives on "
    "in every one of us. Let's carry it forward, and hold their memory close. Thank you.";
constexpr std::string_view kFarewellToast =
    "Thank you all for being here. Today we say goodbye \u2014 but really, it's thank you. Thank you for the hard "
    "work, the good humour and the way you made the difficult days easier for all of us. Wherever you go next, "
    "they're lucky to have you, and you'll always have friends here. Please raise your glasses \u2014 to the next "
    "chapter!";
constexpr std::string_view kEverydayToast =
    "Thank you all for being here. Moments like this remind us what matters most \u2014 the people we share our "
    "lives with. Here's to good friends, good health and many more days like this one. Please raise your glasses "
    "\u2014 cheers!";

struct OccasionTexts {
  std::string_view poem;
  std::string_view toast;
  std::string_view wish;
};

// Indexed by `Occasion`.
constexpr std::array<OccasionTexts, 12> kOccasionTexts = {{
    {kBirthdayPoem, kBirthdayToast,
     "Happy birthday! Wishing you a year full of joy, good health and every good thing you've been hoping for. "
     "Enjoy every minute of your day."},
    {kLovePoem, kWeddingToast,
     "Congratulations on your wedding! Wishing you both a lifetime of love, laughter and happy days together."},
    {kRemembrancePoem, kRemembranceToast,
     "I'm so sorry for your loss. Thinking of you and your family, and sending you strength and love at this "
     "difficult time."},
    {kEverydayPoem, kEverydayToast,
     "Congratulations on your graduation! All that hard work has paid off \u2014 wishing you every success in what "
     "comes next."},
    {kEverydayPoem, kFarewellToast,
     "Congratulations on the new role! You've earned it, and it's exciting to see what you'll do next."},
    {kEverydayPoem, kEverydayToast,
     "Wishing you a quick and full recovery. Rest well, take it easy, and know that we're thinking of you."},
    {kEverydayPoem, kEverydayToast, "Happy New Year! Wishing you good health, joy and success in the year ahead."},
    {kEverydayPoem, kEverydayToast,
     "Congratulations on your new baby! Wishing your growing family lots of love, rest and happy moments."},
    {kLovePoem, kEverydayToast, "Happy anniversary! Here's to many more years of love and laughter together."},
    {kEverydayPoem, kFarewellToast,
     "Thank you for everything you've brought to us. Wishing you the very best in your next chapter \u2014 you'll "
     "be missed."},
    {kEverydayPoem, kEverydayToast,
     "Wishing you all the best \u2014 you've prepared well, so stay calm and trust yourself. You've got this."},
    {kEverydayPoem, kEverydayToast, "Wishing you every good thing \u2014 today and always."},
}};

constexpr std::string_view kBlessing =
    "May you be blessed with peace in your heart,\nstrength for each new day,\nwisdom in every choice you make,\n"
    "and love all around you.\nMay every door that is meant for you open,\nand may you never walk alone.";

constexpr std::string_view kAdviceText =
    "Here's a start: write down the one outcome you want most, then pick the smallest step you can take toward it "
    "today. Talk it through with someone you trust who knows the situation \u2014 a second view often makes the "
    "next move clearer. And be patient with yourself: steady small steps beat one big leap.";

constexpr std::string_view kSupportText =
    "That sounds really hard, and it makes sense that you feel this way. You don't have to sort everything out at "
    "once \u2014 take a slow breath and pick one small thing you can do today, even a short walk or a glass of "
    "water. If you can, tell someone you trust how you're feeling. You've got through hard days before, and you "
    "can get through this one too.";

// The folded request holds a blank followed by one of the word starts.
bool has_word_start(std::string_view folded, std::initializer_list<std::string_view> starts) {
  return std::any_of(starts.begin(), starts.end(), [&](std::string_view s) {
    return folded.find(" " + std::string(s)) != std::string_view::npos;
  });
}

bool has_phrase(std::string_view folded, std::initializer_list<std::string_view> phrases) {
  return contains_any_phrase(folded, std::span<const std::string_view>(phrases.begin(), phrases.size()));
}

std::string prayer_text(std::string_view folded) {
  std::string text(kBlessing);
  if (has_phrase(folded, {"dua", "allah", "muslim", "islam", "islamic", "ramadan", "eid"}))
    text += "\nAmeen.";
  else if (has_phrase(folded, {"jesus", "christ", "christian", "church", "lord"}))
    text += "\nAmen.";
  return text;
}

std::string_view chat_reply(std::string_view folded) {
  if (has_phrase(folded, {"thank you", "thanks", "thank u"})) return "You're welcome \u2014 glad I could help.";
  if (has_phrase(folded, {"how are you", "how're you", "how's it going", "hows it going", "how do you feel"}))
    return "I'm doing well, thanks for asking! How's your day going?";
  if (has_phrase(folded, {"good night", "goodnight"})) return "Good night \u2014 sleep well!";
  if (has_phrase(folded, {"bored"})) return "Let's fix that \u2014 want a riddle, a fun fact or a quick would-you-rather?";
  if (has_phrase(folded, {"good morning"})) return "Good morning! I hope today treats you well. What's first on your list?";
  return "Hello! Good to hear from you \u2014 what's on your mind?";
}

}  // namespace

Occasion occasion_index(std::string_view folded) {
  if (has_word_start(folded, {"condolence", "sympath", "funeral", "eulog", "griev"}) ||
      has_phrase(folded, {"passed away", "died", "loss", "rest in peace", "rip", "memorial"}))
    return Occasion::sympathy;
  if (has_word_start(folded, {"birthday", "bday"})) return Occasion::birthday;
  if (has_word_start(folded, {"anniversar"})) return Occasion::anniversary;
  if (has_word_start(folded, {"wedding", "marriage", "married", "bride", "groom", "engagement"}))
    return Occasion::wedding;
  if (has_word_start(folded, {"graduat"})) return Occasion::graduation;
  if (has_phrase(folded, {"new job", "promotion", "promoted", "new role"})) return Occasion::new_job;
  if (has_phrase(folded, {"get well", "recovery", "surgery", "sick", "ill", "hospital"})) return Occasion::get_well;
  if (has_phrase(folded, {"new year"})) return Occasion::new_year;
  if (has_phrase(folded, {"new baby", "baby shower", "newborn", "baby"})) return Occasion::new_baby;
  if (has_word_start(folded, {"retire", "farewell", "send off", "sendoff", "leaving"})) return Occasion::farewell;
  if (has_word_start(folded, {"exam", "test", "interview", "jamb", "waec"})) return Occasion::exam;
  return Occasion::none;
}

std::optional<std::string> occasion_template(AskTask kind, std::string_view request) {
  const std::string folded = fold_hyphens_for_match(request);
  const auto& texts = kOccasionTexts[static_cast<std::size_t>(occasion_index(folded))];
  switch (kind) {
    case AskTask::poem: return std::string(texts.poem);
    case AskTask::toast: return std::string(texts.toast);
    case AskTask::wish: return std::string(texts.wish);
    case AskTask::prayer: return prayer_text(folded);
    case AskTask::advice: return std::string(kAdviceText);
    case AskTask::support: return std::string(kSupportText);
    case AskTask::chat: return std::string(chat_reply(folded));
    default: return request_filled_template(kind, request);
  }
}

}  // namespace vireth::text::shape
