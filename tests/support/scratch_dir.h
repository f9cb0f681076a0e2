// A folder of its own for one test, removed again even when the test fails.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nudgit::test {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers, byte for byte.
std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Copies the file at `from` into `folder` under its own name, writable by
// its owner as a user's own copy of a map is, whatever the original's mode:
// the maps kept with the sources may be read-only.
void copy_writable(const std::filesystem::path& from, const std::filesystem::path& folder);

}  // namespace nudgit::test
