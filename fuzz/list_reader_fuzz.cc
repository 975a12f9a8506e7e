// Fuzzes the list reader: any bytes in, and the clip names must be those of
// a plain model of DOS text, hold no line end or NUL, end in ".WAV" once
// made file names, and ignore whatever follows the first Ctrl-Z.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos_text_model.h"
#include "host.h"
#include "list_reader.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    (void)std::fprintf(stderr, "property broken: %s\n", what);  // aborts next
    std::abort();
  }
}

std::vector<std::string> ReadNames(const std::string& bytes) {
  std::vector<std::string> names;
  // The bytes as a file in memory, read through the real descriptor path.
  ReadDescriptor file(memfd_create("list", 0));
  Check(static_cast<bool>(file), "memfd_create");
  Check(WriteAll(file.get(), bytes.data(), bytes.size()), "write the list");
  Check(lseek(file.get(), 0, SEEK_SET) == 0, "rewind the list");
  ListReader list;
  StartList(std::move(file), "fuzz", &list);
  std::string name, error;
  while (ReadClipName(&list, &name, &error) == ListStatus::kName) {
    names.push_back(name);
  }
  Check(error.empty(), "no read error from memory");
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
  const std::size_t ctrl_z = bytes.find('\x1a');
  if (ctrl_z != std::string::npos) {
    const std::string changed = bytes.substr(0, ctrl_z + 1) + "TAIL\r\nX\n";
    Check(ReadNames(changed) == names, "nothing after Ctrl-Z counts");
  }
  return 0;
}
