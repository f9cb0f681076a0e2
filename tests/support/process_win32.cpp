/*
 * Starts the child with CreateProcessW, waits for it without a time limit and reads back what it
 * wrote. Arguments are joined into one command line, the environment into one block, and the
 * standard streams become inheritable handles on NUL, on capture files or on a pipe without a
 * reader. Failing to open a stream or to start the child throws, while a child that runs and fails
 * is reported through its exit status.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cwchar>
#include <stdexcept>
#include <string>

#include "tests/support/process.h"
#include "tests/support/scratch_dir.h"

namespace nudgit::test {

namespace {

// One argument as the child's run-time splits the command line again:
// quoted when it is empty or holds a blank or a quote, backslashes doubled
// only where a quote follows them.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring text = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // A run of n backslashes before a quote becomes 2n + 1: the pairs stand for the run and the
    // odd one escapes the quote. Before any other character the run stays as it is.
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// CreateProcessW passes on only handles marked this way, and those made here with null security
// attributes start unmarked.
HANDLE inheritable(HANDLE handle) {
  ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  return handle;
}

HANDLE open_for_child(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  const HANDLE handle =
      ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a file for the child");
  return inheritable(handle);
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& directory, ProcessOptions options) {
  if (options.file_size_limit) throw std::runtime_error("Windows has no file size limit");
  // The child's output goes to files outside the folder it works in.
  const ScratchDir capture;
  const HANDLE in = open_for_child(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const HANDLE err = open_for_child(capture / "stderr", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE out = nullptr;
  if (options.output_unread) {
    // A pipe whose reading end is gone before the child starts: its first
    // write already finds no reader.
    HANDLE reader = nullptr;
    if (!::CreatePipe(&reader, &out, nullptr, 0)) throw std::runtime_error("CreatePipe failed");
    ::CloseHandle(reader);
    inheritable(out);
  } else {
    out = open_for_child(capture / "stdout", GENERIC_WRITE, CREATE_ALWAYS);
  }

  const std::wstring application = std::filesystem::path(program).make_preferred().wstring();
  // The program's path goes first because the child takes the first word of the command line as
  // its own name.
  std::wstring command_line = quoted(application);
  for (const std::string& argument : arguments) {
    command_line += L" " + quoted(std::filesystem::path(argument).wstring());
  }

  // The parent's environment with the additions in front, where the
  // drives' current directories ("=C:=C:\work") stand.
  std::wstring environment;
  // The block is a row of NAME=value strings, each ended by a null character, with one more null
  // after the last.
  for (const std::string& variable : options.environment) {
    environment += std::filesystem::path(variable).wstring();
    environment += L'\0';
  }
  if (wchar_t* inherited = ::GetEnvironmentStringsW()) {
    // Steps from string to string by length plus one and stops at the empty string that ends the
    // block.
    for (const wchar_t* at = inherited; *at != L'\0'; at += std::wcslen(at) + 1) {
      environment += at;
      environment += L'\0';
    }
    ::FreeEnvironmentStringsW(inherited);
  }
  environment += L'\0';

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles below would be ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer, which CreateProcessW requires, and the flag
  // tells it that the environment block is wide text.
  const BOOL started = ::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                        TRUE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        directory.c_str(), &startup, &process);
  ::CloseHandle(in);
  ::CloseHandle(out);
  ::CloseHandle(err);
  if (!started) {
    throw std::runtime_error("CreateProcessW failed (" + std::to_string(::GetLastError()) +
                             ") for " + program.string() + " in " + directory.string());
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process.hProcess, &status);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);

  ProcessResult result;
  // A child ended by an access violation has status 0xC0000005, which becomes -1073741819 here.
  result.exit_status = static_cast<int>(status);
  // With an unread pipe no "stdout" file was made, so output stays empty.
  if (!options.output_unread) result.output = read_file(capture / "stdout");
  result.errors = read_file(capture / "stderr");
  return result;
}

}  // namespace nudgit::test
