// The host in a web page. Paths are the runtime's host paths: "/", the
// folder "/maps" and the files in it.
#include "host/host_web.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

namespace nudgit::host {

namespace {

// The page's worker posts it on; Node.js and a page without one ignore it.
EM_JS(void, tell_progress, (double done, double total), {
  if (Module["onProgress"]) Module["onProgress"](done, total);
});

// The page's bytes of a file placed outside, `count` from `offset` put at
// `to`: how many came, or -1 where the page could not read them.
EM_JS(double, read_outside, (double offset, char* to, double count), {
  try {
    var bytes = Module["readBytes"](offset, count);
    HEAPU8.set(bytes, to);
    return bytes.length;
  } catch (error) {
    return -1;
  }
});

EM_JS(void, output_begins, (), { Module["outputBegins"](); });

// Blob takes its copy of the bytes at once.
EM_JS(void, output_part, (const char* bytes, double count),
      { Module["outputPart"](HEAPU8.subarray(bytes, bytes + count)); });

// A word every few MiB is enough for a line that shows how far the run is.
constexpr std::size_t progress_step = std::size_t{4} << 20;
// The windows of the bytes that stay with the page: few calls out of the
// module, little memory.
constexpr std::size_t window_size = std::size_t{4} << 20;

}  // namespace

void WebHost::clear() {
  forget_files();
  console.clear();
  errors.clear();
  outside_ = nullptr;
  outside_size_ = 0;
  std::string().swap(window_);
  window_at_ = 0;
  output_ = Output::kept;
  handed_ = nullptr;
  std::string().swap(unhanded_);
  handed_size_ = 0;
}

void WebHost::place_outside(const std::string& name, std::size_t size) {
  outside_ = &put_file(normal(std::string(folder) + "/" + name), 0644);
  outside_size_ = size;
  window_.clear();
  window_at_ = 0;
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
    if (output_ == Output::handed_out) {
      handed_ = open->node.get();
      unhanded_.clear();
      unhanded_.reserve(window_size);
      handed_size_ = 0;
      output_begins();
    } else {
      open->node->bytes.reserve(largest + largest / 64 + 4096);
    }
  }
  return created;
}

Transfer WebHost::write(Handle handle, std::span<const char> bytes) {
  OpenFile* file = open_file(handle);
  if (file == nullptr || !file->writing || handed_ == nullptr || file->node.get() != handed_) {
    return InMemoryHost::write(handle, bytes);
  }
  // The work file is written from its start to its end, nothing again.
  if (file->position != handed_size_) return {0, Refusal::other};
  file->node->modified = clock_++;
  unhanded_.append(bytes.data(), bytes.size());
  handed_size_ += bytes.size();
  file->position += bytes.size();
  if (unhanded_.size() >= window_size) hand_out();
  return {bytes.size(), Refusal::none};
}

void WebHost::hand_out() {
  if (unhanded_.empty()) return;
  output_part(unhanded_.data(), static_cast<double>(unhanded_.size()));
  unhanded_.clear();
}

Refusal WebHost::close(Handle handle) {
  if (const OpenFile* file = open_file(handle);
      file != nullptr && handed_ != nullptr && file->node.get() == handed_) {
    hand_out();
  }
  return InMemoryHost::close(handle);
}

Transfer WebHost::read(Handle handle, std::span<char> buffer) {
  OpenFile* file = open_file(handle);
  Transfer transfer;
  if (file != nullptr && !file->writing && outside_ != nullptr && file->node.get() == outside_) {
    // As many bytes as a file in memory gives: the buffer full, or what is
    // left of the file.
    std::size_t count = 0;
    while (count < buffer.size() && file->position < outside_size_) {
      const std::size_t at = file->position;
      if (at < window_at_ || at >= window_at_ + window_.size()) {
        const std::size_t size = std::min(window_size, outside_size_ - at);
        window_.resize(size);
        const double came =
            read_outside(static_cast<double>(at), window_.data(), static_cast<double>(size));
        if (came != static_cast<double>(size)) {
          window_.clear();
          // What came before is given; the next read is refused.
          if (count == 0) return {0, Refusal::other};
          break;
        }
        window_at_ = at;
      }
      const std::size_t piece = std::min(buffer.size() - count, window_at_ + window_.size() - at);
      std::memcpy(buffer.data() + count, window_.data() + (at - window_at_), piece);
      file->position += piece;
      count += piece;
    }
    transfer = {count, Refusal::none};
  } else {
    transfer = InMemoryHost::read(handle, buffer);
  }
  if (const OpenFile* open = open_file(handle); open != nullptr && transfer.count > 0) {
    const std::size_t now = open->position;
    const std::size_t before = now - transfer.count;
    const std::size_t size =
        open->node.get() == outside_ ? outside_size_ : open->node->bytes.size();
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
