// Runs the built tool as a child process, as a mapper's shell would.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nudgit::test {

struct ProcessResult {
  int exit_status = -1;  // -1 when the child did not exit normally
  std::string output;    // standard output, byte for byte
  std::string errors;    // standard error
};

struct ProcessOptions {
  // A limit on the size of files the child writes, in bytes (POSIX only).
  std::optional<unsigned long> file_size_limit;
  // Standard output is a pipe that nobody reads, as after `| head -n 1`.
  bool output_unread = false;
  // Variables added to the child's environment, as "NAME=value". On
  // Windows "=Y:=Y:\maps" gives drive Y: that current directory.
  std::vector<std::string> environment = {};
  // POSIX only: the user (and group of the same number) the child runs as,
  // which needs root; and the umask it starts with.
  std::optional<unsigned> user = std::nullopt;
  std::optional<unsigned> umask = std::nullopt;
  // POSIX only: standard output or error appended to this file instead of
  // captured, as after `>> file` or `2>> file`.
  std::optional<std::filesystem::path> output_appended_to = std::nullopt;
  std::optional<std::filesystem::path> errors_appended_to = std::nullopt;
  // POSIX only: runs `program` under strace with these arguments before it
  // (fault injection, delays), where strace is installed.
  std::vector<std::string> strace = {};
};

// The unprivileged user the tests that need another user run as.
inline constexpr unsigned other_user = 65534;

// Runs `program` with `arguments` in `directory`, standard input from the
// null device, and waits for it.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory, ProcessOptions options = {});

// Makes a named pipe (POSIX only).
void make_fifo(const std::filesystem::path& path);

}  // namespace nudgit::test
