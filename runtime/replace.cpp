#include "runtime/replace.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>

namespace nudgit {

namespace {

using host::Refusal;

// The file was written to or given other bits, owner or group since it was
// read. (Its time of status change moves with a rename, and is not asked.)
bool changed_since_read(const host::FileStatus& now, const host::FileStatus& read) {
  return now.size != read.size || now.modified != read.modified ||
         now.attributes != read.attributes;
}

// A look that failed rather than found the name empty ends the run: what
// the names hold is then not known, and is not guessed.
void require_seen(const host::Looked& looked, const Place& place, Cause cause) {
  if (looked.status || looked.refusal == Refusal::not_found) return;
  raise_failure(refusal_number(FileStep::open, looked.refusal), cause, place.path);
}

}  // namespace

Locks::Locks(host::Host& host, ChannelTable& channels) : host_(host), channels_(channels) {}

Locks::~Locks() {
  release_holds();
}

std::optional<host::Handle> Locks::take_hold(host::Opened opened, Cause held_elsewhere) {
  // A file system without locks cannot keep two runs apart; refusing every
  // run there would leave its users without the tool.
  if (opened.refusal == Refusal::unsupported) return std::nullopt;
  if (opened.refusal == Refusal::locked) raise_failure(error::permission_denied, held_elsewhere);
  if (opened.refusal == Refusal::foreign_lock) {
    raise_failure(error::permission_denied, held_elsewhere == Cause::other_run_holds_map
                                                ? Cause::other_program_locks_map
                                                : Cause::other_program_locks_folder);
  }
  if (opened.refusal != Refusal::none) {
    raise_failure(refusal_number(FileStep::lock, opened.refusal));
  }
  holds_.push_back(opened.handle);
  return opened.handle;
}

void Locks::hold(const Place& map, Place& work) {
  map_hold_ = take_hold(host_.lock_file(channels_.handle_of(map)), Cause::other_run_holds_map);
  // Another run may have put its fix in the map's place between this run's
  // open and its lock: the file held is then no longer the map, and fixing
  // it would fix an old version.
  const host::Looked looked = host_.look_at(map.folder, map.entry);
  require_seen(looked, map, Cause::look_failed_before_making);
  const std::optional<host::FileStatus>& named = looked.status;
  if (!named || !map.opened || named->identity != map.opened->identity) {
    raise_failure(error::permission_denied, Cause::map_replaced_at_open, map.path);
  }
  channels_.open_folder(work);
  take_hold(host_.lock_folder(work.folder), Cause::other_run_holds_folder);
}

void Locks::release_map_hold() {
  if (!map_hold_) return;
  host_.release_lock(*map_hold_);
  std::erase(holds_, *map_hold_);
  map_hold_.reset();
}

void Locks::release_holds() {
  for (const host::Handle handle : holds_) host_.release_lock(handle);
  holds_.clear();
  map_hold_.reset();
}

WorkFile::WorkFile(host::Host& host, ChannelTable& channels, Locks& locks, Place place,
                   Direction direction)
    : host_(host),
      channels_(channels),
      locks_(locks),
      place_(std::move(place)),
      direction_(direction) {}

void WorkFile::make(int channel, const Place& map) {
  Place& work = place_;
  channels_.check_free(channel);
  channels_.open_folder(work);
  // Before anything is made: writing a file that is being read would
  // destroy it, and one that is the console would mix the two.
  channels_.refuse_if_open(work.name);
  if (!map.opened) raise_failure(error::file_not_found);
  const host::Handle map_handle = channels_.handle_of(map);
  host::FileAttributes attributes = map.opened->attributes;
  attributes.permissions &= 0777;  // set-id and sticky bits are dropped
  // A read-only map may not be replaced: its fix, left in out.map, is left
  // writable for its owner, so that it never blocks the next run.
  if ((attributes.permissions & 0222) == 0) attributes.permissions |= 0200;

  // What the new file will replace: only a plain file of one name that may
  // be written.
  const Refusal replaceable = host_.may_replace_at(work.folder, work.entry);
  if (replaceable != Refusal::none && replaceable != Refusal::not_found) {
    raise_refused(refusal_number(FileStep::make, replaceable), replaceable, work.path, "replaced");
  }
  replaces_.reset();
  if (replaceable == Refusal::none) replaces_ = keep_a_map_in_the_way();
  // Where the folders on the map's path keep out those that the ones on
  // the current folder's path let in, they must not read the map through
  // out.map: the work file gives them nothing until it lies in the map's
  // folder (the commit gives it the rest there), and what a refused run
  // leaves them nothing either.
  if (map.folder != work.folder) {
    const std::optional<std::uint32_t> map_reach = reach(map.folder);
    const std::optional<std::uint32_t> work_reach = reach(work.folder);
    constexpr std::uint32_t search_by_all = 0011;
    if (map_reach && work_reach && *map_reach != search_by_all &&
        (*work_reach & ~*map_reach) != 0) {
      withheld_ = attributes.permissions & 0077;
    }
  }
  channels_.forget_listings();
  const host::Created created = host_.create_private(work.folder, work.entry);
  if (created.refusal == Refusal::exists) {
    raise_failure(error::too_many_files, Cause::work_names_taken,
                  channels_.folder_path(work.folder));
  }
  if (created.refusal == Refusal::access_denied) {
    raise_failure(error::path_file_access_error, Cause::work_file_refused, work.path);
  }
  if (created.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::make, created.refusal), created.refusal, work.path,
                  "created");
  }
  // Given through the handle before the first byte: the file never gives
  // anyone more than the map does, and takes nothing from the folder's
  // default access list. A refusal (another user's map) leaves it private
  // to this run's user; the commit then refuses it.
  extended_refused_ = host_.copy_extended(map_handle, created.handle);
  host::FileAttributes given = attributes;
  given.permissions &= ~withheld_;
  host_.give_attributes(created.handle, given);
  // Which file it is, for the checks around the swap.
  work.opened = host_.status(created.handle);
  if (!work.opened) {
    host_.close(created.handle);
    host_.remove_at(work.folder, created.name);
    raise_failure(error::file_not_found, Cause::look_failed_before_making, work.path);
  }
  own_name_ = created.name;
  channels_.open_output(channel, created.handle, work.opened->identity, work.name, *this);
}

