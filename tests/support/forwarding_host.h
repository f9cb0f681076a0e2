// A host that forwards every call to another one: the base of a test
// double that changes only some of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host.h"

namespace nudgit::test {

// A double derives from this class, overrides the calls it wants to count, fail or alter, and
// reaches the wrapped host through real_. The forwarding runs one way: when the wrapped host calls
// one of its own methods, it gets its own version and not the double's override. A double that
// must catch such an inner call has to override the outer one as well.
class ForwardingHost : public host::Host {
 public:
  // Keeps a reference and takes no ownership, so the wrapped host has to outlive this object.
  explicit ForwardingHost(host::Host& real) : real_(real) {}

  void write_console(std::string_view bytes) override { real_.write_console(bytes); }
  void write_error_line(std::string_view line) override { real_.write_error_line(line); }
  // The path is this method's own copy, so it can be moved on instead of copied again. An override
  // that needs the path as well must use it before the move.
  std::string path_for_people(std::string path) override {
    return real_.path_for_people(std::move(path));
  }
  bool output_is_terminal() override { return real_.output_is_terminal(); }
  bool input_is_terminal() override { return real_.input_is_terminal(); }
  void wait_for_key() override { real_.wait_for_key(); }
  std::optional<std::string> working_directory() override { return real_.working_directory(); }
  std::vector<host::DirectoryEntry> list_directory(const std::string& path) override {
    return real_.list_directory(path);
  }
  std::optional<host::FileIdentity> identity(const std::string& path) override {
    return real_.identity(path);
  }
  std::optional<host::EntryKind> entry_kind(const std::string& path) override {
    return real_.entry_kind(path);
  }
  // The result is passed on unchanged, so its handle is the wrapped host's own. A double that
  // makes up a handle must answer the later calls on it itself, because real_ never gave it out.
  host::Opened open_read(const std::string& path) override { return real_.open_read(path); }
  host::Transfer read(host::Handle handle, std::span<char> buffer) override {
    return real_.read(handle, buffer);
  }
  host::Transfer write(host::Handle handle, std::span<const char> bytes) override {
    return real_.write(handle, bytes);
  }
  host::Refusal sync(host::Handle handle) override { return real_.sync(handle); }
  host::Refusal close(host::Handle handle) override { return real_.close(handle); }
  // The result carries a handle for the lock itself, and that is the one release_lock() takes.
  // With MemoryHost behind it, this is a fresh number and not the folder's handle.
  host::Opened lock_folder(host::Handle folder) override { return real_.lock_folder(folder); }
  host::Opened lock_file(host::Handle handle) override { return real_.lock_file(handle); }
  void release_lock(host::Handle handle) override { real_.release_lock(handle); }
  std::optional<host::FinalPath> final_path(const std::string& path) override {
    return real_.final_path(path);
  }
  host::Opened open_folder(const std::string& path) override { return real_.open_folder(path); }
  std::optional<host::FileStatus> status(host::Handle handle) override {
    return real_.status(handle);
  }
  std::optional<host::FileStatus> status_at(host::Handle folder, const std::string& name) override {
    return real_.status_at(folder, name);
  }
  host::Opened open_read_at(host::Handle folder, const std::string& name) override {
    return real_.open_read_at(folder, name);
  }
  host::Refusal rewind(host::Handle handle) override { return real_.rewind(handle); }
  host::Refusal copy_extended(host::Handle from, host::Handle to) override {
    return real_.copy_extended(from, to);
  }
  host::Created create_private(host::Handle folder, const std::string& stem) override {
    return real_.create_private(folder, stem);
  }
  host::Refusal may_replace_at(host::Handle folder, const std::string& name) override {
    return real_.may_replace_at(folder, name);
  }
  host::Refusal give_attributes(host::Handle handle,
                                const host::FileAttributes& attributes) override {
    return real_.give_attributes(handle, attributes);
  }
  // Both folder and name pairs have the same types, so an override that passes them on in the
  // wrong order still compiles and renames the other way round.
  host::Refusal rename_at(host::Handle from_folder, const std::string& from_name,
                          host::Handle to_folder, const std::string& to_name,
                          host::Replace replace) override {
    return real_.rename_at(from_folder, from_name, to_folder, to_name, replace);
  }
  host::Refusal exchange_at(host::Handle first_folder, const std::string& first_name,
                            host::Handle second_folder, const std::string& second_name) override {
    return real_.exchange_at(first_folder, first_name, second_folder, second_name);
  }
  host::Refusal remove_at(host::Handle folder, const std::string& name) override {
    return real_.remove_at(folder, name);
  }
  host::Refusal sync_folder(host::Handle folder) override { return real_.sync_folder(folder); }
  bool may_change_folder(host::Handle folder) override { return real_.may_change_folder(folder); }
  std::vector<host::ConsoleStream> console_streams() override { return real_.console_streams(); }

 protected:
  // Protected so that overrides can use it: real_.write() goes straight to the wrapped host, while
  // a plain write() inside an override of write() would call itself without end.
  host::Host& real_;
};

}  // namespace nudgit::test
