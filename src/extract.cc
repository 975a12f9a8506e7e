#include "extract.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file.h"

std::string NumberedClipName(std::uint64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return digits + ".WAV";
}

std::string ExtractedClipName(const std::string& clip_name, std::uint64_t n) {
  const std::size_t cut = clip_name.find_last_of("/\\:");
  const std::string last =
      cut == std::string::npos ? clip_name : clip_name.substr(cut + 1);
  if (last.empty() || last == "." || last == "..") return NumberedClipName(n);
  return last + ".WAV";
}

ExtractStatus WriteClipFile(const std::string& folder, const std::string& name,
                            const unsigned char* data, std::size_t size,
                            bool overwrite, std::string* error) {
  const std::string path = folder + "/" + name;
  std::error_code ignored;
  const auto existing = std::filesystem::symlink_status(path, ignored);
  if (overwrite && std::filesystem::exists(existing)) {
    if (std::filesystem::is_directory(existing)) {
      *error = SystemError("cannot write", path, EISDIR);
      return ExtractStatus::kError;
    }
    if (std::remove(path.c_str()) != 0) {
      *error = SystemError("cannot replace", path, errno);
      return ExtractStatus::kError;
    }
  }
  // Created new or not at all: without -f this is what refuses an existing
  // file, and a link planted meanwhile is not followed out of the folder.
  std::FILE* file = CreateNewFile(path);
  if (file == nullptr) {
    if (errno == EEXIST && !overwrite) return ExtractStatus::kExists;
    *error = SystemError("cannot create", path, errno);
    return ExtractStatus::kError;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  const int write_error = errno;
  if (std::fclose(file) != 0 || !written) {
    *error = SystemError("cannot write", path, written ? errno : write_error);
    (void)std::remove(path.c_str());  // the error above is the one to tell
    return ExtractStatus::kError;
  }
  return ExtractStatus::kWritten;
}
