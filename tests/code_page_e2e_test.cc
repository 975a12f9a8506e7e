// Lists saved in a DOS code page, in Windows' 1252 or in UTF-8 all find
// their clips, show their names as text (in --check too), and come back
// from -x as the same bank.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_tool.h"
#include "test_dir.h"

namespace {

// The clips' files, named in UTF-8 as Linux and Windows show them.
constexpr char kCafe[] = "CLIPS/caf\xC3\xA9.WAV";
constexpr char kUber[] =
    "CLIPS/\xC3\x9C"
    "ber.WAV";

struct SavedList {
  const char* what;
  std::string bytes;     // the list as saved
  const char* setting;   // SONABIND_CODEPAGE, or nullptr
  std::string cafe_hex;  // the first name's bytes, as --json gives them
};

std::vector<SavedList> Lists() {
  return {
      {"a DOS list (850)",
       "CLIPS\\caf\x82\r\nCLIPS\\\x9A"
       "ber\r\n",
       "850", "434c4950535c63616682"},
      {"a DOS list (437, the default)",
       "CLIPS\\caf\x82\r\nCLIPS\\\x9A"
       "ber\r\n",
       nullptr, "434c4950535c63616682"},
      {"a Windows list (1252)",
       "CLIPS\\caf\xE9\r\nCLIPS\\\xDC"
       "ber\r\n",
       "1252", "434c4950535c636166e9"},
      {"a UTF-8 list",
       "CLIPS\\caf\xC3\xA9\r\nclips\\\xC3\x9C"
       "BER\r\n",
       nullptr, "434c4950535c636166c3a9"},
  };
}

ToolOptions WithCodePage(const char* setting) {
  ToolOptions options;
  if (setting != nullptr) {
    options.environment.emplace_back("SONABIND_CODEPAGE", setting);
  }
  return options;
}

TEST(CodePages, EveryListFindsItsClipsAndShowsItsNamesAsText) {
  for (const SavedList& list : Lists()) {
    SCOPED_TRACE(list.what);
    TestDir dir;
    dir.Write(kCafe, Bytes(100, 1));
    dir.Write(kUber, Bytes(200, 2));
    dir.Write("GAME.LST", list.bytes);
    const ToolOptions options = WithCodePage(list.setting);
    const ToolResult packed =
        RunTool(Tool::kSonabind, dir, {"GAME.LST"}, options);
    EXPECT_EQ(packed.out, "Ok.\n");
    EXPECT_EQ(packed.err, "");
    const std::string bank = RecordOf(Bytes(100, 1)) + RecordOf(Bytes(200, 2));
    EXPECT_TRUE(dir.Read("MORSE.DAT") == bank);

    // --check shows each name as text, in a column as wide as that text.
    const ToolResult check =
        RunTool(Tool::kSonabind, dir, {"--check", "GAME.LST"}, options);
    EXPECT_NE(check.out.find("\n   1  CLIPS\\caf\xC3\xA9        "),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.status, 0) << check.out;

    const ToolResult table =
        RunTool(Tool::kSonadump, dir, {"MORSE.DAT", "GAME.LST"}, options);
    EXPECT_NE(table.out.find("  CLIPS\\caf\xC3\xA9       data"),
              std::string::npos)
        << table.out;
    const ToolResult json = RunTool(
        Tool::kSonadump, dir, {"--json", "MORSE.DAT", "GAME.LST"}, options);
    // The name as text, and its bytes, which the text would not give back.
    EXPECT_NE(
        json.out.find("\"name\":\"CLIPS\\\\caf\\u00e9\",\"name_bytes\":\"" +
                      list.cafe_hex + "\""),
        std::string::npos)
        << json.out;
    const ToolResult page = RunTool(
        Tool::kSonadump, dir, {"--html", "MORSE.DAT", "GAME.LST"}, options);
    EXPECT_NE(page.out.find("<td class=\"name\">CLIPS\\<wbr>caf&#xe9;</td>"),
              std::string::npos);

    // The clips come back under names the host shows; MORSE.LST keeps the
    // list's own bytes, and builds the same bank again.
    const ToolResult taken = RunTool(
        Tool::kSonadump, dir, {"-x", "out", "MORSE.DAT", "GAME.LST"}, options);
    EXPECT_EQ(taken.status, 0) << taken.err;
    // Its last line says when the rebuild needs the same setting.
    const std::string last =
        taken.err.substr(taken.err.rfind("sonadump: wrote"));
    EXPECT_EQ(last,
              list.setting == nullptr
                  ? "sonadump: wrote 2 clips and MORSE.LST to out\n"
                  : std::string("sonadump: wrote 2 clips and MORSE.LST to "
                                "out; MORSE.LST keeps names in code page ") +
                        list.setting + ": run with SONABIND_CODEPAGE=" +
                        list.setting + " to rebuild the bank\n");
    EXPECT_TRUE(dir.Read("out/caf\xC3\xA9.WAV") == Bytes(100, 1));
    const std::string listed = dir.Read("out/MORSE.LST");
    EXPECT_EQ(listed.substr(0, listed.find("\r\n")),
              list.bytes.substr(6, list.bytes.find("\r\n") - 6));
    ToolOptions in_out = options;
    in_out.folder = "out";
    EXPECT_EQ(RunTool(Tool::kSonabind, dir, {"MORSE.LST"}, in_out).out,
              "Ok.\n");
    EXPECT_TRUE(dir.Read("out/MORSE.DAT") == bank);
  }
}

TEST(CodePages, ACodePageTheToolsDoNotKnowIsRefused) {
  TestDir dir;
  dir.Write("GAME.LST", "");
  for (const Tool tool : {Tool::kSonabind, Tool::kSonadump}) {
    const ToolResult result =
        RunTool(tool, dir, {"GAME.LST"}, WithCodePage("65001"));
    const std::string name = tool == Tool::kSonabind ? "sonabind" : "sonadump";
    std::string expected = name;
    expected += ": SONABIND_CODEPAGE=65001 names no code page that ";
    expected += name;
    expected += " knows: 437, 850 and 1252\n";
    EXPECT_EQ(result.err, expected);
    EXPECT_EQ(result.status, 2);
  }
  EXPECT_EQ(dir.Contents(), Contents{"GAME.LST"});
}

}  // namespace