std::optional<std::uint32_t> WorkFile::reach(host::Handle folder) {
  const std::optional<host::FileStatus> status = host_.status(folder);
  if (!status) return std::nullopt;
  constexpr std::uint32_t search_by_all = 0011;
  std::uint32_t reach = status->attributes.permissions & search_by_all;
  // Only where files have owners and bits: each folder above, by its
  // entry "..", up to the root, which is its own.
  if (!host_.user()) return reach;
  std::string up = "..";
  host::FileIdentity below = status->identity;
  while (reach != 0) {
    const std::optional<host::FileStatus> above = host_.status_at(folder, up);
    if (!above) {
      raise_failure(error::file_not_found, Cause::map_unknown, channels_.folder_path(folder));
    }
    if (above->identity == below) break;
    reach &= above->attributes.permissions;
    below = above->identity;
    up += "/..";
  }
  return reach;
}

void WorkFile::adopt() {
  channels_.open_folder(place_);
  if (place_.folder != -1) place_.opened = host_.status_at(place_.folder, place_.entry);
  if (!place_.opened) raise_failure(error::file_not_found);
}

void WholeMapTest::feed(std::span<const char> bytes) {
  if (ended_) return;
  const char* const text = bytes.data();
  // Nothing after a Ctrl-Z counts.
  const void* ctrl_z = bytes.empty() ? nullptr : std::memchr(text, '\x1a', bytes.size());
  const bool cut = ctrl_z != nullptr;
  const std::size_t end =
      cut ? static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - text) : bytes.size();
  // The next CR and LF, each searched for once and kept until passed, so
  // that every byte is looked at by a search at most once for each.
  constexpr std::size_t unknown = static_cast<std::size_t>(-1);
  std::size_t cr = unknown, lf = unknown;
  const auto next = [&](char c, std::size_t& found, std::size_t from) {
    if (found == unknown || found < from) {
      const void* at = std::memchr(text + from, c, end - from);
      found = at ? static_cast<std::size_t>(static_cast<const char*>(at) - text) : end;
    }
    return found;
  };
  std::size_t at = 0;
  while (at < end) {
    if (only_ != 0 && only_ != '{' && only_ != '}') {
      // No brace line, whatever else it holds: on to its end.
      const std::size_t line_end = std::min(next('\r', cr, at), next('\n', lf, at));
      if (line_end == end) break;
      end_line();
      at = line_end + 1;
      continue;
    }
    const char byte = text[at++];
    switch (byte) {
      case '\r':
      case '\n':
        end_line();
        break;
      case ' ':
      case '\t':
      case '\0':
        break;
      default:
        // The line's only byte so far, or another: then it is no brace line.
        only_ = only_ == 0 ? byte : 'x';
    }
  }
  if (cut) {
    end_line();
    ended_ = true;
  }
}

