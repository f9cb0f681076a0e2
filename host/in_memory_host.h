// A host whose folders and files live in memory: a tree of folders, files
// with their bits and owners, handles that keep a file while they hold it
// whatever becomes of its name, and a captured console. No system call
// anywhere, and no other program shares the files, so there are no locks to
// take and nothing to flush. The web page's host (host_web.h) and the tests'
// memory host are this, each with what is its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace nudgit::host {

class InMemoryHost : public Host {
 public:
  // Starts with the root folder and the working folder (made with the
  // folders on its way), when there is one.
  explicit InMemoryHost(const std::optional<std::string>& working_folder);

  std::string console;  // what the run wrote to standard output
  std::string errors;   // and to standard error, each line ended with LF

  Refusal write_console(std::string_view bytes) override {
    console += bytes;
    return Refusal::none;
  }
  void write_error_line(std::string_view line) override {
    errors += line;
    errors += '\n';
  }
  bool output_is_terminal() override { return false; }
  bool input_is_terminal() override { return false; }
  void wait_for_key() override {}
  Listing list_folder(const std::string& path) override;
  std::optional<FileIdentity> identity(const std::string& path) override;
  std::optional<EntryKind> entry_kind(const std::string& path) override;
  Opened open_read(const std::string& path) override;
  Transfer read(Handle handle, std::span<char> buffer) override;
  Transfer write(Handle handle, std::span<const char> bytes) override;
  Refusal rewind(Handle handle) override;
  Refusal cut(Handle handle, std::uint64_t size) override;
  // Files here have no access lists nor attributes beyond their bits.
  Refusal copy_extended(Handle, Handle) override { return Refusal::none; }
  Refusal sync(Handle handle) override;
  Refusal close(Handle handle) override;
  Opened lock_folder(Handle) override { return {-1, Refusal::unsupported}; }
  Opened lock_file(Handle) override { return {-1, Refusal::unsupported}; }
  void release_lock(Handle) override {}

  // Folders are opened by path and never move: the handle holds the path it
  // was opened with. There are no links; each file has one name.
  std::optional<FinalPath> final_path(const std::string& path) override;
  Opened open_folder(const std::string& path) override;
  std::optional<FileStatus> status(Handle handle) override;
  Looked look_at(Handle folder, const std::string& name) override;
  Opened open_read_at(Handle folder, const std::string& name) override;
  Created create_private(Handle folder, const std::string& stem) override;
  Refusal may_replace_at(Handle folder, const std::string& name) override;
  Refusal give_attributes(Handle handle, const FileAttributes& attributes) override;
  Refusal rename_at(Handle from_folder, const std::string& from_name, Handle to_folder,
                    const std::string& to_name, Replace replace) override;
  Refusal exchange_at(Handle first_folder, const std::string& first_name, Handle second_folder,
                      const std::string& second_name) override;
  Refusal remove_at(Handle folder, const std::string& name) override;
  Refusal sync_folder(Handle folder) override;
  bool may_change_folder(Handle folder) override { return folders_.contains(folder); }
  std::vector<ConsoleStream> console_streams() override { return {{}, {}, {}}; }

 protected:
  // One file: its bytes, its identity within the host, and its attributes.
  struct Node {
    std::string bytes;
    std::uint64_t inode = 0;
    std::uint32_t permissions = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::int64_t modified = 0;  // the clock at its last change
  };
  // A handle open on a file: the file stays while a handle holds it.
  struct OpenFile {
    std::shared_ptr<Node> node;
    bool writing = false;
    std::size_t position = 0;
  };

  static constexpr std::uint64_t volume = 1;  // the one the host's files lie on

  // One spelling per path: "/maps//e1m1/" is "/maps/e1m1".
  static std::string normal(std::string_view path);
  // The folder that holds a normal path; "/" for what lies in the root.
  static std::string parent_of(const std::string& path);

  // Makes a folder and the folders on its way.
  void add_folder(const std::string& path);
  // Puts a new empty file at a path whose folder exists, in place of one
  // that is there.
  Node& put_file(const std::string& path, std::uint32_t permissions);
  // Every file and every handle goes; the folders stay.
  void forget_files();

  // Whether files may lie in a folder of that path: in any folder here.
  virtual bool holds_files(const std::string& folder) const {
    return directories_.contains(folder);
  }
  // Why a path that names nothing names nothing.
  Refusal missing(const std::string& path) const;
  OpenFile* open_file(Handle handle);
  Opened open(const std::string& path, bool writing);
  // The path of a name in an open folder; empty for a handle that is none.
  std::string path_in(Handle folder, const std::string& name) const;
  FileStatus status_of(const Node& node) const;
  FileStatus folder_status(std::uint64_t inode) const;

  std::map<std::string, std::shared_ptr<Node>> files_;  // by path
  std::map<std::string, std::uint64_t> directories_;    // path and inode
  std::map<Handle, OpenFile> open_;
  std::map<Handle, std::string> folders_;  // open folders, by handle
  std::int64_t clock_ = 1;                 // the time of the next change
  Handle next_handle_ = 3;
  std::uint64_t next_inode_ = 1;
};

}  // namespace nudgit::host
