// The host that moves the map and the work file in large calls: a run over
// it leaves what a run that asks the system for every block leaves, when
// writes and reads fail part-way through a large call, at many offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "host/batching_host.h"
#include "tests/support/console_text.h"
#include "tests/support/forwarding_host.h"
#include "tests/support/memory_host.h"

namespace nudgit {
namespace {

using host::Refusal;
using host::Transfer;

// A piece of eight blocks: the maps below take several, and the last is
// short.
constexpr std::size_t piece = 8 * 512;

// Rooms and items in turn, about 21 KB, so that the fix moves items in
// every piece of out.map.
std::string crowded_map(std::string_view tail = {}) {
  std::string map = "{\r\n\"classname\" \"worldspawn\"\r\n}\r\n";
  for (int i = 0; i < 150; ++i) {
    map += "{\r\n\"classname\" \"func_wall\"\r\n{\r\n";
    map.append("( ")
        .append(std::to_string(i))
        .append(" 0 0 ) ( 0 1 0 ) ( 0 0 1 ) base 0 0 0 1 1\r\n");
    map += "}\r\n}\r\n{\r\n\"classname\" \"item_shells\"\r\n\"origin\" \"";
    map.append(std::to_string(i * 8)).append(" -64 24\"\r\n}\r\n");
  }
  map += tail;
  return map;
}

// How a call that reaches a bad place fails.
enum class AtBadPlace {
  stops_short,  // it moves the bytes before it; the next call meets the failure
  moves_none,   // it fails whole, as some devices fail a call
};

// A disk with a bad place: a file's bytes from there on cannot be read, nor
// written.
class BadPlaceHost : public test::ForwardingHost {
 public:
  BadPlaceHost(host::Host& real, std::optional<std::size_t> bad_read,
               std::optional<std::size_t> bad_write, AtBadPlace failing)
      : ForwardingHost(real), bad_read_(bad_read), bad_write_(bad_write), failing_(failing) {}

  Transfer read(host::Handle handle, std::span<char> buffer) override {
    return move(handle, buffer.size(), bad_read_,
                [&](std::size_t n) { return real_.read(handle, buffer.first(n)); });
  }
  Transfer write(host::Handle handle, std::span<const char> bytes) override {
    return move(handle, bytes.size(), bad_write_,
                [&](std::size_t n) { return real_.write(handle, bytes.first(n)); });
  }
  Refusal cut(host::Handle handle, std::uint64_t size) override {
    positions_[handle] = static_cast<std::size_t>(size);
    return real_.cut(handle, size);
  }
  Refusal rewind(host::Handle handle) override {
    positions_[handle] = 0;
    return real_.rewind(handle);
  }

 private:
  template <typename Move>
  Transfer move(host::Handle handle, std::size_t size, std::optional<std::size_t> bad, Move call) {
    std::size_t& position = positions_[handle];
    if (bad && size > 0 &&
        (position >= *bad || (failing_ == AtBadPlace::moves_none && position + size > *bad))) {
      return {0, Refusal::device_failure};
    }
    const std::size_t allowed = bad ? std::min(size, *bad - position) : size;
    const Transfer moved = call(allowed);
    position += moved.count;
    return moved;
  }