void WorkFile::written(std::span<const char> bytes) {
  written_whole_.feed(bytes);
}

Refusal WorkFile::at_first_write_out() {
  Refusal renamed = Refusal::none;
  if (!replaces_) {
    renamed = host_.rename_at(place_.folder, own_name_, place_.folder, place_.entry,
                              host::Replace::never);
  } else if (const host::Looked now = host_.look_at(place_.folder, place_.entry);
             now.status && now.status->identity != *replaces_) {
    renamed = Refusal::exists;
  } else if (!now.status && now.refusal != Refusal::not_found) {
    renamed = now.refusal;
  } else {
    renamed = host_.rename_at(place_.folder, own_name_, place_.folder, place_.entry,
                              host::Replace::existing);
  }
  if (renamed != Refusal::none) {
    // Nothing of it has been written: it goes, and the name keeps its file.
    host_.remove_at(place_.folder, own_name_);
  }
  own_name_.clear();
  return renamed;
}

std::optional<host::FileIdentity> WorkFile::keep_a_map_in_the_way() {
  const Place& work = place_;
  const host::Looked looked = host_.look_at(work.folder, work.entry);
  require_seen(looked, work, Cause::look_failed_before_making);
  if (!looked.status) return std::nullopt;
  // Another user's file is hers to move, whatever it holds.
  if (const std::optional<std::uint32_t> user = host_.user();
      user && looked.status->attributes.owner != *user) {
    raise_failure(error::file_already_exists, Cause::work_file_of_another_user, work.path);
  }
  const host::Opened opened = host_.open_read_at(work.folder, work.entry);
  if (opened.refusal == Refusal::not_found) return std::nullopt;
  if (opened.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::open, opened.refusal), opened.refusal, work.path,
                  "read");
  }
  std::optional<host::FileStatus> status = host_.status(opened.handle);
  if (status && status->identity != looked.status->identity) {
    host_.close(opened.handle);
    raise_failure(error::permission_denied, Cause::folder_changed,
                  channels_.folder_path(work.folder));
  }
  WholeMapTest test;
  std::string piece(64 * 1024, '\0');
  host::Transfer read{};
  while (status && (read = host_.read(opened.handle, piece)).refusal == Refusal::none &&
         read.count != 0) {
    test.feed(std::span<const char>(piece.data(), read.count));
  }
  host_.close(opened.handle);
  if (!status) raise_failure(error::file_not_found, Cause::look_failed_before_making, work.path);
  if (read.refusal != Refusal::none) {
    raise_refused(transfer_error(read.refusal), read.refusal, work.path, "read");
  }
  if (test.whole()) {
    raise_failure(error::file_already_exists, Cause::work_file_holds_map, work.path);
  }
  return status->identity;
}

void WorkFile::require_at(const Place& place, const host::FileIdentity& identity) {
  const host::Looked looked = host_.look_at(place.folder, place.entry);
  require_seen(looked, place, Cause::look_failed_before_swap);
  const std::optional<host::FileStatus>& now = looked.status;
  if (!now || now->identity != identity) {
    raise_failure(error::permission_denied, Cause::folder_changed,
                  channels_.folder_path(place.folder));
  }
}

