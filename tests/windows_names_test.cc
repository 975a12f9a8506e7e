#include "core/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WindowsNamesTest, DevicesInEveryCaseAndWithAnyExtension) {
  const struct {
    std::string name;
    std::string device;  // "" for a file's name
  } cases[] = {
      {"CON", "CON"},
      {"prn", "PRN"},
      {"Aux.WAV", "AUX"},
      {"nul.tar.gz", "NUL"},
      {"COM1.WAV", "COM1"},
      {"lpt9", "LPT9"},
      {"COM0", "COM0"},
      {"LPT0.WAV", "LPT0"},
      {"conin$", "CONIN$"},
      {"CONOUT$.txt", "CONOUT$"},
      // The superscripts 1, 2 and 3 of ISO 8859-1 count as digits...
      {"COM\xC2\xB9", "COM\xC2\xB9"},
      {"lpt\xC2\xB2.WAV", "LPT\xC2\xB2"},
      {"COM\xC2\xB3", "COM\xC2\xB3"},
      // ...but no other character does.
      {"COM\xC2\xB4", ""},
      {"COM\xE2\x81\xB4", ""},  // superscript 4
      {"COM10", ""},
      {"COM", ""},
      // Spaces before the first dot or colon, or at the end, are dropped,
      // and so is whatever follows it.
      {"COM1 .WAV", "COM1"},
      {"NUL   ", "NUL"},
      {"nul. . .", "NUL"},
      {"CON:", "CON"},
      {"COM1:stream", "COM1"},
      // Anything else before them makes a file's name.
      {" CON", ""},
      {"CON_.WAV", ""},
      {"CONSOLE", ""},
      {"A.CON", ""},
      {"", ""},
      {".", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceOfName(c.name), c.device) << c.name;
    EXPECT_EQ(IsDeviceName(c.name), !c.device.empty()) << c.name;
  }
}

TEST(WindowsNamesTest, APathNamesADeviceByItsLastPart) {
  const struct {
    std::string path;
    std::string device;
  } cases[] = {
      {"COM1.WAV", "COM1"},
      {"SOUNDS\\nul.wav", "NUL"},
      {"C:\\GAME\\SOUNDS/Aux", "AUX"},
      {"C:NUL", "NUL"},
      {"\\\\.\\COM1", "COM1"},
      {"\\\\?\\C:\\GAME\\NUL", ""},  // taken as it stands: the file
      {"NUL\\DIT.WAV", ""},
      {"SOUNDS\\", ""},
      {"C:", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceOfPath(c.path), c.device) << c.path;
  }
}

}  // namespace
