// The operations on whole files: the locks that keep other runs away from a
// map while it is fixed, and the delete, rename and swap that put the fixed
// map in its place, with the checks before and the folder flushes after.
//
// A run takes the locks at its start (hold), calls replace_file once at its
// end, and releases the locks last.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "runtime/channels.h"

namespace nudgit {

class Replacement {
 public:
  // Names are located, and open files found, through the channel table.
  Replacement(host::Host& host, ChannelTable& channels);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Releases the locks still held.
  ~Replacement();

  // Takes the two locks every run takes before it creates or cuts a file,
  // and holds them until release_holds: on the map open on the input
  // channel, so that no other run reads and replaces it, and on the folder
  // of the work file, whose out.map another run would share; that folder is
  // opened for the run here (ChannelTable::folder). Raises 70 when
  // another run holds either, 67 without a free handle, 52 when the channel
  // is not open for reading, 76 and 75 when the folder cannot be opened,
  // and 64 and 68 as for names. Where the file system keeps no locks, the
  // run goes on without them.
  void hold(int input_channel, std::string_view work_file);

  // Releases what hold took.
  void release_holds();

  // Gives the file of the new name the old file's place, as delete_files
  // (new) and rename_file(old, new) in turn would, but so that a refusal
  // leaves both where they were: the two are swapped in one step, then the
  // old name, which now holds the replaced file, is deleted. Where the host
  // cannot swap, it checks that the rename can follow, deletes and renames,
  // with nothing else in between. Every step goes through the folders
  // opened at the start of the run (ChannelTable::folder), and the new name
  // is where its links lead, so that a folder moved meanwhile, or a link,
  // changes nothing. Before anything moves: the old file must have the new
  // one's owner, group and permission bits (set-id and sticky bits aside),
  // else 75; and where the new name is the map open_map opened, it must
  // still lead to the file that was read, of the same size and time of
  // change, else 70 (another program holds or changed it). The old name's
  // folder is flushed first, both folders after each step (a failure there
  // raises as a failed flush of a file: 61, 70, 75 or 57). Raises
  // 53 (a file is missing), 55 (either is open), 75 (the new one is
  // read-only, the old one no plain file, or not permitted), 74 (another
  // file system), 64, 68, and what deleting and renaming raise.
  void replace_file(std::string_view old_name, std::string_view new_name);

  // Deletes the plain file the name matches, or every match of a wildcard.
  // Raises 53 (none, or a missing directory), 55 (the file is open),
  // 75 (read-only), 64 and 68 as for names.
  void delete_files(std::string_view name);

  // Renames a file, also into another directory. A file renamed onto the
  // name of one deleted in this run takes that file's spelling on disk, so
  // a replaced map keeps its name. Raises 55 (either is open), 53, 76,
  // 58 (the new name exists), 75 (not permitted), 74 (another file system),
  // 64, 68, else 5.
  void rename_file(std::string_view old_name, std::string_view new_name);

  // Raises before a delete what would stop the rename after it, when both
  // files exist: 74 when their directories lie on different mounted file
  // systems, 75 when the old one is not a plain file or either directory
  // may not be changed.
  void require_renamable(std::string_view old_name, std::string_view new_name);

 private:
  // Keeps a lock taken, and gives its handle; nothing where the file system
  // keeps no locks.
  // `held_elsewhere` says what another run holding the lock holds.
  std::optional<host::Handle> take_hold(host::Opened opened, Cause held_elsewhere);
  void hold_input(int channel);
  void hold_folder_of(std::string_view name);
  void release_input_hold();
  void check_renamable(const ResolvedName& source, const ResolvedName& target);
  // A file in a folder opened for the run, and its host path, for a
  // diagnostic.
  struct Place {
    host::Handle folder = -1;
    std::string name;
    std::string path;
  };
  void check_renamable(host::Handle work_folder, host::Handle map_folder);
  void delete_and_rename(const Place& work, const Place& place);
  // `cause` says what a failure leaves behind.
  void sync_folder(host::Handle folder, Cause cause);
  void sync_folders(const Place& first, const Place& second, Cause cause);

  host::Host& host_;
  ChannelTable& channels_;
  // The locks this run holds, released at its end.
  std::vector<host::Handle> holds_;
  std::optional<host::Handle> input_hold_;  // the map's, among them
};

}  // namespace nudgit
