/*
 * Starts the built tool as a child process and carries whole folder trees between disk and memory.
 * The words of tool_command come right before the tool's arguments, in run_nudgit at the front and
 * in with_tool behind another program's words. files_below and write_files share one form of key,
 * so a tree read by the first can be laid down again by the second.
 */
#include "tests/support/end_to_end.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "tests/support/scratch_dir.h"

namespace nudgit::test {

std::vector<std::string> tool_command() {
  std::vector<std::string> words;
  // Splits at each bar: "a|b" gives a, then b. Without a bar the whole rest is one word, and empty
  // text adds none, which leaves the tool first.
  for (std::string_view rest = NUDGIT_EMULATOR; !rest.empty();) {
    const std::size_t bar = rest.find('|');
    words.emplace_back(rest.substr(0, bar));
    rest.remove_prefix(bar == std::string_view::npos ? rest.size() : bar + 1);
  }
  words.emplace_back(NUDGIT_EXE);
  return words;
}

std::vector<std::string> with_tool(std::vector<std::string> before,
                                   const std::vector<std::string>& after) {
  for (std::string& word : tool_command()) before.push_back(std::move(word));
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

ProcessResult run_nudgit(const std::filesystem::path& directory,
                         const std::vector<std::string>& arguments, ProcessOptions options) {
  std::vector<std::string> words = tool_command();
  words.insert(words.end(), arguments.begin(), arguments.end());
  // A copy, because the erase below shifts the words under a reference to the front.
  const std::string program = words.front();
  words.erase(words.begin());
  ProcessResult result = run_process(program, words, directory, options);
  // Standard error ends its lines as the system does: checked here, and
  // given to the tests with LF alone.
#ifdef NUDGIT_ERRORS_END_IN_CR_LF
  constexpr std::string_view ending = "\r\n";
#else
  constexpr std::string_view ending = "\n";
#endif
  std::string errors;
  for (std::string_view rest = result.errors; !rest.empty();) {
    const std::size_t end = rest.find(ending);
    // A failed EXPECT does not stop the loop, so an unended last line is still taken whole, and
    // the step below must then empty the rest.
    EXPECT_NE(end, std::string_view::npos) << "a line of standard error without its ending";
    const std::string_view line = rest.substr(0, end);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << line;
    errors.append(line).append("\n");
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + ending.size());
  }
  result.errors = std::move(errors);
  return result;
}

std::map<std::string, std::string> files_below(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // Reads the whole tree into memory, bytes included, so two results can be compared with ==.
    files[entry.path().lexically_relative(root).generic_string()] = read_file(entry.path());
  }
  return files;
}

void write_files(const std::filesystem::path& root,
                 const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) {
    const auto path = root / name;
    std::filesystem::create_directories(path.parent_path());
    write_file(path, bytes);
  }
}

}  // namespace nudgit::test
