// A host that forwards every call to another one: the base of a test
// double that changes only some of them. Every call that can fail is first
// put to refuse(), so that one override can count the calls and refuse any.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host.h"

namespace nudgit::test {

// The calls that can fail, in the order the fault sweeps number them.
enum class Operation {
  open_read,
  read,
  write,
  rewind,
  copy_extended,
  sync,
  close,
  lock_file,
  open_folder,
  open_read_at,
  create_private,
  may_replace_at,
  give_attributes,
  rename_at,
  exchange_at,
  remove_at,
  sync_folder,
  lock_folder,
  cut,
  // Questions, which fail by having no answer: nothing found, no
  // directory entries, no current directory, a folder that may not be
  // changed.
  working_directory,
  list_directory,
  identity,
  entry_kind,
  final_path,
  status,
  status_at,
  may_change_folder,
};

// The operations that answer a question rather than report a refusal.
constexpr bool is_question(Operation operation) {
  return operation >= Operation::working_directory;
}

class ForwardingHost : public host::Host {
 public:
  // Keeps a reference and takes no ownership, so the wrapped host has to outlive this object.
  explicit ForwardingHost(host::Host& real) : real_(real) {}

  host::Refusal write_console(std::string_view bytes) override {
    return real_.write_console(bytes);
  }
  void write_error_line(std::string_view line) override { real_.write_error_line(line); }
  std::string path_for_people(std::string path) override {
    return real_.path_for_people(std::move(path));
  }
  bool output_is_terminal() override { return real_.output_is_terminal(); }
  bool input_is_terminal() override { return real_.input_is_terminal(); }
  void wait_for_key() override { real_.wait_for_key(); }
  std::optional<std::string> working_directory() override {
    return forward(Operation::working_directory, [&] { return real_.working_directory(); });
  }
  // A refused listing is one that failed, not one of an empty folder.
  host::Listing list_folder(const std::string& path) override {
    return forward(Operation::list_directory, [&] { return real_.list_folder(path); });
  }
  std::optional<host::FileIdentity> identity(const std::string& path) override {
    return forward(Operation::identity, [&] { return real_.identity(path); });
  }
  std::optional<host::EntryKind> entry_kind(const std::string& path) override {
    return forward(Operation::entry_kind, [&] { return real_.entry_kind(path); });
  }
  host::Opened open_read(const std::string& path) override {
    return forward(Operation::open_read, [&] { return real_.open_read(path); });
  }
  host::Transfer read(host::Handle handle, std::span<char> buffer) override {
    return forward(Operation::read, [&] { return real_.read(handle, buffer); });
  }
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override {
    return forward(Operation::write, [&] { return real_.write(handle, bytes); });
  }
  host::Transfer settle(host::Handle handle) override { return real_.settle(handle); }
  host::Refusal cut(host::Handle handle, std::uint64_t size) override {
    return forward(Operation::cut, [&] { return real_.cut(handle, size); });
  }
  host::Refusal sync(host::Handle handle) override {
    return forward(Operation::sync, [&] { return real_.sync(handle); });
  }
  host::Refusal close(host::Handle handle) override {
    // The handle is released either way, as a close the system refuses
    // releases it; only the answer is refused.
    const host::Refusal closed = real_.close(handle);
    return refuse(Operation::close).value_or(closed);
  }
  host::Opened lock_folder(host::Handle folder) override {
    return forward(Operation::lock_folder, [&] { return real_.lock_folder(folder); });
  }
  host::Opened lock_file(host::Handle handle) override {
    return forward(Operation::lock_file, [&] { return real_.lock_file(handle); });
  }
  void release_lock(host::Handle handle) override { real_.release_lock(handle); }
  std::optional<host::FinalPath> final_path(const std::string& path) override {
    return forward(Operation::final_path, [&] { return real_.final_path(path); });
  }
  host::Opened open_folder(const std::string& path) override {
    return forward(Operation::open_folder, [&] { return real_.open_folder(path); });
  }
  std::optional<host::FileStatus> status(host::Handle handle) override {
    return forward(Operation::status, [&] { return real_.status(handle); });
  }
  // A refused look is one that failed, not one that found the name empty.
  host::Looked look_at(host::Handle folder, const std::string& name) override {
    return forward(Operation::status_at, [&] { return real_.look_at(folder, name); });
  }
  host::Opened open_read_at(host::Handle folder, const std::string& name) override {
    return forward(Operation::open_read_at, [&] { return real_.open_read_at(folder, name); });
  }
  host::Refusal rewind(host::Handle handle) override {
    return forward(Operation::rewind, [&] { return real_.rewind(handle); });
  }
  host::Refusal copy_extended(host::Handle from, host::Handle to) override {
    return forward(Operation::copy_extended, [&] { return real_.copy_extended(from, to); });
  }
  host::Created create_private(host::Handle folder, const std::string& stem) override {
    return forward(Operation::create_private, [&] { return real_.create_private(folder, stem); });
  }
  host::Refusal may_replace_at(host::Handle folder, const std::string& name) override {
    return forward(Operation::may_replace_at, [&] { return real_.may_replace_at(folder, name); });
  }
  host::Refusal give_attributes(host::Handle handle,
                                const host::FileAttributes& attributes) override {
    return forward(Operation::give_attributes,
                   [&] { return real_.give_attributes(handle, attributes); });
  }
  host::Refusal rename_at(host::Handle from_folder, const std::string& from_name,
                          host::Handle to_folder, const std::string& to_name,
                          host::Replace replace) override {
    return forward(Operation::rename_at, [&] {
      return real_.rename_at(from_folder, from_name, to_folder, to_name, replace);
    });
  }
  host::Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                            host::Handle second_folder, const std::string& second_name) override {
    return forward(Operation::exchange_at, [&] {
      return real_.exchange_at(first_folder, first_name, second_folder, second_name);
    });
  }
  host::Refusal remove_at(host::Handle folder, const std::string& name) override {
    return forward(Operation::remove_at, [&] { return real_.remove_at(folder, name); });
  }
  host::Refusal sync_folder(host::Handle folder) override {
    return forward(Operation::sync_folder, [&] { return real_.sync_folder(folder); });
  }
  bool may_change_folder(host::Handle folder) override {
    return forward(Operation::may_change_folder, [&] { return real_.may_change_folder(folder); });
  }
  std::vector<host::ConsoleStream> console_streams() override { return real_.console_streams(); }
  std::optional<std::uint32_t> user() override { return real_.user(); }

 protected:
  // The refusal to fail this call with instead of forwarding it, if any;
  // asked once for every call, before it is forwarded (a close, after).
  virtual std::optional<host::Refusal> refuse(Operation) { return std::nullopt; }

  // Protected so that overrides can use it: real_.write() goes straight to the wrapped host, while
  // a plain write() inside an override of write() would call itself without end.
  host::Host& real_;

 private:
  // The call forwarded, or, when it is refused, failed as the system fails
  // it: no handle and no bytes with the refusal; no answer, no entries or
  // false for a question.
  template <typename Call>
  auto forward(Operation operation, Call call) -> decltype(call()) {
    using Answer = decltype(call());
    const std::optional<host::Refusal> refusal = refuse(operation);
    if (!refusal) return call();
    if constexpr (std::is_same_v<Answer, host::Refusal>) {
      return *refusal;
    } else if constexpr (requires(Answer answer) { answer.refusal; }) {
      Answer failed{};
      failed.refusal = *refusal;
      return failed;
    } else {
      return Answer{};
    }
  }
};

}  // namespace nudgit::test
