// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it.
#include "host/host_web.h"

#include <emscripten.h>

#include <algorithm>

namespace nudgit::host {

void WebHost::clear() {
  forget_files();
  console.clear();
  errors.clear();
}

char* WebHost::place(const std::string& name, std::size_t size) {
  std::string& bytes = put_file(normal(std::string(folder) + "/" + name), 0644).bytes;
  bytes.resize(size);
  return bytes.data();
}

const std::string* WebHost::file(const std::string& name) const {
  const auto found = files_.find(normal(std::string(folder) + "/" + name));
  return found == files_.end() ? nullptr : &found->second->bytes;
}

Created WebHost::create_private(Handle folder, const std::string& stem) {
  // The work file grows to about the size of the map: room for it at once
  // spares the copies of a growing string, which on a 100 MB map would
  // hold three maps in memory at the peak.
  std::size_t largest = 0;
  for (const auto& [path, node] : files_) largest = std::max(largest, node->bytes.size());
  const Created created = InMemoryHost::create_private(folder, stem);
  if (OpenFile* open = open_file(created.handle)) {
    open->node->bytes.reserve(largest + largest / 64 + 4096);
  }
  return created;
}

namespace {

// The page's worker posts it on; Node.js and a page without one ignore it.
EM_JS(void, tell_progress, (double done, double total), {
  if (Module["onProgress"]) Module["onProgress"](done, total);
});

// A word every few MiB is enough for a line that shows how far the run is.
constexpr std::size_t progress_step = std::size_t{4} << 20;

}  // namespace

Transfer WebHost::read(Handle handle, std::span<char> buffer) {
  const Transfer transfer = InMemoryHost::read(handle, buffer);
  if (const OpenFile* open = open_file(handle); open != nullptr && transfer.count > 0) {
    const std::size_t now = open->position;
    const std::size_t before = now - transfer.count;
    const std::size_t size = open->node->bytes.size();
    if (now / progress_step != before / progress_step || now == size) {
      tell_progress(static_cast<double>(now), static_cast<double>(size));
    }
  }
  return transfer;
}

std::string WebHost::path_for_people(std::string path) {
  const std::string in_folder = std::string(folder) + "/";
  if (path.starts_with(in_folder)) path.erase(0, in_folder.size());
  return path;
}

WebHost& web_host() {
  static WebHost host;
  return host;
}

Host& system_host() {
  return web_host();
}

}  // namespace nudgit::host
