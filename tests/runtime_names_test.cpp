#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
  return test::failure_of([&] { Names(host).canonical(name); });
}

TEST(CanonicalName, FormsAbsoluteUpperCasedShortNames) {
  FaultHost host("/maps");  // reported as C:\MAPS
  const struct {
    std::string_view name;
    std::string_view canonical;  // empty when refused
    ErrorNumber error;
    bool wildcard;
  } rows[] = {
      {"out.map", "C:\\MAPS\\OUT.MAP", 0, false},
      {"maps\\e1m1.map", "C:\\MAPS\\MAPS\\E1M1.MAP", 0, false},
      {"..\\e1m1.map", "C:\\E1M1.MAP", 0, false},
      {"D:\\maps\\e1m1.map", "D:\\MAPS\\E1M1.MAP", 0, false},
      {"longmapname", "C:\\MAPS\\LONGMAPN.AME", 0, false},
      {"map.text", "C:\\MAPS\\MAP.TEX", 0, false},
      {"verylongname.map", "", 64, false},  // inserted period makes the typed one a second
      {"a.b.map", "", 64, false},
      {"map?.map", "C:\\MAPS\\MAP?.MAP", 0, true},
      {"/../e1m1.map", "", 64, false},  // ".." at the root
      // Separators are kept as typed, so these two differ.
      {"sub/out.map", "C:\\MAPS\\SUB/OUT.MAP", 0, false},
      {"sub\\out.map", "C:\\MAPS\\SUB\\OUT.MAP", 0, false},
      {".\\out.map", "C:\\MAPS\\OUT.MAP", 0, false},
      {"C:\\MAPS\\OUT.MAP", "C:\\MAPS\\OUT.MAP", 0, false},
      {"c:out.map", "C:\\MAPS\\OUT.MAP", 0, false},
      {"a\\..\\b.map", "C:\\MAPS\\B.MAP", 0, false},
      {"FOO.MAP ", "C:\\MAPS\\FOO.MAP", 0, false},  // fourth extension character dropped
      {"*.map", "C:\\MAPS\\*.MAP", 0, true},
      {"m*p\\x.map", "C:\\MAPS\\M*P\\X.MAP", 0, false},  // only the last component counts
      // The last component once "." and ".." are gone: the empty one.
      {"*/.", "C:\\MAPS\\*/", 0, false},
      {"x/*/.", "C:\\MAPS\\X/*/", 0, false},
      {"*/x/..", "C:\\MAPS\\*/", 0, false},
      {"x/*.map/../*.map", "C:\\MAPS\\X/*.MAP", 0, true},
      {"A.MAP B.MAP", "", 64, false},  // the second period
      {"12345678.abc", "C:\\MAPS\\12345678.ABC", 0, false},
      {"123456789", "C:\\MAPS\\12345678.9", 0, false},
      {"maps\\", "C:\\MAPS\\MAPS\\", 0, false},
      {".hidden", "", 64, false},
      {"...", "", 64, false},
      {"..x", "", 64, false},
      {"D:out.map", "", 68, false},  // no current directory on another drive
      {"1:\\x", "1:\\X", 0, false},
      // Bytes from 128 up are characters like any other, whether char is
      // signed or not: kept, not upper-cased, counted for 8.3.
      {"\xe9t\xe9\xff\x80.m\xe0p", "C:\\MAPS\\\xe9T\xe9\xff\x80.M\xe0P", 0, false},
      {"\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8", "C:\\MAPS\\\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7.\xe8", 0,
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    if (row.error != 0) {
      EXPECT_EQ(failure_of_canonical(host, row.name), row.error);
      continue;
    }
    const CanonicalName canonical = Names(host).canonical(row.name);
    EXPECT_EQ(canonical.text, row.canonical);
    EXPECT_EQ(canonical.wildcard, row.wildcard);
  }
}

TEST(CanonicalName, RefusesForbiddenCharacters) {
  FaultHost host("/maps");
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
    EXPECT_EQ(Names(host).canonical("out.map").text, row.canonical);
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
  EXPECT_EQ(Names(host).canonical(name).text.size(), 128u);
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
    const ResolvedName resolved = Names(host).resolve(row.name);
    EXPECT_EQ(resolved.host_path, row.host_path);
    EXPECT_EQ(resolved.found, row.found);
  }

  // An absolute name walks from the root, matching each component.
  std::string absolute = base;
  for (char& c : absolute) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(Names(host).resolve(absolute + "/MAPS/E1M1.MAP").host_path, base + "/Maps/e1m1.map");

  EXPECT_EQ(test::failure_of([&] { Names(host).resolve("D:\\MAPS\\E1M1.MAP"); }), 68);
}