  std::optional<std::size_t> bad_read_, bad_write_;
  AtBadPlace failing_;
  std::map<host::Handle, std::size_t> positions_;
};

// What a run leaves behind, to hold two runs against each other.
struct Left {
  int status;
  std::string console, errors;
  std::map<std::string, std::string> files;
};

enum class Calls { by_block, large };

struct Trouble {
  std::optional<std::size_t> file_size_limit{};
  std::optional<std::size_t> bad_read{};
  std::optional<std::size_t> bad_write{};
  AtBadPlace failing = AtBadPlace::stops_short;
};

Left run_once(const std::string& map, Calls calls, const Trouble& trouble, std::size_t* writes) {
  test::MemoryHost memory;
  memory.add_file("/maps/e1m1.map", map);
  memory.file_size_limit = trouble.file_size_limit;
  BadPlaceHost bad(memory, trouble.bad_read, trouble.bad_write, trouble.failing);
  std::optional<host::BatchingHost> batching;
  host::Host* top = &bad;
  if (calls == Calls::large) top = &batching.emplace(bad, piece);
  const int status = run(*top, "e1m1.map");
  if (writes != nullptr) *writes = memory.writes;
  return {status, memory.console, memory.errors, memory.files()};
}

void expect_same(const std::string& map, const Trouble& trouble) {
  std::size_t by_block_writes = 0, large_writes = 0;
  const Left by_block = run_once(map, Calls::by_block, trouble, &by_block_writes);
  const Left large = run_once(map, Calls::large, trouble, &large_writes);
  EXPECT_EQ(large.status, by_block.status);
  EXPECT_EQ(large.console, by_block.console);
  EXPECT_EQ(large.errors, by_block.errors);
  EXPECT_EQ(large.files, by_block.files);
  // Otherwise the two runs made the same calls and showed nothing.
  if (by_block_writes > piece / 512) {
    EXPECT_LT(large_writes, by_block_writes);
  }
}

// Offsets around every block and piece boundary up to `size`, and a few
// inside blocks.
std::vector<std::size_t> offsets_up_to(std::size_t size) {
  std::vector<std::size_t> offsets;
  for (std::size_t block = 0; block <= size + 512; block += 512) {
    if (block > 0) offsets.push_back(block - 1);
    offsets.push_back(block);
    offsets.push_back(block + 1);
    offsets.push_back(block + 200);
  }
  return offsets;
}

TEST(BatchingHost, AWriteThatFailsPartWayLeavesWhatBlockWritesLeave) {
  const std::string map = crowded_map();
  const std::string fixed_size_probe = test::fixed_map(map);
  ASSERT_GT(map.size(), 3 * piece);
  enum class Kind { size_limit, bad_place };
  const struct {
    const char* note;
    Kind kind;
    AtBadPlace failing;
  } kinds[] = {
      {"a file-size limit at the offset (a short count, then no more)", Kind::size_limit,
       AtBadPlace::stops_short},
      {"an I/O error at the offset, after a short count", Kind::bad_place, AtBadPlace::stops_short},
      {"an I/O error at the offset, failing the whole call", Kind::bad_place,
       AtBadPlace::moves_none},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.note);
    for (const std::size_t at : offsets_up_to(fixed_size_probe.size())) {
      SCOPED_TRACE("offset " + std::to_string(at));
      Trouble trouble{.failing = kind.failing};
      if (kind.kind == Kind::size_limit) {
        trouble.file_size_limit = at;
      } else {
        trouble.bad_write = at;
      }
      expect_same(map, trouble);
      if (HasFailure()) return;
    }
  }
}

TEST(BatchingHost, AFailedWriteComesBeforeWhatTheRunMeetsLaterInTheMap) {
  // Met after the disk has filled: the block-by-block run never reached it.
  const struct {
    const char* note;
    std::string tail;
  } rows[] = {
      {"the marker line", std::string(test::marker_line)},
      {"an origin of two parts",
       "{\r\n\"classname\" \"item_cells\"\r\n\"origin\" \"1 2\"\r\n}\r\n"},
      {"a line too long", std::string(40000, 'x')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string map = crowded_map(row.tail);
    // In the first piece, in one between, and in the last, which only the
    // end of the run would write.
    const std::size_t before_tail = crowded_map().size();
    for (const std::size_t at : {std::size_t{512}, 2 * piece + 700, before_tail - 600}) {
      SCOPED_TRACE("at " + std::to_string(at));
      // A full disk closes out.map at once; an I/O error leaves it open,
      // and the end of the run writes out what waits, which is nothing.
      expect_same(map, {.file_size_limit = at});
      expect_same(map, {.bad_write = at, .failing = AtBadPlace::moves_none});
    }
  }
}

TEST(BatchingHost, AReadThatFailsPartWayIsMetWhereBlockReadsMeetIt) {
  const struct {
    const char* note;
    std::string map;
  } rows[] = {
      {"a map read to its end", crowded_map()},
      {"a map cut short by a Ctrl-Z", crowded_map() + "\x1a" + crowded_map()},
      {"a map ended by a Ctrl-Z", crowded_map() + "\x1a"},
      {"a map whose last line has no ending", crowded_map("// the end")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    expect_same(row.map, {});
    for (const AtBadPlace failing : {AtBadPlace::stops_short, AtBadPlace::moves_none}) {
      SCOPED_TRACE(failing == AtBadPlace::stops_short ? "a short read, then the failure"
                                                      : "the whole call fails");
      for (const std::size_t at : offsets_up_to(row.map.size())) {
        SCOPED_TRACE("bad from " + std::to_string(at));
        expect_same(row.map, {.bad_read = at, .failing = failing});
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace nudgit