WorkFile::Swap WorkFile::ready_to_swap(const Place& map) {
  const Place& work = place_;
  // Put in the map's place, a device or a pipe would take it; and what
  // takes it must be the file this run wrote, whatever else another
  // program put under its name.
  const host::Looked written_looked = host_.look_at(work.folder, work.entry);
  require_seen(written_looked, work, Cause::look_failed_before_swap);
  const std::optional<host::FileStatus>& fixed = written_looked.status;
  // The file this run wrote took out.map's name: gone from it, another
  // program moved it.
  if (!fixed || (work.opened && fixed->identity != work.opened->identity)) {
    raise_failure(error::permission_denied, Cause::folder_changed,
                  channels_.folder_path(work.folder));
  }
  if (fixed->kind != host::EntryKind::plain_file) {
    raise_failure(error::path_file_access_error, Cause::access_refused, work.path,
                  "put in the map's place");
  }
  // The fixed map has the map's owner, group and bits, given through its
  // handle when it was made, or it does not take the map's place.
  const std::optional<host::FileStatus> replaced =
      map.opened ? map.opened : host_.status_at(map.folder, map.entry);
  if (!replaced) raise_failure(error::file_not_found, Cause::file_not_found, map.path);
  // A map the listing of its folder does not show (hidden, on Windows) is
  // not deleted, as the old system found no such file to delete; a
  // read-only one may not be.
  if (!map.name.found || map.name.kind != host::EntryKind::plain_file) {
    raise_failure(error::file_not_found, Cause::file_not_found, map.path);
  }
  if ((replaced->attributes.permissions & 0222) == 0) {
    raise_failure(error::path_file_access_error, Cause::map_read_only, map.path);
  }
  host::FileAttributes wanted = replaced->attributes;
  wanted.permissions &= 0777;
  // Given the rest once it lies in the map's folder.
  host::FileAttributes wanted_now = wanted;
  wanted_now.permissions &= ~withheld_;
  if (fixed->attributes != wanted_now) {
    // Its owner may give a file only a group they are in.
    const bool group_alone =
        fixed->attributes.owner == wanted_now.owner && fixed->attributes.group != wanted_now.group;
    raise_failure(error::path_file_access_error,
                  group_alone ? Cause::group_not_given : Cause::owner_not_given, map.path);
  }
  if (extended_refused_ != Refusal::none) {
    raise_failure(error::path_file_access_error, Cause::extended_not_given, map.path);
  }

  // Should the power fail from here on, out.map's name is on the disk.
  sync_folder(work.folder, Cause::swap_failed);
  // The map's name must still lead to the file that was read, as it was
  // read: another program (an editor saving, a chmod) has replaced or
  // changed it otherwise, and its version is kept.
  if (map.opened) {
    const host::Looked looked = host_.look_at(map.folder, map.entry);
    require_seen(looked, map, Cause::look_failed_before_swap);
    const std::optional<host::FileStatus>& now = looked.status;
    if (!now || now->identity != map.opened->identity || now->size != map.opened->size ||
        now->modified != map.opened->modified || now->changed != map.opened->changed ||
        now->attributes != map.opened->attributes) {
      raise_failure(error::permission_denied, Cause::map_changed, map.path);
    }
  }
  return {*fixed, *replaced, wanted};
}

void WorkFile::commit(const Place& map) {
  const Place& work = place_;
  const Swap swap = ready_to_swap(map);
  // The old map lies under out.map from the swap until its delete: it
  // gives those the map's folder keeps out nothing there either, its bits
  // withheld through a handle before it moves, and given back where it
  // stays.
  host::FileStatus old_now = swap.replaced;
  if (withheld_ != 0) {
    old_now.attributes.permissions &= 0777 & ~withheld_;
    withhold_from_map(map, swap.replaced, old_now.attributes);
  }
  const Refusal swapped = host_.exchange_at(work.folder, work.entry, map.folder, map.entry);
  // Given back where the swap did not happen; where that fails, the map
  // is as the run left it, with fewer bits, never more.
  const bool given_back = swapped == Refusal::none || withheld_ == 0 ||
                          give_map(map, swap.replaced, swap.replaced.attributes);
  if (swapped == Refusal::unsupported) {
    delete_and_rename(map, swap.fixed.identity, given_back ? swap.replaced : old_now);
    // The bits first: a flush that fails must not leave them withheld.
    give_withheld(map, swap.wanted);
    sync_folders(map, work, Cause::fixed_not_flushed);
    return;
  }
  // A swap that fails leaves both where they were.
  if (swapped != Refusal::none) refuse_swap(swapped, map, swap.replaced);
  check_swapped(map, swap, old_now);
  give_withheld(map, swap.wanted);
  // Should the power fail later, the swap is what the disk holds.
  sync_folders(map, work, Cause::old_map_in_out);
  delete_old_map(map, swap);
}

