// A fresh temporary folder for one test, removed with everything in it.
#ifndef SONABIND_TESTS_TEST_DIR_H_
#define SONABIND_TESTS_TEST_DIR_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TestDir {
 public:
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  // The absolute path of name inside the folder.
  std::string operator/(const std::string& name) const;
  // Writes bytes to name (folders on the way are made); fails the test if it
  // can't.
  void Write(const std::string& name, const std::string& bytes) const;
  // Writes name as a sparse file of size bytes: head at offset 0, each of
  // the pieces at its offset, holes elsewhere. False when the file system
  // can't hold such a file.
  bool WriteSparse(
      const std::string& name, std::uint64_t size,
      const std::vector<std::pair<std::uint64_t, std::string>>& pieces) const;
  // The bytes of name, or "<missing>" when it can't be read.
  std::string Read(const std::string& name) const;
  // Every name in the folder, folders included (with a trailing '/'),
  // recursively.
  std::set<std::string> Contents() const;

 private:
  std::string path_;
};

// n bytes that differ from clip to clip: byte i is (seed + i * 7) mod 256.
std::string Bytes(std::size_t n, unsigned seed = 0);

// Every piece of text between start and end markers, in order.
std::vector<std::string> Between(const std::string& text,
                                 const std::string& start,
                                 const std::string& end);

// The permission bits of the file at path (links followed), or 0 when it
// has none to tell.
unsigned ModeOf(const std::string& path);

// The inode number of the file at path, which tells a file rewritten in
// place from one put in its place.
std::uint64_t InodeOf(const std::string& path);

// The bank record of a clip: its 16-bit count, low byte first, and its
// bytes.
std::string RecordOf(const std::string& clip);

#endif  // SONABIND_TESTS_TEST_DIR_H_
