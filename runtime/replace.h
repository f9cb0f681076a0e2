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
#include "runtime/refusals.h"

namespace nudgit {

class Replacement {
 public:
  // Folders are opened, and the map's handle found, through the channel
  // table.
  Replacement(host::Host& host, ChannelTable& channels);
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // Releases the locks still held.
  ~Replacement();

  // Takes the two locks every run takes before it creates or cuts a file,
  // and holds them until release_holds: on the map open_map opened, so
  // that no other run reads and replaces it, and on the folder of the work
  // file, whose out.map another run would share; that folder is opened for
  // the run here (ChannelTable::open_folder). Raises 70 when another
  // run or another program holds either, or when the map's name no longer
  // leads to the file opened (another run put its fix there first), 67
  // without a free handle, 52 when the map is not open. Where the file
  // system keeps no locks, the run goes on without them.
  void hold(const Place& map, Place& work);

  // Releases what hold took.
  void release_holds();

  // Gives the work file the map's place, as delete_files(map) and
  // rename_file(work, map) in turn would, but so that a refusal leaves both
  // where they were: the two are swapped in one step, then the work file's
  // entry, which now holds the old map, is deleted. Where the host cannot
  // swap, it checks that the rename can follow, deletes and renames, with
  // nothing else in between. Every step goes through the places' folder
  // handles and entries, so that a folder moved meanwhile, or a link,
  // changes nothing; and every step is checked by identity: the work
  // file's entry must hold the file the run wrote just before the swap,
  // and just after it the map's entry that file and the work file's entry
  // the map that was read; else the swap is undone where it can be, and
  // nothing the run did not write is deleted (70, another program changed
  // the folder). The delete and the rename check the same before each.
  // Before anything moves: the work file must have the map's owner,
  // group, permission bits (set-id and sticky bits aside), access list and
  // extended attributes, else 75; the map must still be the file that was
  // read, of the same size, bits, owner and times of change, else 70
  // (another program holds or changed it). The work file's folder is
  // flushed first, both folders after each step (a failure there raises as
  // a failed flush of a file: 61, 70, 75 or 57). Raises 53 (a file is
  // missing), 75 (the map is read-only, the work file no plain file, or
  // not permitted), 74 (another file system), and what deleting and
  // renaming raise.
  void replace_file(const Place& work, const Place& map);

 private:
  // Keeps a lock taken, and gives its handle; nothing where the file system
  // keeps no locks.
  // `held_elsewhere` says what another run holding the lock holds.
  std::optional<host::Handle> take_hold(host::Opened opened, Cause held_elsewhere);
  void release_input_hold();
  void check_renamable(host::Handle work_folder, host::Handle map_folder);
  // Raises 70 (another program changed the folder) unless the entry holds
  // the file of this identity; `map_gone` once the map was deleted.
  void require_at(const Place& place, const host::FileIdentity& identity, bool map_gone = false);
  // Gives the fixed map, now in the map's place, the bits it was made
  // without (Place::withheld). Raises 75 where it cannot.
  void give_withheld(const Place& work, const Place& map, const host::FileAttributes& wanted);
  // Takes the same bits from the old map under the work file's name.
  void withhold_from_old(const Place& work, const host::FileStatus& old);
  void delete_and_rename(const Place& work, const Place& map, const host::FileIdentity& fixed,
                         const host::FileIdentity& old);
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