void WorkFile::refuse_swap(Refusal swapped, const Place& map, const host::FileStatus& replaced) {
  const Place& work = place_;
  if (swapped == Refusal::cross_device) {
    raise_failure(error::rename_across_disks, Cause::other_file_system);
  }
  if (swapped == Refusal::access_denied) {
    const bool read_only = (replaced.attributes.permissions & 0222) == 0;
    raise_failure(error::path_file_access_error,
                  read_only ? Cause::map_read_only : Cause::access_refused_fixed, map.path,
                  "replaced");
  }
  // Both names were looked at just before: one gone now was moved away.
  if (swapped == Refusal::not_found) {
    raise_failure(error::permission_denied, Cause::folder_changed,
                  channels_.folder_path(work.folder));
  }
  raise_failure(refusal_number(FileStep::swap, swapped), Cause::swap_failed);
}

void WorkFile::check_swapped(const Place& map, const Swap& swap, const host::FileStatus& old_now) {
  const Place& work = place_;
  // What was swapped must be what was checked: another program may have
  // put something under either name in between.
  const host::Looked map_looked = host_.look_at(map.folder, map.entry);
  require_seen_after_swap(map_looked, map, map, swap);
  const host::Looked work_looked = host_.look_at(work.folder, work.entry);
  require_seen_after_swap(work_looked, work, map, swap);
  const std::optional<host::FileStatus>& at_map = map_looked.status;
  const std::optional<host::FileStatus>& at_work = work_looked.status;
  if (!at_map || !at_work || at_map->identity != swap.fixed.identity ||
      at_work->identity != swap.replaced.identity) {
    give_back(map, swap, at_map, at_work);
  }
  // A chmod, a chown or a write that another program made while the swap
  // was under way (a slow rename) shows on the old map, now under out.map:
  // swapped back, the map keeps what that program made of it.
  if (changed_since_read(*at_work, old_now)) {
    host_.exchange_at(work.folder, work.entry, map.folder, map.entry);
    const host::Looked back = host_.look_at(map.folder, map.entry);
    require_seen_after_swap(back, map, map, swap);
    if (!back.status || back.status->identity != swap.replaced.identity) {
      stop_naming_what_is_where(map, work.folder, Cause::folder_changed_after_swap,
                                Cause::look_failed_after_swap, swap.fixed.identity,
                                swap.replaced.identity, back, std::nullopt);
    }
    if (withheld_ != 0) give_map(map, swap.replaced, swap.replaced.attributes);
    raise_failure(error::permission_denied, Cause::map_changed, map.path);
  }
}

void WorkFile::require_seen_after_swap(const host::Looked& looked, const Place& place,
                                       const Place& map, const Swap& swap) {
  if (looked.status || looked.refusal == Refusal::not_found) return;
  // Where the map's name holds one of the two files swapped, it lies in
  // the map's folder, which keeps out those the bits were withheld from.
  if (withheld_ != 0 && !give_map(map, swap.fixed, swap.wanted)) {
    give_map(map, swap.replaced, swap.replaced.attributes);
  }
  require_seen(looked, place, Cause::look_failed_after_swap);
}