TEST(ShortName, IsItsOwnShapingWithoutSpaces) {
  const struct {
    std::string_view name;
    bool short_name;
  } rows[] = {
      {"e1m1.map", true},          {"START.MAP", true}, {"Start.Map", true}, {"12345678.abc", true},
      {"ad_sepulcher.map", false}, {"My Maps", false},  {"a.b.map", false},  {"longmapname", false},
      {"notes.mapold", false},     {".hidden", false},  {"a+b.map", false},  {"foo.map ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(is_short_name(row.name), row.short_name);
  }
}

TEST(ShortAliases, FormedFromTheLongName) {
  const struct {
    const char* note;
    std::vector<std::string> names;  // one directory
    std::string name;
    std::string alias;  // empty: none
  } rows[] = {
      {"plain", {"ad_sepulcher.map"}, "ad_sepulcher.map", "AD_SEP~1.MAP"},
      {"the second of one base, in byte order",
       {"ad_sepulcher2.map", "ad_sepulcher.map"},
       "ad_sepulcher2.map",
       "AD_SEP~2.MAP"},
      {"a base of its own numbers from 1",
       {"ad_sepulcher.map", "ad_temple.map"},
       "ad_temple.map",
       "AD_TEM~1.MAP"},
      {"another extension numbers from 1",
       {"ad_sepulcher.map", "ad_sepulcher.bsp"},
       "ad_sepulcher.map",
       "AD_SEP~1.MAP"},
      {"spaces leave the base", {"My Maps Folder"}, "My Maps Folder", "MYMAPS~1"},
      {"spaces leave the extension", {"long name.m p"}, "long name.m p", "LONGNA~1.MP"},
      {"refused characters become _", {"a+b,c;d=e.map"}, "a+b,c;d=e.map", "A_B_C_~1.MAP"},
      {"more refused characters", {"[x]|<y>.map"}, "[x]|<y>.map", "_X___Y~1.MAP"},
      {"a control character", {"tab\there.map"}, "tab\there.map", "TAB_HE~1.MAP"},
      {"a colon and a backslash, which no typed name holds",
       {"c:\\dos.map"},
       "c:\\dos.map",
       "C__DOS~1.MAP"},
      {"a quote in the extension", {"quoted.m\"p"}, "quoted.m\"p", "QUOTED~1.M_P"},
      {"the last period starts the extension", {"a.b.map"}, "a.b.map", "AB~1.MAP"},
      {"periods leave the base", {"e1m1.backup.map"}, "e1m1.backup.map", "E1M1BA~1.MAP"},
      {"no extension", {"longmapname"}, "longmapname", "LONGMA~1"},
      {"a leading period alone starts none", {".hidden"}, ".hidden", "HIDDEN~1"},
      {"a leading period and another", {".config.map"}, ".config.map", "CONFIG~1.MAP"},
      {"an extension keeps 3 characters", {"notes.mapold"}, "notes.mapold", "NOTES~1.MAP"},
      {"a short name has none", {"e1m1.map"}, "e1m1.map", ""},
      {"a short name in other letters has none", {"Start.Map"}, "Start.Map", ""},
      {"a short name takes no number",
       {"ad_sep.map", "ad_sepulcher.map"},
       "ad_sepulcher.map",
       "AD_SEP~1.MAP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    const std::map<std::string, std::string> aliases = short_aliases(row.names);
    const auto found = aliases.find(row.name);
    EXPECT_EQ(found == aliases.end() ? "" : found->second, row.alias);
  }
}

TEST(ShortAliases, TheBaseGivesWayToLongerNumbers) {
  // longname01.map to longname12.map: ~10 and up leave the base 5 characters.
  std::vector<std::string> names;
  for (int i = 12; i >= 1; --i)
    names.push_back((i < 10 ? "longname0" : "longname") + std::to_string(i) + ".map");
  const std::map<std::string, std::string> aliases = short_aliases(names);
  EXPECT_EQ(aliases.at("longname01.map"), "LONGNA~1.MAP");
  EXPECT_EQ(aliases.at("longname09.map"), "LONGNA~9.MAP");
  EXPECT_EQ(aliases.at("longname10.map"), "LONGN~10.MAP");
  EXPECT_EQ(aliases.at("longname12.map"), "LONGN~12.MAP");

  // Ten long names of base LONGN meet LONGNAME10.MAP in LONGN~10.MAP; the
  // first in byte order keeps it.
  for (const char* name : {"l ongn.map", "l.ongn.map", "lo ngn.map", "lo.ngn.map", "lon gn.map",
                           "lon.gn.map", "long n.map", "long.n.map", "longn .map", "longn..map"}) {
    names.push_back(name);
  }
  const std::map<std::string, std::string> crowded = short_aliases(names);
  EXPECT_EQ(crowded.at("longn..map"), "LONGN~10.MAP");
  EXPECT_FALSE(crowded.contains("longname10.map"));
  EXPECT_EQ(crowded.at("longname11.map"), "LONGN~11.MAP");
}

TEST(ResolveName, FindsLongNamesByTheirAliases) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "My Maps Folder");
  test::write_file(dir / "My Maps Folder" / "e1m1.map", "");
  test::write_file(dir / "My Maps Folder" / "jam9_mapper.map", "");
  test::write_file(dir / "ad_sepulcher.map", "");
  test::write_file(dir / "ad_sepulcher2.map", "");
  test::write_file(dir / "e1m1.map", "");
  std::filesystem::create_directory(dir / "twins");
  test::write_file(dir / "twins" / "ad_temple.map", "");
  test::write_file(dir / "twins" / "ad_tem~1.map", "");
  FaultHost host(dir.path().string());
  const std::string base = dir.path().generic_string();

  const struct {
    std::string_view name;
    std::string host_path;
    bool found;
  } rows[] = {
      {"AD_SEP~1.MAP", base + "/ad_sepulcher.map", true},
      {"ad_sep~2.map", base + "/ad_sepulcher2.map", true},  // letter case does not count
      {"AD_SEP~1.MAP ", base + "/ad_sepulcher.map", true},  // a fourth extension character
      {"AD_SEP~3.MAP", base + "/AD_SEP~3.MAP", false},
      {"MYMAPS~1\\E1M1.MAP", base + "/My Maps Folder/e1m1.map", true},
      {"mymaps~1/jam9_m~1.map", base + "/My Maps Folder/jam9_mapper.map", true},
      {"E1M1~1.MAP", base + "/E1M1~1.MAP", false},  // a short name has no alias
      // A name of its own comes before an alias.
      {"twins/AD_TEM~1.MAP", base + "/twins/ad_tem~1.map", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    const ResolvedName resolved = Names(host).resolve(row.name);
    EXPECT_EQ(resolved.host_path, row.host_path);
    EXPECT_EQ(resolved.found, row.found);
  }
  // The canonical name is made from what was typed.
  EXPECT_TRUE(Names(host).resolve("ad_sep~1.map").canonical.text.ends_with("\\AD_SEP~1.MAP"));
  EXPECT_EQ(Names(host).resolve("mymaps~1").kind, host::EntryKind::directory);
}

TEST(ResolveName, PrefersTheSpellingTyped) {
  ScratchDir dir;
  test::write_file(dir / "e1m1.map", "");
  test::write_file(dir / "E1M1.MAP", "");
  test::write_file(dir / "E1m1.Map", "");
  FaultHost host(dir.path().string());
  const std::string base = dir.path().string();

  const struct {
    std::string_view name, typed;
    std::string host_path;
  } rows[] = {
      {"E1M1.MAP", "e1m1.map", base + "/e1m1.map"},
      {"E1M1.MAP", "E1m1.Map", base + "/E1m1.Map"},
      {"E1M1.MAP", "E1M1.MAP", base + "/E1M1.MAP"},
      {"E1M1.MAP", "e1M1.map", base + "/E1M1.MAP"},  // none spelled so: capitals first
      {"E1M1.MAP", "", base + "/E1M1.MAP"},
      // A spelling that is not the name upper-cased counts for nothing.
      {"E1M1.MAP", "e2m1.map", base + "/E1M1.MAP"},
      {"e1m1.map", "E1m1.Map", base + "/e1m1.map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " typed " + std::string(row.typed));
    EXPECT_EQ(Names(host).resolve(row.name, row.typed).host_path, row.host_path);
  }
}

TEST(CanonicalName, GivesTheCurrentFolderItsShortForm) {
  // Long enough that the folders' own names would take the canonical name
  // past 128 characters.
  ScratchDir dir;
  const std::filesystem::path deep = dir / "My Quake Maps" / "Episode One" /
                                     "Base Levels Collection" / "Work In Progress Folder" /
                                     "Final Versions Of Everything";
  std::filesystem::create_directories(deep);
  std::filesystem::create_directory(dir / "My Quake Assets");  // ~2 would be its
  std::filesystem::create_directory(dir / "My Quake Maps" / "e1m1");
  test::write_file(deep / "e1m1.map", "");
  FaultHost host(deep.string());

  const std::string canonical = Names(host).canonical("e1m1.map").text;
  EXPECT_TRUE(canonical.ends_with("\\MYQUAK~2\\EPISOD~1\\BASELE~1\\WORKIN~1\\FINALV~1\\E1M1.MAP"))
      << canonical;
  // The scratch folder's own name is long as well: it stands in its short
  // form, whose number depends on how many of its kind stand beside it.
  EXPECT_EQ(canonical.find("NUDGIT-"), std::string::npos) << canonical;
  EXPECT_EQ(Names(host).resolve("e1m1.map").host_path, (deep / "e1m1.map").generic_string());

  // Typed from the root in that short form, the name is the same one.
  Names names(host);
  std::string absolute;
  for (const Folder& folder : names.folders_of(*host.working_directory()))
    absolute += "\\" + folder.short_name;
  EXPECT_EQ(names.canonical(absolute + "\\e1m1.map").text, names.canonical("e1m1.map").text);

  // A short folder name stands as it is, and ".." walks up the short form.
  FaultHost inside((dir / "My Quake Maps" / "e1m1").string());
  EXPECT_TRUE(Names(inside).canonical("..\\x.map").text.ends_with("\\MYQUAK~2\\X.MAP"));
  EXPECT_TRUE(Names(inside).canonical("x.map").text.ends_with("\\MYQUAK~2\\E1M1\\X.MAP"));
}

TEST(Names, KeepsTheCurrentFolderForTheRun) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "My Quake Maps");
  FaultHost host((dir / "My Quake Maps").string());
  Names names(host);
  const std::string before = names.canonical("e1m1.map").text;
  EXPECT_TRUE(before.ends_with("\\MYQUAK~1\\E1M1.MAP")) << before;
  // A folder beside it now takes ~1 from it; within one run the name must
  // still mean what it meant.
  std::filesystem::create_directory(dir / "My Quake Assets");
  EXPECT_EQ(names.canonical("e1m1.map").text, before);
  EXPECT_TRUE(Names(host).canonical("e1m1.map").text.ends_with("\\MYQUAK~2\\E1M1.MAP"));
  host.cwd.reset();
  EXPECT_EQ(test::failure_of([&] { names.canonical("e1m1.map"); }), 68);
}

}  // namespace
}  // namespace nudgit
