// The words unit: placeholders filled by name, in any order a format puts
// them, and a count's plural form chosen by the count.
#include "frontend/words.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WordsTest, PlaceholdersAreFilledByName) {
  const struct {
    const char* format;
    const char* said;
  } cases[] = {
      {"'{file}' is {kind}, not a list",
       "'GAME.LST' is a WAV file, not a list"},
      // A translation may put them in another order.
      {"{kind} ist '{file}'", "a WAV file ist 'GAME.LST'"},
      {"{file}{file}", "GAME.LSTGAME.LST"},
      {"no placeholder", "no placeholder"},
      {"", ""},
      // A brace that opens no placeholder is a brace.
      {"{{file}", "{file}"},
      // A placeholder no field fills shows as it stands.
      {"'{name}' and '{file}'", "'{name}' and 'GAME.LST'"},
      {"an unclosed {file", "an unclosed {file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Say(c.format, {{"file", "GAME.LST"}, {"kind", "a WAV file"}}),
              c.said)
        << c.format;
  }
}

TEST(WordsTest, AFilledValueIsNeverReadAsAFormat) {
  EXPECT_EQ(Say("'{file}' is {kind}", {{"file", "{kind}"}, {"kind", "x"}}),
            "'{kind}' is x");
}

TEST(WordsTest, ACountPicksItsForm) {
  for (const auto& [count, said] :
       {std::pair<std::uint64_t, const char*>{0, "0 clips in 'A'"},
        {1, "1 clip in 'A'"},
        {2, "2 clips in 'A'"},
        {1000000, "1000000 clips in 'A'"}}) {
    EXPECT_EQ(SayCount("{count} clip in '{file}'", "{count} clips in '{file}'",
                       count, {{"file", "A"}}),
              said);
  }
}

TEST(WordsTest, EveryKindOfFileHasItsWords) {
  EXPECT_EQ(KindWords(FileKind::kWav), "a WAV file");
  EXPECT_EQ(KindWords(FileKind::kClipBank), "a clip bank");
  EXPECT_EQ(KindWords(FileKind::kBinaryData), "binary data");
}

}  // namespace
