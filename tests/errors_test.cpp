// The failure table: every number has its own name and message, the lookup gives the row's
// message, and the README's list of numbers is the table itself.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "recio/errors.h"

namespace {

TEST(FailureTable, EveryNumberHasItsOwnMessage) {
  std::set<int> numbers;
  std::set<std::string_view> names, messages;
  int previous = 0;
  for (const recio::failure_row& row : recio::failure_table) {
    EXPECT_TRUE(numbers.insert(row.number).second) << row.number << " twice";
    EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
    EXPECT_TRUE(messages.insert(row.message).second) << row.number << ": message of another number";
    EXPECT_FALSE(row.message.empty()) << row.number;
    EXPECT_GT(row.number, previous) << "the table runs in rising numbers";
    EXPECT_TRUE(row.number >= 1000 && row.number <= 9999) << row.number << " is not four digits";
    EXPECT_EQ(recio::error_text(row.number), row.message) << row.number;
    previous = row.number;
  }
  EXPECT_EQ(recio::error_text(6000), "run-time error");
  EXPECT_EQ(recio::err::end_of_file, 6501);
  EXPECT_EQ(recio::err::fmt_number_too_big, 6991);
}

// The lines between the README's markers of the list, blank lines at its ends left out.
std::string readme_list() {
  std::ifstream in(std::string(SUITE_SOURCE_DIR) + "/README.md");
  std::string line, list;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.rfind("<!-- failure numbers:", 0) == 0) {
      inside = true;
    } else if (line.rfind("<!-- end of failure numbers", 0) == 0) {
      break;
    } else if (inside && !line.empty()) {
      list += line + "\n";
    }
  }
  return list;
}

TEST(FailureTable, ReadmeListsEveryRow) {
  std::ostringstream want;
  want << "| number | message |\n|---|---|\n";
  for (const recio::failure_row& row : recio::failure_table) want << "| " << row.number << " | " << row.message << " |\n";
  // On a difference, the expected list is printed whole, to be pasted between the markers.
  EXPECT_EQ(readme_list(), want.str());
}

}  // namespace
