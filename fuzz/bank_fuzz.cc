// Fuzzes the bank writer and the walk of a bank: any sequence of clip sizes
// and bytes in, written as sonabind writes them (read into the room behind
// each count, cut at 50,000 bytes), and the walk from offset 0 must give
// back exactly those clips and end at the end of the file. The bank in
// memory must hold the same bytes as the file.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/bank_format.h"
#include "core/bank_reader.h"
#include "core/byte_source.h"
#include "sonabind/bank_writer.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

// Clips from the input: each takes three bytes as its size, up to 70,000,
// and that many bytes repeated from the rest of the input.
std::vector<std::vector<unsigned char>> Clips(const std::uint8_t* data,
                                              std::size_t size) {
  std::vector<std::vector<unsigned char>> clips;
  std::size_t at = 0;
  while (at + 3 <= size && clips.size() < 8) {
    const std::size_t length =
        (std::size_t{data[at]} | std::size_t{data[at + 1]} << 8 |
         std::size_t{data[at + 2]} << 16) %
        70001;
    at += 3;
    std::vector<unsigned char> clip(length);
    for (std::size_t i = 0; i < length; ++i) {
      clip[i] = at < size ? data[at + i % (size - at)] : 0;
    }
    at += std::min<std::size_t>(length, size - at);
    clips.push_back(std::move(clip));
  }
  return clips;
}

// A folder of the fuzzer's own for the bank, removed when it exits.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bankfuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    return pattern;
  }();
  static const bool cleanup_registered =
      std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
      }) == 0;
  (void)cleanup_registered;  // a folder left behind harms nothing
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const auto clips = Clips(data, size);
  const std::string path = Folder() + "/MORSE.DAT";
  std::string error;
  std::uint64_t expected_size = 0;
  BankFile file(path);
  BankInMemory memory;
  for (BankSink* sink : std::vector<BankSink*>{&file, &memory}) {
    Check(sink->Create(&error), "create the bank");
    for (const auto& clip : clips) {
      const std::size_t kept = std::min(clip.size(), kMaxClipSize);
      unsigned char* room = sink->ClipRoom(&error);
      Check(room != nullptr, "room for a clip");
      if (kept > 0) std::memcpy(room, clip.data(), kept);
      sink->AppendClipInRoom(kept);
      if (sink == &file) expected_size += kCountSize + kept;
    }
    std::string note;
    Check(sink->Commit(&note, &error), "commit the bank");
  }
  std::ifstream written(path, std::ios::binary);
  Check(std::string(std::istreambuf_iterator<char>(written), {}) ==
            memory.bytes(),
        "the bank in memory equals the file");

  BankReader bank;
  Check(OpenBank(path, &bank, &error), "open the bank");
  ClipRecord record;
  std::size_t n = 0;
  RecordStatus status;
  while ((status = ReadClipRecord(&bank, &record, &error)) ==
         RecordStatus::kRecord) {
    Check(n < clips.size(), "no more records than clips");
    const std::size_t kept = std::min(clips[n].size(), kMaxClipSize);
    Check(record.size == kept && record.present == kept, "the clip's size");
    Check(std::equal(record.data, record.data + kept, clips[n].begin()),
          "the clip's bytes");
    ++n;
  }
  Check(status == RecordStatus::kEnd, "the walk ends at the end of the file");
  Check(n == clips.size(), "as many records as clips");
  Check(bank.offset == expected_size, "the walk covers the whole file");
  return 0;
}
