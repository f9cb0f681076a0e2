// From the host's refusals to the run's failures: the one table that
// gives each refused step its error number, and the cause the diagnostic
// names beside it. The channel table and the replace both read it.
#pragma once

#include <string_view>

#include "host/host.h"
#include "runtime/errors.h"

namespace nudgit {

// What the file work was doing when the host refused: each step has its
// rows in the one table from a refusal to an error number, which the
// channel table and the replace both read.
enum class FileStep {
  open,      // opening the map or a folder: else 53
  make,      // opening or making the work file: else 67 (no handle, no room)
  transfer,  // reading, writing out, closing, flushing: else 75
  give,      // giving a file bits it should have: else 75
  remove,    // deleting a file: else 53
  rename,    // renaming a file: else 5
  swap,      // swapping the work file and the map: else 5
  lock,      // taking a lock: else 70
};

// The error number of a refused step: the step's own row, else what any
// step can meet (a device or medium failure 57; a read-only file system,
// like a write-protected medium, and a lock 70), else the step's default.
ErrorNumber refusal_number(FileStep step, host::Refusal refusal);

// A read's, write's or flush's number.
ErrorNumber transfer_error(host::Refusal refusal);

// The failure of a number met for a refusal, with the cause the two give
// the diagnostic: who holds a locked file, which file or folder is
// missing, which access to it was refused, which disk is full. `path` is
// the file's host path, `access` what was refused ("read", "written").
Failure refusal_failure(ErrorNumber number, host::Refusal refusal, std::string_view path,
                        std::string_view access);
[[noreturn]] void raise_refused(ErrorNumber number, host::Refusal refusal, std::string_view path,
                                std::string_view access);

}  // namespace nudgit
