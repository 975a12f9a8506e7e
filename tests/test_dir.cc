/*
 * Gives a test its own folder under the system's temporary one and removes it when the object
 * goes. The path set in the constructor is the shared state: the methods reach files through it by
 * relative names. The free functions build clip bytes and bank records, and inspect files and
 * text.
 */
#include "test_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

TestDir::TestDir() {
  std::string pattern =
      (fs::temp_directory_path() / "sonabind-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string, and path_ is taken
  // afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a temporary folder";
  }
  path_ = pattern;
}

TestDir::~TestDir() {
  // Taking errors here keeps the file system calls from throwing out of the destructor.
  std::error_code error;
  // Folders a test made read-only must be opened again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // The walk enters a folder only when it steps on, so permissions added here come in time.
    // symlink_status keeps links to folders from being followed.
    if (fs::is_directory(it->symlink_status())) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add,
                      error);
    }
  }
  fs::remove_all(path_, error);
}

std::string TestDir::operator/(const std::string& name) const {
  return path_ + "/" + name;
}

void TestDir::Write(const std::string& name, const std::string& bytes) const {
  const fs::path file = *this / name;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  // Checked after close, so that a failed flush counts too; the assertion leaves this function,
  // not the test.
  ASSERT_TRUE(out) << "cannot write " << file;
}

bool TestDir::WriteSparse(
    const std::string& name, std::uint64_t size,
    const std::vector<std::pair<std::uint64_t, std::string>>& pieces) const {
  std::error_code error;
  const fs::path file = *this / name;
  {
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
  }
  fs::resize_file(file, size, error);
  if (error) return false;
  // Opening for reading too keeps the size just set; out alone would truncate the file.
  std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
  for (const auto& [offset, bytes] : pieces) {
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  out.close();
  // A piece that reaches past size makes the file longer and so gives false.
  return !out.fail() && fs::file_size(file, error) == size;
}

std::string TestDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> TestDir::Contents() const {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    std::string name = entry.path().lexically_relative(path_).string();
    if (fs::is_directory(entry.symlink_status())) name += '/';
    names.insert(name);
  }
  return names;
}

std::string Bytes(std::size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    bytes[i] = static_cast<char>((seed + i * 7) & 0xFF);
  }
  return bytes;
}

std::string RecordOf(const std::string& clip) {
  std::string record;
  // A clip of 300 bytes starts with 0x2C 0x01; the count fits clips up to 65535 bytes.
  record += static_cast<char>(clip.size() & 0xFF);
  record += static_cast<char>(clip.size() >> 8);
  return record + clip;
}

unsigned ModeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777u : 0u;
}

std::uint64_t InodeOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

std::vector<std::string> Between(const std::string& text,
                                 const std::string& start,
                                 const std::string& end) {
  std::vector<std::string> pieces;
  for (std::size_t at = text.find(start); at != std::string::npos;
       at = text.find(start, at + 1)) {
    const std::size_t from = at + start.size();
    // With no end marker the count is huge and substr gives the rest of text.
    pieces.push_back(text.substr(from, text.find(end, from) - from));
  }
  return pieces;
}
