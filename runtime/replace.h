// The operations on whole files: the locks that keep other runs away from a
// map while it is fixed, and the delete, rename and swap that put the fixed
// map in its place, with the checks before and the folder flushes after.
//
// A run takes the locks at its start (Locks::hold), makes its work file,
// commits it once at its end, and releases the locks last.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "runtime/channels.h"
#include "runtime/refusals.h"

namespace nudgit {

// The locks that keep other runs away from a map while it is fixed.
class Locks {
 public:
  explicit Locks(host::Host& host, ChannelTable& channels);
  Locks(const Locks&) = delete;
  Locks& operator=(const Locks&) = delete;
  // Releases the locks still held.
  ~Locks();

  // Takes the two locks every run takes before it creates or cuts a file,
  // and holds them until release_holds: on the map open_map opened, so
  // that no other run reads and replaces it, and on the folder of the work
  // file, whose out.map another run would share; that folder is opened for
  // the run here (ChannelTable::open_folder). Raises 70 when another
  // run or another program holds either, or when the map's name no longer
  // leads to the file opened (another run put its fix there first), the
  // number of a look at it that fails, 67 without a free handle, 52 when
  // the map is not open. Where the file system keeps no locks, the run
  // goes on without them.
  void hold(const Place& map, Place& work);

  // Releases what hold took.
  void release_holds();
  // Releases the map's lock alone (before a rename that the lock's handle
  // would block, where a deleted file keeps its name while open).
  void release_map_hold();

 private:
  // Keeps a lock taken, and gives its handle; nothing where the file system
  // keeps no locks.
  // `held_elsewhere` says what another run holding the lock holds.
  std::optional<host::Handle> take_hold(host::Opened opened, Cause held_elsewhere);

  host::Host& host_;
  ChannelTable& channels_;
  // The locks this run holds, released at its end.
  std::vector<host::Handle> holds_;
  std::optional<host::Handle> map_hold_;  // the map's, among them
};

// Whether a text holds a whole map, fed piece by piece: an entity block
// ("{" to "}" on lines of their own, blanks aside, brushes nested in it),
// and its end outside every block. Line ends, Ctrl-Z and NUL bytes count
// as the line rules count them; a map saved with LF lines counts too.
class WholeMapTest {
 public:
  // Linear, at the speed of a search for line ends: it runs over every
  // byte a fix writes.
  void feed(std::span<const char> bytes);
  bool whole() {
    end_line();
    return blocks_ != 0 && depth_ == 0;
  }
  // Whether the text ends inside a block: a "{" line without its "}".
  bool ends_in_block() {
    end_line();
    return depth_ != 0;
  }

 private:
  void end_line() {
    if (only_ == '{') ++depth_;
    if (only_ == '}' && depth_ != 0 && --depth_ == 0) ++blocks_;
    only_ = 0;
  }
  char only_ = 0;
  bool ended_ = false;
  std::uint64_t depth_ = 0;
  std::uint64_t blocks_ = 0;
};

// The work file, from its name to its commit in the map's place or its
// removal: made private in the folder of out.map under a name of its own,
// given the map's owner, group, bits (less those withheld while it lies
// outside the map's folder), access list and attributes through its
// handle; named out.map at its first write-out; swapped into the map's
// place, checked by identity before and after, and given the withheld
// bits there. Nothing else knows its own name or what was withheld.
class WorkFile final : public FirstWriteOut {
 public:
  // The work file of this place (out.map), not yet made. Folders, channels
  // and the map's handle go through the channel table; the map's lock is
  // released through `locks` where the rename needs it. `direction` says
  // what it holds, for the diagnostics: the fixed map, or the map with the
  // fix undone.
  WorkFile(host::Host& host, ChannelTable& channels, Locks& locks, Place place,
           Direction direction = Direction::fix);
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  // Where it will lie (Locks::hold opens its folder and locks it).
  Place& place() { return place_; }

