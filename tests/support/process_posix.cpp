#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace nudgit::test {

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory, ProcessOptions options) {
  // The child's output goes to files outside the folder it works in.
  const ScratchDir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  // The build may lie in a folder another user cannot enter (a clone in a
  // home folder of mode 0700): a child run as that user runs a copy of the
  // program from a folder anyone may enter.
  std::optional<ScratchDir> reachable;
  std::filesystem::path to_run = program;
  if (options.user) {
    reachable.emplace();
    namespace fs = std::filesystem;
    fs::permissions(reachable->path(), fs::perms(0755));
    to_run = reachable->path() / program.filename();
    fs::copy_file(program, to_run);
    fs::permissions(to_run, fs::perms(0755));
  }

  std::vector<std::string> argv_strings;
  if (!options.strace.empty()) {
    // A sanitized tool cannot look for leaks while it is traced.
    const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
    options.environment.push_back(
        "ASAN_OPTIONS=" + std::string(sanitizer_options ? sanitizer_options : "") +
        ":detect_leaks=0");
    argv_strings = {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null"};
    argv_strings.insert(argv_strings.end(), options.strace.begin(), options.strace.end());
  }
  argv_strings.push_back(to_run.string());
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // A pipe whose reading end is gone before the child starts: its first
  // write already finds no reader.
  int unread[2] = {-1, -1};
  if (options.output_unread) {
    if (::pipe(unread) != 0) throw std::runtime_error("pipe failed");
    ::close(unread[0]);
  }

  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const auto target = [](const std::optional<std::filesystem::path>& appended,
                           const std::string& captured) {
      return appended ? ::open(appended->c_str(), O_WRONLY | O_APPEND)
                      : ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    };
    const int out = target(options.output_appended_to, out_path);
    const int err = target(options.errors_appended_to, err_path);
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(options.output_unread ? unread[1] : out, STDOUT_FILENO);
    if (options.output_unread) ::close(unread[1]);
    ::dup2(err, STDERR_FILENO);
    if (options.file_size_limit) {
      const rlimit limit{*options.file_size_limit, *options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    for (std::string& variable : options.environment) ::putenv(variable.data());
    if (options.umask) ::umask(static_cast<mode_t>(*options.umask));
    if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                         ::setuid(*options.user) != 0)) {
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }

  if (options.output_unread) ::close(unread[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  ProcessResult result;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.output = read_file(out_path);
  result.errors = read_file(err_path);
  return result;
}

void make_fifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

}  // namespace nudgit::test
