#include "extract.h"

#include "replacement_file.h"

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
                            bool overwrite, std::string* note,
                            std::string* error) {
  ReplaceOptions options;
  options.follow_links = false;  // never out of the folder through a link
  options.replace_existing = overwrite;
  options.rewrite_in_place = false;
  options.buffered = false;  // one write of the whole clip
  options.sync_folder = false;
  ReplacementFile file;
  if (!CreateReplacement(folder + "/" + name, options, &file, error) ||
      !WriteReplacement(&file, data, size, error)) {
    return ExtractStatus::kError;
  }
  switch (CommitReplacement(&file, note, error)) {
    case CommitStatus::kCommitted:
      return ExtractStatus::kWritten;
    case CommitStatus::kExists:
      return ExtractStatus::kExists;
    case CommitStatus::kFailed:
      break;
  }
  return ExtractStatus::kError;
}