  // Makes the file and opens it for writing on a channel: a new file, made
  // in the place's folder under a name of its own with no access for
  // others, given the access list, extended attributes, owner, group and
  // permission bits (set-id and sticky bits aside) of the map open_map
  // opened before anything is written. Nothing of the place's entry is
  // written, cut or reused (only read, to see what it holds): the new file
  // takes the entry at its first write-out, in one step, and a file there
  // stays as it was until then (its handles keep it). Raises 52 and 55 for
  // the channel, 55 when the work file is the map or the console, before
  // it creates anything, 75 when a file of the name is no plain file of
  // one name with write permission (70 when another program holds it), 58
  // when it may hold someone's map (keep_a_map_in_the_way), 67, 75 and 76
  // when the file cannot be made. Where the owner, group, access list or
  // attributes cannot be given, it stays the run's own, private, and
  // commit refuses it.
  void make(int channel, const Place& map);

  // For tests: takes the file now under the place's entry as the work file
  // made and written by a run, with nothing withheld. Raises 53 where there
  // is none.
  void adopt();

  // Gives the work file the map's place, as deleting the map and renaming
  // the work file to its name in turn would, but so that a refusal leaves
  // both where they were: the two are swapped in one step, then the work file's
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
  // (another program holds or changed it); a look at either that fails
  // raises its own number, blaming no one. The work file's folder is
  // flushed first, both folders after each step (a failure there raises as
  // a failed flush of a file: 61, 70, 75 or 57). Raises 53 (a file is
  // missing), 75 (the map is read-only, the work file no plain file, or
  // not permitted, or, where it cannot swap, what was written ends inside
  // an entity block, which out.map could not keep between the delete and
  // the rename),
  // 74 (another file system), and what deleting and renaming raise.
  void commit(const Place& map);

