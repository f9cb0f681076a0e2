// The host in a web page: one folder in memory that holds the map a user
// dropped and the work file beside it, and a console that keeps what the run
// prints. Nothing is stored outside the page; no other program shares the
// folder, so there are no locks to take and nothing to flush.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/in_memory_host.h"

namespace nudgit::host {

class WebHost final : public InMemoryHost {
 public:
  // The folder the page works in, the run's current directory.
  static constexpr std::string_view folder = "/maps";

  WebHost() : InMemoryHost(std::string(folder)) {}

  // Empties the folder and the console, for the next map.
  void clear();
  // Puts an empty file of `size` bytes under `name` in the folder and
  // returns where its bytes are to be written; a file of that name goes.
  char* place(const std::string& name, std::size_t size);
  // The bytes of the file of that name in the folder, or nothing.
  const std::string* file(const std::string& name) const;
  // Puts a file of `size` bytes under `name` in the folder whose bytes stay
  // with the page: a read of it asks the module's readBytes(offset, count)
  // for a window of them at a time, so the map never lies whole in the
  // module's memory. A file of that name goes.
  void place_outside(const std::string& name, std::size_t size);
  // With `hand_out`, what is written to the work file goes to the page as it
  // comes, a window at a time (the module's outputBegins() when the work
  // file is made, then outputPart(bytes)), and is not kept here: the fixed
  // map never lies in the module's memory beside the map.
  enum class Output : bool { kept, handed_out };
  void set_output(Output output) { output_ = output; }

  std::optional<std::string> working_directory() override { return std::string(folder); }
  // A file of the page's folder by its name alone: the mapper gave it, and
  // knows no folder.
  std::string path_for_people(std::string path) override;
  // As the memory host reads, and tells the page how far into the file the
  // read has come (the module's onProgress, where the page set one).
  Transfer read(Handle handle, std::span<char> buffer) override;
  // With room for about the map's bytes.
  Created create_private(Handle folder, const std::string& stem) override;
  // The work file's bytes handed out (above) or kept.
  Transfer write(Handle handle, std::span<const char> bytes) override;
  Refusal close(Handle handle) override;

 private:
  // Hands the page what the work file holds back, if it is handed out.
  void hand_out();

  // The root holds the folder and nothing else.
  bool holds_files(const std::string& path) const override { return path == folder; }

  // The file whose bytes stay with the page, its size, and the window of
  // them read last.
  const Node* outside_ = nullptr;
  std::size_t outside_size_ = 0;
  std::string window_;
  std::size_t window_at_ = 0;
  // The work file while its bytes are handed out, and those not yet handed.
  Output output_ = Output::kept;
  const Node* handed_ = nullptr;
  std::string unhanded_;
  std::size_t handed_size_ = 0;
};

// The host the page's module runs on.
WebHost& web_host();

}  // namespace nudgit::host
