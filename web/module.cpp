// What the page calls in the module: place the dropped map, fix it, and read
// back the map and the console. The page's one folder holds the map under
// its own name when that is a short name, else under the alias a long name
// gets, and the run is given that name as a command line would give it, so
// that every name rule holds as it does there.
#include <cstddef>
#include <optional>
#include <string>

#include "app/run.h"
#include "host/host_web.h"
#include "runtime/names.h"

namespace {

std::string placed_name;
// The file placed, to tell it from the fixed map that takes its name.
std::optional<nudgit::host::FileIdentity> placed_file;

std::string placed_path() {
  return std::string(nudgit::host::WebHost::folder) + "/" + placed_name;
}

std::string short_form(const std::string& name) {
  // An empty name has no alias; the run then shows its usage text.
  if (name.empty() || nudgit::is_short_name(name)) return name;
  return nudgit::short_aliases({name}).at(name);
}

}  // namespace

extern "C" {

// Empties the folder and puts an empty map of `size` bytes in it under the
// short form of `name`; returns where the page writes its bytes.
char* nudgit_place(const char* name, std::size_t size) {
  nudgit::host::WebHost& host = nudgit::host::web_host();
  host.clear();
  placed_name = short_form(name);
  char* bytes = host.place(placed_name, size);
  placed_file = host.identity(placed_path());
  return bytes;
}

// The name the map was placed under: what the run is given.
const char* nudgit_placed_name() {
  return placed_name.c_str();
}

// Runs the tool on the placed map; the exit status as the tool's.
int nudgit_fix() {
  return nudgit::run(nudgit::host::web_host(), placed_name);
}

// True when the fixed map has taken the placed map's name.
bool nudgit_map_replaced() {
  const auto now = nudgit::host::web_host().identity(placed_path());
  return now.has_value() && now != placed_file;
}

// The map's bytes as they are now (fixed or left alone), or null when the
// folder no longer holds it.
const char* nudgit_map_data() {
  const std::string* bytes = nudgit::host::web_host().file(placed_name);
  return bytes ? bytes->data() : nullptr;
}

std::size_t nudgit_map_size() {
  const std::string* bytes = nudgit::host::web_host().file(placed_name);
  return bytes ? bytes->size() : 0;
}

const char* nudgit_output_data() {
  return nudgit::host::web_host().output.data();
}

std::size_t nudgit_output_size() {
  return nudgit::host::web_host().output.size();
}

const char* nudgit_errors_data() {
  return nudgit::host::web_host().errors.data();
}

std::size_t nudgit_errors_size() {
  return nudgit::host::web_host().errors.size();
}

// The names of the files in the folder, one a line, in byte order.
const char* nudgit_folder_listing() {
  static std::string listing;
  listing.clear();
  for (const nudgit::host::DirectoryEntry& entry :
       nudgit::host::web_host().list_directory(std::string(nudgit::host::WebHost::folder))) {
    listing += entry.name + "\n";
  }
  return listing.c_str();
}

// Lets the memory of the last map go.
void nudgit_clear() {
  nudgit::host::web_host().clear();
}
}
