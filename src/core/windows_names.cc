#include "windows_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace {

// name with its ASCII letters in capitals, as Windows compares these names.
std::string UpperAscii(std::string_view name) {
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// True when digit is one that Windows takes after COM and LPT: 0 to 9
// (Microsoft's list of reserved names has COM0 and LPT0, though Windows 10
// still makes files of them), and ISO 8859-1's superscripts U+00B9, U+00B2
// and U+00B3, which Windows counts as digits.
bool IsPortDigit(std::string_view digit) {
  if (digit.size() == 1) return digit[0] >= '0' && digit[0] <= '9';
  return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
}

}  // namespace

std::string DeviceOfName(std::string_view name) {
  // Windows 10 and before cut the name at its first dot or colon and drop
  // the spaces before it; Windows 11 drops trailing dots and spaces. A name
  // is kept for a device where either takes it for one.
  std::string_view device = name.substr(0, name.find_first_of(".:"));
  while (!device.empty() && device.back() == ' ') device.remove_suffix(1);
  std::string upper = UpperAscii(device);
  static const char* const kDevices[] = {"CON", "PRN",    "AUX",
                                         "NUL", "CONIN$", "CONOUT$"};
  const bool known =
      std::any_of(std::begin(kDevices), std::end(kDevices),
                  [&upper](const char* one) { return upper == one; });
  const bool port =
      upper.size() >= 4 &&
      (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
      IsPortDigit(std::string_view(upper).substr(3));
  if (!known && !port) upper.clear();
  return upper;
}

bool IsDeviceName(std::string_view name) { return !DeviceOfName(name).empty(); }

std::string DeviceOfPath(std::string_view path) {
  // Only the \\?\ form passes a name to the file system untouched.
  if (path.substr(0, 4) == "\\\\?\\") return "";
  const std::size_t separator = path.find_last_of("/\\");
  std::string_view last =
      separator == std::string_view::npos ? path : path.substr(separator + 1);
  if (separator == std::string_view::npos && last.size() >= 2 &&
      last[1] == ':' &&
      std::isalpha(static_cast<unsigned char>(last[0])) != 0) {
    last.remove_prefix(2);  // "C:NUL", in the drive's working folder
  }
  return DeviceOfName(last);
}
