#include "output_clash.h"

#include "bank_format.h"
#include "bank_reader.h"
#include "counted.h"

namespace {

// What MORSE.BAK beside the bank at path holds, as the end of a sentence.
std::string BackupBeside(const std::string& path) {
  const std::string backup = FolderOf(path) + kBackupFileName;
  const ReadDescriptor file = OpenWithoutWaiting(backup);
  BankCount count;
  std::string error;
  if (!file || !CountClipRecords(file.get(), backup, &count, &error)) {
    return "; there is no " + std::string(kBackupFileName) + " beside it";
  }
  if (!count.not_a_bank.empty()) {
    return "; " + std::string(kBackupFileName) + " beside it is no bank";
  }
  return "; " + std::string(kBackupFileName) + " beside it holds a bank of " +
         Clips(count.records);
}

const char* Words(ReadAs what) {
  switch (what) {
    case ReadAs::kBank:
      return "the bank";
    case ReadAs::kList:
      return "the list";
    case ReadAs::kClip:
      return "the clip";
  }
  return "";
}

}  // namespace

std::string OutputClash(const MessageSink& messages, const std::string& path,
                        ReadAs what, const FileIdentity& identity) {
  FileIdentity output;
  std::uint64_t size = 0;
  if (!messages.PrintsIntoFile(&output, &size) || !(output == identity)) {
    return "";
  }
  const std::string clash =
      "standard output is '" + path + "', " + Words(what) + " itself";
  if (size > 0) {
    return clash + ", which the run would write into: send it elsewhere";
  }
  return clash + ", which the shell emptied before the run (> " + path + ")" +
         (what == ReadAs::kBank ? BackupBeside(path) : std::string());
}

std::string OutputClash(const MessageSink& messages, const std::string& path,
                        ReadAs what, const ByteSource& source) {
  FileIdentity identity;
  if (!source.Identity(&identity)) return "";
  return OutputClash(messages, path, what, identity);
}
