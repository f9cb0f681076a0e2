// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it.
#include "host/host_web.h"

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

WebHost& web_host() {
  static WebHost host;
  return host;
}

Host& system_host() {
  return web_host();
}

}  // namespace nudgit::host
