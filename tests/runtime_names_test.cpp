#include <gtest/gtest.h>

#include "runtime/errors.h"
#include "runtime/names.h"
#include "tests/support/failure.h"
#include "tests/support/fault_host.h"
#include "tests/support/scratch_dir.h"

namespace nudgit {
namespace {

using test::FaultHost;
using test::ScratchDir;

ErrorNumber failure_of_canonical(host::Host& host, std::string_view name) {
  return test::failure_of([&] { canonical_name(host, name); });
}

TEST(CanonicalName, FormsAbsoluteUpperCasedShortNames) {
  FaultHost host("/work");  // reported as C:\WORK
  const struct {
    std::string_view name;
    std::string_view canonical;  // empty when refused
    ErrorNumber error;
    bool wildcard;
  } rows[] = {
      {"out.map", "C:\\WORK\\OUT.MAP", 0, false},
      {"maps\\e1m1.map", "C:\\WORK\\MAPS\\E1M1.MAP", 0, false},
      {"..\\e1m1.map", "C:\\E1M1.MAP", 0, false},
      {"D:\\maps\\e1m1.map", "D:\\MAPS\\E1M1.MAP", 0, false},
      {"longmapname", "C:\\WORK\\LONGMAPN.AME", 0, false},
      {"map.text", "C:\\WORK\\MAP.TEX", 0, false},
      {"verylongname.map", "", 64, false},  // inserted period makes the typed one a second
      {"a.b.map", "", 64, false},
      {"map?.map", "C:\\WORK\\MAP?.MAP", 0, true},
      {"/../e1m1.map", "", 64, false},  // ".." at the root
      // Separators are kept as typed, so these two differ.
      {"sub/out.map", "C:\\WORK\\SUB/OUT.MAP", 0, false},
      {"sub\\out.map", "C:\\WORK\\SUB\\OUT.MAP", 0, false},
      {".\\out.map", "C:\\WORK\\OUT.MAP", 0, false},
      {"C:\\WORK\\OUT.MAP", "C:\\WORK\\OUT.MAP", 0, false},
      {"c:out.map", "C:\\WORK\\OUT.MAP", 0, false},
      {"a\\..\\b.map", "C:\\WORK\\B.MAP", 0, false},
      {"FOO.MAP ", "C:\\WORK\\FOO.MAP", 0, false},  // fourth extension character dropped
      {"*.map", "C:\\WORK\\*.MAP", 0, true},
      {"m*p\\x.map", "C:\\WORK\\M*P\\X.MAP", 0, false},  // only the last component counts
      {"A.MAP B.MAP", "", 64, false},                    // the second period
      {"12345678.abc", "C:\\WORK\\12345678.ABC", 0, false},
      {"123456789", "C:\\WORK\\12345678.9", 0, false},
      {"maps\\", "C:\\WORK\\MAPS\\", 0, false},
      {".hidden", "", 64, false},
      {"...", "", 64, false},
      {"..x", "", 64, false},
      {"D:out.map", "", 68, false},  // no current directory on another drive
      {"1:\\x", "1:\\X", 0, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    if (row.error != 0) {
      EXPECT_EQ(failure_of_canonical(host, row.name), row.error);
      continue;
    }
    const CanonicalName canonical = canonical_name(host, row.name);
    EXPECT_EQ(canonical.text, row.canonical);
    EXPECT_EQ(canonical.wildcard, row.wildcard);
  }
}

TEST(CanonicalName, RefusesForbiddenCharacters) {
  FaultHost host("/work");
  for (const char c : std::string_view("\"+,:;<=>[]|\x01\x1f", 14)) {
    const std::string name = std::string("ab") + c + "c.map";
    SCOPED_TRACE(static_cast<int>(c));
    EXPECT_EQ(failure_of_canonical(host, name), 64);
  }
  // Blanks, tabs, bytes above 127 and the wildcards are ordinary characters.
  EXPECT_EQ(failure_of_canonical(host, "a b\xe9*?.map"), 0);
}

TEST(CanonicalName, TakesTheWorkingDirectoryAsItIs) {
  const struct {
    std::string cwd;
    std::string_view canonical;
  } rows[] = {
      {"/", "C:\\OUT.MAP"},
      {"/home/ann/maps", "C:\\HOME\\ANN\\MAPS\\OUT.MAP"},
      // Not 8.3 and not checked: the tool must work from any folder.
      {"/home/ann/my.long.folder", "C:\\HOME\\ANN\\MY.LONG.FOLDER\\OUT.MAP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.cwd);
    FaultHost host(row.cwd);
    EXPECT_EQ(canonical_name(host, "out.map").text, row.canonical);
  }
  FaultHost lost("/");
  lost.cwd.reset();
  EXPECT_EQ(failure_of_canonical(lost, "out.map"), 68);
}

TEST(CanonicalName, RefusesMoreThan128Characters) {
  // "C:\", 13 times "ABCDEFGH\" and "ABCDEFGH": exactly 128 characters.
  std::string name = "\\";
  for (int i = 0; i < 13; ++i) name += "abcdefgh\\";
  name += "abcdefgh";
  FaultHost host("/");
  EXPECT_EQ(canonical_name(host, name).text.size(), 128u);
  EXPECT_EQ(failure_of_canonical(host, name + "."), 64);  // 129
}

TEST(ResolveName, FindsEntriesWhateverTheirLetterCase) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "Maps");
  test::write_file(dir / "Maps" / "e1m1.map", "");
  test::write_file(dir / "out.map", "");
  test::write_file(dir / "OUT.MAP", "");
  test::write_file(dir / "Two.map", "");
  test::write_file(dir / "two.MAP", "");
  test::write_file(dir / "LongMapName", "");
  test::write_file(dir / "notes.mapold", "");
  test::write_file(dir / "foo.map", "");
  FaultHost host(dir.path().string());
  const std::string base = dir.path().string();

  const struct {
    std::string_view name;
    std::string host_path;
    bool found;
  } rows[] = {
      {"MAPS\\E1M1.MAP", base + "/Maps/e1m1.map", true},
      {"maps/E1M1.map", base + "/Maps/e1m1.map", true},
      {"out.map", base + "/out.map", true},  // spelled as typed wins
      {"OUT.MAP", base + "/OUT.MAP", true},
      {"TWO.MAP", base + "/Two.map", true},          // else the first in byte order
      {"longmapname", base + "/LongMapName", true},  // shaped alike
      {"FOO.MAP ", base + "/foo.map", true},         // a long name finds its short form
      // A name typed in short form names only itself.
      {"notes.map", base + "/notes.map", false},
      {"longmapn.ame", base + "/longmapn.ame", false},
      {"new.map", base + "/new.map", false},  // missing: kept as typed
      {"NOPE\\X.MAP", base + "/NOPE/X.MAP", false},
      {"maps\\..\\out.map", base + "/out.map", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const ResolvedName resolved = resolve_name(host, row.name);
    EXPECT_EQ(resolved.host_path, row.host_path);
    EXPECT_EQ(resolved.found, row.found);
  }

  // An absolute name walks from the root, matching each component.
  std::string absolute = base;
  for (char& c : absolute) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(resolve_name(host, absolute + "/MAPS/E1M1.MAP").host_path, base + "/Maps/e1m1.map");

  EXPECT_EQ(test::failure_of([&] { resolve_name(host, "D:\\MAPS\\E1M1.MAP"); }), 68);
}

TEST(MatchesPattern, StarsAndQuestionMarks) {
  const struct {
    std::string_view name, pattern;
    bool matches;
  } rows[] = {
      {"E1M1.MAP", "*.MAP", true},    {"E1M1.MAP", "E?M1.MAP", true},
      {"E1M1.MAP", "*", true},        {"E1M1.MAP", "E1M?.BAK", false},
      {"E1M1.MAP", "E1M1.MAP", true}, {"E1M1.MA", "E1M1.MA?", false},
      {"A.B", "*.*", true},           {"AB", "A*B*", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::string(row.pattern));
    EXPECT_EQ(matches_pattern(row.name, row.pattern), row.matches);
  }
}

}  // namespace
}  // namespace nudgit