void WorkFile::delete_old_map(const Place& map, const Swap& swap) {
  const Place& work = place_;
  // The old name now holds what the new name held; only that is deleted.
  if (const host::Looked looked = host_.look_at(work.folder, work.entry);
      !looked.status || looked.status->identity != swap.replaced.identity) {
    stop_naming_what_is_where(map, work.folder, Cause::folder_changed_after_swap,
                              Cause::look_failed_after_swap, swap.fixed.identity,
                              swap.replaced.identity, std::nullopt, looked);
  }
  if (const Refusal removed = host_.remove_at(work.folder, work.entry); removed != Refusal::none) {
    if (removed == Refusal::not_found) {
      // out.map is gone: its delete found nothing there.
      stop_naming_what_is_where(map, work.folder, Cause::folder_changed_after_swap,
                                Cause::look_failed_after_swap, swap.fixed.identity,
                                swap.replaced.identity, std::nullopt,
                                host::Looked{std::nullopt, Refusal::not_found});
    }
    raise_failure(refusal_number(FileStep::remove, removed), Cause::old_map_in_out);
  }
  sync_folder(work.folder, Cause::fixed_not_flushed);
}

namespace {

// What an entry holds, in the mapper's words; `written` names what this
// run wrote.
std::string_view held(const std::optional<host::FileStatus>& at, const host::FileIdentity& fixed,
                      const host::FileIdentity& old, std::string_view written) {
  if (!at) return "nothing";
  if (at->identity == fixed) return written;
  if (at->identity == old) return "your map as nudgit read it";
  return "a file nudgit did not write";
}

}  // namespace

void WorkFile::stop_naming_what_is_where(const Place& map, host::Handle folder, Cause changed,
                                         Cause look_failed, const host::FileIdentity& fixed,
                                         const host::FileIdentity& old,
                                         std::optional<host::Looked> at_map,
                                         std::optional<host::Looked> at_work) {
  const Place& work = place_;
  // A look already made is judged before another is made.
  if (at_map) require_seen(*at_map, map, look_failed);
  if (at_work) require_seen(*at_work, work, look_failed);
  if (!at_map) {
    at_map = host_.look_at(map.folder, map.entry);
    require_seen(*at_map, map, look_failed);
  }
  if (!at_work) {
    at_work = host_.look_at(work.folder, work.entry);
    require_seen(*at_work, work, look_failed);
  }
  raise_failure(error::permission_denied, changed, channels_.folder_path(folder),
                what_is_where(at_map->status, at_work->status, fixed, old));
}

std::string WorkFile::what_is_where(const std::optional<host::FileStatus>& at_map,
                                    const std::optional<host::FileStatus>& at_work,
                                    const host::FileIdentity& fixed,
                                    const host::FileIdentity& old) const {
  const std::string_view written =
      direction_ == Direction::undo ? "the map with the fix undone" : "the fixed map";
  std::string words = "the map's name holds ";
  words += held(at_map, fixed, old, written);
  words += ", and out.map ";
  words += held(at_work, fixed, old, written);
  return words;
}

void WorkFile::give_back(const Place& map, const Swap& swap, std::optional<host::FileStatus> at_map,
                         std::optional<host::FileStatus> at_work) {
  const host::FileIdentity& fixed = swap.fixed.identity;
  const host::FileStatus& old_status = swap.replaced;
  const host::FileIdentity& old = old_status.identity;
  const Place& work = place_;
  // Swapped back, the map's name holds the map again; that is done only
  // where out.map shows the map this run read (another file put under the
  // map's name goes back to out.map) and the map's name does not show the
  // fixed map already. Whatever else another program put there is not this
  // run's to move.
  if (at_work && at_work->identity == old && !(at_map && at_map->identity == fixed)) {
    host_.exchange_at(work.folder, work.entry, map.folder, map.entry);
    const host::Looked map_looked = host_.look_at(map.folder, map.entry);
    require_seen_after_swap(map_looked, map, map, swap);
    const host::Looked work_looked = host_.look_at(work.folder, work.entry);
    require_seen_after_swap(work_looked, work, map, swap);
    at_map = map_looked.status;
    at_work = work_looked.status;
    if (withheld_ != 0 && at_map && at_map->identity == old) {
      give_map(map, old_status, old_status.attributes);
    }
  }
  raise_failure(error::permission_denied, Cause::folder_changed_after_swap,
                channels_.folder_path(work.folder), what_is_where(at_map, at_work, fixed, old));
}

