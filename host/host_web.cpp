// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it.
#include "host/host_web.h"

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

WebHost& web_host() {
  static WebHost host;
  return host;
}

Host& system_host() {
  return web_host();
}

}  // namespace nudgit::host
