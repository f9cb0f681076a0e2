// Makes a large, realistic map of an exact size from real level sources,
// for measuring the tool on maps far larger than any real one:
//
//   make_big_map SIZE OUTPUT SOURCE...
//
// SIZE is bytes, or with k, M or G (powers of 1000). Each SOURCE is a map
// or a folder of maps (*.map, taken in name order). The output is the same
// for the same arguments: the entities of the sources in turn, copy after
// copy, so that brushes, point entities and items keep their real shares.
// The first copy is as it was; in later ones each worldspawn becomes a
// func_group (one map has one worldspawn) and every origin moves by a
// pseudo-random multiple of 8 on x and y, so that no two copies of an item
// stand at the same place. What is left below SIZE at the end, less than
// one more entity would take, is filled with comment lines. CR LF throughout.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using Entity = std::vector<std::string>;  // its lines, braces included

// A small generator of its own, so that every platform makes the same map.
class Sequence {
 public:
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }

 private:
  std::uint64_t state_ = 0x4e756467ULL;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The entities of a map with CR LF lines; lines between entities are dropped.
std::vector<Entity> entities_of(const std::string& bytes) {
  std::vector<Entity> entities;
  Entity current;
  bool in_entity = false;
  bool in_brush = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 2;
    if (!in_entity) {
      if (line == "{") {
        in_entity = true;
        current = {line};
      }
      continue;
    }
    current.push_back(line);
    if (line == "{") {
      in_brush = true;
    } else if (line == "}" && in_brush) {
      in_brush = false;
    } else if (line == "}") {
      in_entity = false;
      entities.push_back(std::move(current));
      current.clear();
    }
  }
  return entities;
}

std::size_t size_of(const Entity& entity) {
  std::size_t size = 0;
  for (const std::string& line : entity) size += line.size() + 2;
  return size;
}

bool is_worldspawn(const Entity& entity) {
  return std::find(entity.begin(), entity.end(), "\"classname\" \"worldspawn\"") != entity.end();
}

// A later copy of an entity: a worldspawn loses its world keys and becomes
// a func_group; origins move.
Entity copied(const Entity& entity, Sequence& sequence) {
  const bool world = is_worldspawn(entity);
  Entity copy;
  for (const std::string& line : entity) {
    if (world && line.starts_with("\"") && !line.starts_with("\"classname\"")) continue;
    if (world && line == "\"classname\" \"worldspawn\"") {
      copy.push_back("\"classname\" \"func_group\"");
      continue;
    }
    int x = 0, y = 0, z = 0;
    if (line.starts_with("\"origin\" \"") &&
        std::sscanf(line.c_str(), "\"origin\" \"%d %d %d\"", &x, &y, &z) == 3) {
      // Within +-4000, far from the 16-bit limits however far it moves.
      x = std::clamp(x + 8 * static_cast<int>(sequence.next() % 129) - 512, -4000, 4000);
      y = std::clamp(y + 8 * static_cast<int>(sequence.next() % 129) - 512, -4000, 4000);
      copy.push_back("\"origin\" \"" + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(z) + "\"");
      continue;
    }
    copy.push_back(line);
  }
  return copy;
}

std::uint64_t parse_size(const std::string& text) {
  std::size_t used = 0;
  const std::uint64_t number = std::stoull(text, &used);
  const std::string unit = text.substr(used);
  if (unit.empty()) return number;
  if (unit == "k" || unit == "K") return number * 1000;
  if (unit == "M") return number * 1000 * 1000;
  if (unit == "G") return number * 1000 * 1000 * 1000;
  throw std::runtime_error("unknown size unit '" + unit + "'");
}

std::vector<fs::path> sources_of(int argc, char** argv) {
  std::vector<fs::path> maps;
  for (int i = 3; i < argc; ++i) {
    const fs::path source(argv[i]);
    if (!fs::is_directory(source)) {
      maps.push_back(source);
      continue;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
      if (entry.is_regular_file() && entry.path().extension() == ".map") {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    maps.insert(maps.end(), found.begin(), found.end());
  }
  return maps;
}

void write_entity(std::ostream& out, const Entity& entity) {
  for (const std::string& line : entity) out << line << "\r\n";
}

// Fills exactly `remaining` bytes (at least 4) with comment lines.
void write_padding(std::ostream& out, std::uint64_t remaining) {
  while (remaining > 0) {
    const std::uint64_t line = remaining > 1028 ? 1024 : remaining;
    out << "//" << std::string(line - 4, '-') << "\r\n";
    remaining -= line;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: make_big_map SIZE OUTPUT SOURCE...\n";
    return 2;
  }
  try {
    const std::uint64_t size = parse_size(argv[1]);
    if (size < 4) throw std::runtime_error("the size must be at least 4 bytes");

    std::vector<std::vector<Entity>> maps;
    for (const fs::path& source : sources_of(argc, argv)) {
      std::vector<Entity> entities = entities_of(read_all(source));
      if (!entities.empty()) maps.push_back(std::move(entities));
    }
    if (maps.empty()) throw std::runtime_error("no entities in the sources");
    std::size_t smallest = SIZE_MAX;
    for (const auto& entities : maps) {
      for (const Entity& entity : entities) smallest = std::min(smallest, size_of(entity));
    }

    std::ofstream out(argv[2], std::ios::binary);
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    Sequence sequence;
    std::uint64_t written = 0;
    // Entities in turn while the next one fits; near the end, any that
    // still fits, then the padding.
    const auto fits = [&](std::uint64_t bytes) {
      return written + bytes == size || written + bytes + 4 <= size;
    };
    bool near_end = false;
    for (std::uint64_t copy = 0; !near_end && written + smallest + 4 <= size; ++copy) {
      for (const Entity& original : maps[copy % maps.size()]) {
        // The first copy of the first source keeps the map's own worldspawn.
        const Entity entity = copy == 0 ? original : copied(original, sequence);
        const std::size_t bytes = size_of(entity);
        if (!fits(bytes)) {
          near_end = true;
          continue;
        }
        write_entity(out, entity);
        written += bytes;
      }
    }
    write_padding(out, size - written);
    if (!out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "make_big_map: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
