// Fuzzes the list reader: any bytes in, read in pieces of any size, and the
// clip names must be those of a plain model of DOS text, hold no line end
// or NUL, end in ".WAV" once made file names, and ignore whatever follows
// the first Ctrl-Z; ListLines must find the same names, each ending where
// more of it would go.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "core/list_reader.h"
#include "dos_text_model.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

// The bytes in reads of 1 to `most` bytes, as a pipe or a terminal may
// give them: the piece sizes cycle through 1, 2, ... most.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t most)
      : rest_(bytes), most_(most) {}
  bool Read(void* data, std::size_t size, std::size_t* got) override {
    next_ = next_ % most_ + 1;
    *got = std::min({size, rest_.size(), next_});
    if (*got > 0) std::memcpy(data, rest_.data(), *got);
    rest_.remove_prefix(*got);
    return true;
  }

 private:
  std::string_view rest_;
  std::size_t most_;
  std::size_t next_ = 0;
};

std::vector<std::string> ReadNames(const std::string& bytes,
                                   std::size_t most_per_read) {
  std::vector<std::string> names;
  ListReader list;
  StartList(std::make_unique<PieceSource>(bytes, most_per_read), "fuzz", &list);
  std::string name, error;
  while (ReadClipName(&list, &name, &error) == ListStatus::kName) {
    names.push_back(name);
  }
  Check(error.empty(), "no read error from memory");
  return names;
}

// Whole reads, as from a file, and reads of a few bytes, as from a pipe.
std::vector<std::string> ReadNames(const std::string& bytes) {
  std::vector<std::string> names = ReadNames(bytes, bytes.size() + 1);
  Check(ReadNames(bytes, 1 + bytes.size() % 7) == names,
        "the names do not depend on how the reads are cut");
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> names = ReadNames(bytes);
  Check(names == DosTextNames(bytes), "names equal the plain model's");
  for (const std::string& name : names) {
    Check(name.find_first_of(std::string("\r\n\0", 3)) == std::string::npos,
          "no CR, LF or NUL in a name");
    const std::string file = WavFileName(name);
    Check(file.size() >= 4 && file.compare(file.size() - 4, 4, ".WAV") == 0,
          "file names end in .WAV");
  }
  // ListLines reads the same names from the bytes; more of a name, put
  // where its line says the name ends, lengthens that name alone.
  const std::vector<ListLine> lines = ListLines(bytes);
  Check(lines.size() == names.size(), "ListLines finds every line");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Check(lines[i].name == names[i], "ListLines reads the same names");
  }
  if (!lines.empty()) {
    const std::size_t chosen = size % lines.size();
    std::string longer = bytes;
    longer.insert(lines[chosen].name_end, "-fit");
    std::vector<std::string> expected = names;
    expected[chosen] += "-fit";
    Check(ReadNames(longer) == expected, "a name lengthens where it ends");
  }
  const std::size_t ctrl_z = bytes.find('\x1a');
  if (ctrl_z != std::string::npos) {
    const std::string changed = bytes.substr(0, ctrl_z + 1) + "TAIL\r\nX\n";
    Check(ReadNames(changed) == names, "nothing after Ctrl-Z counts");
  }
  return 0;
}