void WorkFile::give_withheld(const Place& map, const host::FileAttributes& wanted) {
  const Place& work = place_;
  if (withheld_ == 0 || !work.opened) return;
  // Through a handle of the file now in the map's place, which must be the
  // one this run wrote.
  const host::Opened fixed = host_.open_read_at(map.folder, map.entry);
  const std::optional<host::FileStatus> opened =
      fixed.refusal == Refusal::none ? host_.status(fixed.handle) : std::nullopt;
  const bool given = opened && opened->identity == work.opened->identity &&
                     host_.give_attributes(fixed.handle, wanted) == Refusal::none;
  if (fixed.refusal == Refusal::none) host_.close(fixed.handle);
  if (!given) {
    raise_failure(error::path_file_access_error, Cause::bits_withheld, map.path);
  }
}

void WorkFile::withhold_from_map(const Place& map, const host::FileStatus& old,
                                 const host::FileAttributes& attributes) {
  const host::Opened opened = host_.open_read_at(map.folder, map.entry);
  if (opened.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::open, opened.refusal), opened.refusal, map.path, "read");
  }
  const std::optional<host::FileStatus> status = host_.status(opened.handle);
  const auto give_up = [&](ErrorNumber number, Cause cause, std::string_view detail = {}) {
    host_.close(opened.handle);
    raise_failure(number, cause, map.path, detail);
  };
  if (!status) give_up(error::file_not_found, Cause::map_unknown);
  if (status->identity != old.identity) give_up(error::permission_denied, Cause::map_changed);
  if (host_.give_attributes(opened.handle, attributes) != Refusal::none) {
    give_up(error::path_file_access_error, Cause::access_refused_fixed,
            "given fewer permissions for the swap");
  }
  host_.close(opened.handle);
}

bool WorkFile::give_map(const Place& map, const host::FileStatus& old,
                        const host::FileAttributes& attributes) {
  const host::Opened opened = host_.open_read_at(map.folder, map.entry);
  if (opened.refusal != Refusal::none) return false;
  const std::optional<host::FileStatus> status = host_.status(opened.handle);
  const bool given = status && status->identity == old.identity &&
                     host_.give_attributes(opened.handle, attributes) == Refusal::none;
  host_.close(opened.handle);
  return given;
}

void WorkFile::delete_and_rename(const Place& map, const host::FileIdentity& fixed,
                                 const host::FileStatus& old_status) {
  const host::FileIdentity& old = old_status.identity;
  const Place& work = place_;
  // A stop between the delete and the rename leaves out.map as the map's
  // only copy, which the next run keeps only where it holds a whole map.
  // (Text with no entity block at all, an empty map, is let through.)
  if (WholeMapTest test = written_whole_; test.ends_in_block()) {
    raise_failure(error::path_file_access_error, Cause::fix_not_whole, map.path);
  }
  check_renamable(work.folder, map.folder);
  // Every name is resolved and every check made: between the delete and the
  // rename there is nothing that could stop the run with the map gone.
  // Each name is looked at just before its step.
  const host::Looked looked = host_.look_at(map.folder, map.entry);
  require_seen(looked, map, Cause::look_failed_before_swap);
  if (const std::optional<host::FileStatus>& now = looked.status; !now || now->identity != old) {
    raise_failure(error::permission_denied, Cause::folder_changed,
                  channels_.folder_path(map.folder));
  } else if (changed_since_read(*now, old_status)) {
    // Changed since the look before: what another program made of it is
    // kept.
    raise_failure(error::permission_denied, Cause::map_changed, map.path);
  }
  require_at(work, fixed);
  if (const Refusal removed = host_.remove_at(map.folder, map.entry); removed != Refusal::none) {
    if (removed == Refusal::access_denied) {
      const bool read_only = map.opened && (map.opened->attributes.permissions & 0222) == 0;
      raise_failure(error::path_file_access_error,
                    read_only ? Cause::map_read_only : Cause::access_refused_fixed, map.path,
                    "deleted");
    }
    if (removed == Refusal::not_found) {
      raise_failure(error::permission_denied, Cause::folder_changed,
                    channels_.folder_path(map.folder));
    }
    raise_failure(refusal_number(FileStep::remove, removed), Cause::swap_failed);
  }
  // Where a deleted file keeps its name until its last handle is closed
  // (Windows), the map's hold would keep it in the rename's way. Released
  // only now, no other run can open the old map in between.
  locks_.release_map_hold();
  if (const Refusal renamed =
          host_.rename_at(work.folder, work.entry, map.folder, map.entry, host::Replace::never);
      renamed != Refusal::none) {
    if (renamed == Refusal::not_found) {
      stop_naming_what_is_where(map, map.folder, Cause::folder_changed_map_gone,
                                Cause::look_failed_after_rename, fixed, old, std::nullopt,
                                std::nullopt);
    }
    raise_failure(refusal_number(FileStep::rename, renamed), Cause::map_deleted, map.path);
  }
  // What took the map's name must be the file this run wrote. Another
  // program's, put under out.map in the moment between, is not this run's
  // to move: it is named, and left where it is.
  if (const host::Looked now = host_.look_at(map.folder, map.entry);
      !now.status || now.status->identity != fixed) {
    stop_naming_what_is_where(map, map.folder, Cause::folder_changed_map_gone,
                              Cause::look_failed_after_rename, fixed, old, now, std::nullopt);
  }
}

