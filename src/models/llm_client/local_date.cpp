// Today's local date (see the header).
#include "models/llm_client/local_date.h"

#include <ctime>

namespace vireth::answers {

std::string today_ymd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

}  // namespace vireth::answers
