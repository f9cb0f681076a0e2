#include "runtime/refusals.h"

#include <string>

namespace nudgit {

using host::Refusal;

namespace {

struct RefusalRow {
  FileStep step;
  Refusal refusal;
  ErrorNumber number;
};

// Each step's own rows; every other refusal of a step is its default, or
// one that any step can meet.
constexpr RefusalRow refusal_rows[] = {
    {FileStep::open, Refusal::path_not_found, error::path_not_found},
    {FileStep::open, Refusal::access_denied, error::path_file_access_error},
    {FileStep::make, Refusal::path_not_found, error::path_not_found},
    {FileStep::make, Refusal::access_denied, error::path_file_access_error},
    {FileStep::make, Refusal::not_found, error::file_not_found},
    {FileStep::transfer, Refusal::no_space, error::disk_full},
    {FileStep::transfer, Refusal::too_large, error::disk_full},
    // Only a read-only file is 75; any other refusal of a delete is 53,
    // but a full disk (a file system that writes its entries anew).
    {FileStep::remove, Refusal::access_denied, error::path_file_access_error},
    {FileStep::remove, Refusal::no_space, error::disk_full},
    {FileStep::remove, Refusal::too_large, error::disk_full},
    // The host tells an existing file of the new name (58) from a rename
    // that is not permitted (75), which the old system reported alike.
    {FileStep::rename, Refusal::not_found, error::file_not_found},
    {FileStep::rename, Refusal::path_not_found, error::path_not_found},
    {FileStep::rename, Refusal::exists, error::file_already_exists},
    {FileStep::rename, Refusal::access_denied, error::path_file_access_error},
    {FileStep::rename, Refusal::cross_device, error::rename_across_disks},
    // A rename that must add an entry where there is no room for it.
    {FileStep::rename, Refusal::no_space, error::disk_full},
    {FileStep::rename, Refusal::too_large, error::disk_full},
    // The delete's refusals where the map may not go (75), the rename's
    // where the two cannot meet (74, 76, 53).
    {FileStep::swap, Refusal::not_found, error::file_not_found},
    {FileStep::swap, Refusal::path_not_found, error::path_not_found},
    {FileStep::swap, Refusal::access_denied, error::path_file_access_error},
    {FileStep::swap, Refusal::cross_device, error::rename_across_disks},
    {FileStep::swap, Refusal::no_space, error::disk_full},
    {FileStep::swap, Refusal::too_large, error::disk_full},
    // A lock that cannot be taken is a lock violation (70), unless the
    // folder or file could not be reached at all.
    {FileStep::lock, Refusal::not_found, error::file_not_found},
    {FileStep::lock, Refusal::path_not_found, error::path_not_found},
    {FileStep::lock, Refusal::access_denied, error::path_file_access_error},
    {FileStep::lock, Refusal::no_handle, error::too_many_files},
};

constexpr ErrorNumber step_default(FileStep step) {
  switch (step) {
    case FileStep::open:
    case FileStep::remove:
      return error::file_not_found;
    case FileStep::make:
      return error::too_many_files;
    case FileStep::transfer:
    case FileStep::give:
      return error::path_file_access_error;
    case FileStep::rename:
    case FileStep::swap:
      return error::illegal_function_call;
    case FileStep::lock:
      return error::permission_denied;
  }
  return error::illegal_function_call;
}

}  // namespace

ErrorNumber refusal_number(FileStep step, Refusal refusal) {
  for (const RefusalRow& row : refusal_rows) {
    if (row.step == step && row.refusal == refusal) return row.number;
  }
  switch (refusal) {
    case Refusal::device_failure:
      return error::device_io_error;
    case Refusal::write_protected:
    case Refusal::locked:
    case Refusal::foreign_lock:
      return error::permission_denied;
    default:
      return step_default(step);
  }
}

Failure refusal_failure(ErrorNumber number, Refusal refusal, std::string_view path,
                        std::string_view access) {
  const std::string file(path);
  switch (number) {
    case error::permission_denied:
      if (refusal == Refusal::locked) return {number, Cause::other_program_holds_file, file};
      if (refusal == Refusal::write_protected) return {number, Cause::write_protected, file};
      break;
    case error::path_not_found:
      return {number, Cause::folder_not_found, file.substr(0, file.find_last_of('/'))};
    case error::file_not_found:
      if (refusal == Refusal::no_handle) return {number, Cause::no_free_handle, file};
      return {number, Cause::file_not_found, file};
    case error::path_file_access_error:
      return {number, Cause::access_refused, file, std::string(access)};
    case error::file_already_exists:
      // Only the work file's first write-out, which replaces nothing it
      // did not look at, meets a file of its name.
      return {number, Cause::work_file_appeared, file};
    case error::disk_full:
      if (refusal == Refusal::too_large) return {number, Cause::file_too_large, file};
      return {number, Cause::disk_full, file};
    default:
      break;
  }
  return {number};
}

void raise_refused(ErrorNumber number, Refusal refusal, std::string_view path,
                   std::string_view access) {
  const Failure failure = refusal_failure(number, refusal, path, access);
  raise_failure(failure.number, failure.cause, failure.subject, failure.detail);
}

ErrorNumber transfer_error(Refusal refusal) {
  return refusal_number(FileStep::transfer, refusal);
}

}  // namespace nudgit