void WorkFile::sync_folder(host::Handle folder, Cause cause) {
  if (const Refusal synced = host_.sync_folder(folder); synced != Refusal::none) {
    if (cause != Cause::unspecified) {
      raise_failure(transfer_error(synced), cause, channels_.folder_path(folder));
    }
    raise_refused(transfer_error(synced), synced, channels_.folder_path(folder),
                  "flushed to the disk");
  }
}

void WorkFile::sync_folders(const Place& first, const Place& second, Cause cause) {
  sync_folder(first.folder, cause);
  if (second.folder != first.folder) sync_folder(second.folder, cause);
}

void WorkFile::check_renamable(host::Handle work_folder, host::Handle map_folder) {
  const std::optional<host::FileStatus> work = host_.status(work_folder);
  const std::optional<host::FileStatus> map = host_.status(map_folder);
  if (work && map && work->volume != map->volume) {
    raise_failure(error::rename_across_disks, Cause::other_file_system);
  }
  for (const host::Handle folder : {work_folder, map_folder}) {
    if (!host_.may_change_folder(folder)) {
      raise_failure(error::path_file_access_error, Cause::access_refused_fixed,
                    channels_.folder_path(folder), "changed");
    }
  }
  if (work_folder == map_folder) return;
  // Two mounts of one file system (a bind mount) show one device, and a
  // host may not tell mounts apart: a file of no bytes is renamed across
  // first, so that the rename after the delete cannot be refused for it.
  const Place& work_place = place_;
  const host::Created probe = host_.create_private(work_folder, work_place.entry);
  if (probe.refusal != Refusal::none) {
    raise_refused(refusal_number(FileStep::make, probe.refusal), probe.refusal, work_place.path,
                  "created");
  }
  host_.close(probe.handle);
  const auto refused = [&](Refusal refusal, FileStep step) {
    if (refusal == Refusal::cross_device && step == FileStep::rename) {
      raise_failure(error::rename_across_disks, Cause::other_file_system);
    }
    if (refusal == Refusal::not_found) {
      raise_failure(error::permission_denied, Cause::folder_changed,
                    channels_.folder_path(map_folder));
    }
    raise_failure(refusal_number(step, refusal), Cause::swap_failed);
  };
  // Under a name of its own there too: the two folders may be one, seen
  // through two mounts.
  const std::string across = probe.name + ".to";
  if (const Refusal moved =
          host_.rename_at(work_folder, probe.name, map_folder, across, host::Replace::never);
      moved != Refusal::none) {
    host_.remove_at(work_folder, probe.name);
    refused(moved, FileStep::rename);
  }
  // Left there, it is named, for the user to delete.
  if (const Refusal removed = host_.remove_at(map_folder, across); removed != Refusal::none) {
    if (removed == Refusal::not_found) refused(removed, FileStep::remove);
    std::string left = channels_.folder_path(map_folder);
    if (!left.ends_with('/')) left += '/';
    raise_failure(refusal_number(FileStep::remove, removed), Cause::probe_left, left + across);
  }
}

}  // namespace nudgit
