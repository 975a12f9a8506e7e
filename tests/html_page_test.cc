#include "sonadump/html_page.h"

#include <gtest/gtest.h>

#include <string>

#include "sha256.h"
#include "test_dir.h"

namespace {

// The page's policy lets the browser apply its one style by its hash:
// the two must not drift apart.
TEST(HtmlPageTest, ThePolicyNamesTheStyleByItsHash) {
  const std::string page = HtmlPageStart("MORSE.DAT", true);
  const std::vector<std::string> styles = Between(page, "<style>", "</style>");
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_NE(page.find("style-src '" + PolicyHash(styles[0]) + "'"),
            std::string::npos)
      << "the style's hash is " << PolicyHash(styles[0]);
}

}  // namespace