 private:
  // What the commit carries from its checks to its steps: the work file as
  // found under out.map, the map it replaces as read, and the attributes
  // the fixed map must have in the map's place.
  struct Swap {
    host::FileStatus fixed;
    host::FileStatus replaced;
    host::FileAttributes wanted;
  };
  // The checks before anything moves, and the flush of out.map's folder;
  // raises as commit says.
  Swap ready_to_swap(const Place& map);
  // A swap the host refused left both where they were: raises 74, 75
  // (read-only or not permitted), 70 (a name moved away) or the swap's
  // number.
  [[noreturn]] void refuse_swap(host::Refusal swapped, const Place& map,
                                const host::FileStatus& replaced);
  // Just after the swap: each name must hold what was swapped into it, and
  // the old map be as read (`old_now`, less the bits withheld from it);
  // else it swaps back where that is the map's own and raises 70.
  void check_swapped(const Place& map, const Swap& swap, const host::FileStatus& old_now);
  // require_seen for a look just after the swap or its undoing; before it
  // raises, the file under the map's name, where it is one of the two
  // swapped, gets the bits withheld from it.
  void require_seen_after_swap(const host::Looked& looked, const Place& place, const Place& map,
                               const Swap& swap);
  // Deletes the old map, found again under out.map, and flushes its folder.
  // Raises 70 where out.map holds another file or none, what the delete
  // raises, and what the flush raises.
  void delete_old_map(const Place& map, const Swap& swap);
  // Takes the entry's name, in one step, where it holds nothing or still
  // the file make found replaceable (else exists: another program put a
  // file there meanwhile); a refusal removes the file, and the entry keeps
  // what it held.
  host::Refusal at_first_write_out() override;
  // What the host took of the work file, fed to written_whole_.
  void written(std::span<const char> bytes) override;
  // Before anything is made: an out.map that may hold someone's map is not
  // replaced. Raises 58 where it is another user's (where files have
  // owners), or where it holds a whole map: an entity block, and its end
  // outside one, as a map ends (the lines a stopped run copied end inside
  // one, and may be replaced). Raises what a look, an open and a read of
  // it raise. Gives the file found, which the work file may replace.
  std::optional<host::FileIdentity> keep_a_map_in_the_way();
  // The search bits for group and others (0011) that the folder and every
  // folder above it grant: whom of them a file there is open to. Nothing
  // where the folder cannot be looked at; raises 53 where a folder above it
  // cannot be.
  std::optional<std::uint32_t> reach(host::Handle folder);
  // Before the delete where the host cannot swap: the rename after it must
  // be able to follow (one file system, folders that may be changed, and a
  // file renamed across from the one folder to the other). Raises 74, 75,
  // 70 (a folder changed), and what making, renaming and deleting raise;
  // a file renamed across that cannot be deleted is named.
  void check_renamable(host::Handle work_folder, host::Handle map_folder);
  // Raises 70 (another program changed the folder) unless the entry holds
  // the file of this identity; a look that fails raises its own number.
  void require_at(const Place& place, const host::FileIdentity& identity);
  // Gives the fixed map, now in the map's place, the bits it was made
  // without. Raises 75 where it cannot.
  void give_withheld(const Place& map, const host::FileAttributes& wanted);
  // Takes the withheld bits from the map, through a handle, before the
  // swap. Raises what opening it raises, 53 where it cannot be looked at,
  // 70 where it is no longer the map read, 75 where it may not be changed.
  void withhold_from_map(const Place& map, const host::FileStatus& old,
                         const host::FileAttributes& attributes);
  // Gives the file under the map's name, through a handle, these
  // attributes, where it is the old map; false where it cannot.
  bool give_map(const Place& map, const host::FileStatus& old,
                const host::FileAttributes& attributes);
  // After a swap that did not leave the fixed map under the map's name and
  // the old map under out.map: swaps back only where that puts the map that
  // was read in its place again, then raises 70 (another program changed
  // the folder), naming what each name holds.
  [[noreturn]] void give_back(const Place& map, const Swap& swap,
                              std::optional<host::FileStatus> at_map,
                              std::optional<host::FileStatus> at_work);
  // Raises 70 with `changed` about `folder`, naming what each name holds
  // now; a name whose look is given is not looked at again. A look that
  // fails raises its own number with `look_failed` instead.
  [[noreturn]] void stop_naming_what_is_where(const Place& map, host::Handle folder, Cause changed,
                                              Cause look_failed, const host::FileIdentity& fixed,
                                              const host::FileIdentity& old,
                                              std::optional<host::Looked> at_map,
                                              std::optional<host::Looked> at_work);
  std::string what_is_where(const std::optional<host::FileStatus>& at_map,
                            const std::optional<host::FileStatus>& at_work,
                            const host::FileIdentity& fixed, const host::FileIdentity& old) const;
  // `old` is the map as it should be found before its delete. The folders
  // are flushed by the caller, once the withheld bits are given.
  void delete_and_rename(const Place& map, const host::FileIdentity& fixed,
                         const host::FileStatus& old);
  // `cause` says what a failure leaves behind.
  void sync_folder(host::Handle folder, Cause cause);
  void sync_folders(const Place& first, const Place& second, Cause cause);

  host::Host& host_;
  ChannelTable& channels_;
  Locks& locks_;
  Place place_;
  Direction direction_;
  // Its own name in the folder until it takes the entry's.
  std::string own_name_;
  // What make found under the entry, which the work file may replace;
  // nothing where it found none, and then nothing put there is replaced.
  std::optional<host::FileIdentity> replaces_;
  // The map's access list and extended attributes could not be given to
  // it (why, as the host refused).
  host::Refusal extended_refused_ = host::Refusal::none;
  // The map's permission bits it does not have until it is in the map's
  // folder, which keeps out those the current folder lets in.
  std::uint32_t withheld_ = 0;
  // Whether what was written is a whole map: where the map is deleted
  // before the work file takes its name, out.map may be left as its only
  // copy, which the next run keeps only if it is one.
  WholeMapTest written_whole_;
};

}  // namespace nudgit
