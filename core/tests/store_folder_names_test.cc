/*
 * Checks how names for sheets and files are made: a moment becomes a minute label, a wished name
 * is made portable, and a name already in use gets a number. The label and portable-name tests
 * compare plain strings, while the path tests work in temporary folders whose contents build up
 * from check to check, so their order matters. A name can be taken on disk or only in a set the
 * caller keeps, and the number goes in a different place for each.
 */
#include "core/store/folder_names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/tests/store_support.h"

namespace core::store {
namespace store_folder_names_test {

TEST(FolderNameTest, LabelsTheLocalMinute) {
  struct Case {
    // Seconds east of UTC, added to the moment before the label is cut to the minute.
    int32_t offset;
    double moment;
    const char* label;
  };
  // Offsets of 26 hours or more either way count as zero, so 93599 still shifts the label but
  // 93600 does not. NaN and moments past year 9999 count as moment 0 with the offset kept, hence
  // 01.00 for NaN at 3600. Fractions round down: -0.5 belongs to the minute before 1970.
  const Case cases[] = {
      {3600, 1741079220, "2025-03-04 10.07"},  // 2025-03-04T09:07:00Z
      {0, 59.9, "1970-01-01 00.00"},
      {93599, 0, "1970-01-02 01.59"},
      {93600, 0, "1970-01-01 00.00"},
      {-93599, 0, "1969-12-30 22.00"},
      {-93600, 0, "1970-01-01 00.00"},
      {0, -0.5, "1969-12-31 23.59"},
      {3600, std::nan(""), "1970-01-01 01.00"},
      {0, 253402300800.0, "1970-01-01 00.00"},
      {0, 1e300, "1970-01-01 00.00"},
      {0, -62167219200.0, "0000-01-01 00.00"},
      // Local time pushed past the last year is held at its last minute.
      {7200, 253402300799.0, "9999-12-31 23.59"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(folder_name(c.offset, c.moment), c.label) << c.offset << " " << c.moment;
}

TEST(PortableNameTest, MakesNamesEveryPlatformKeeps) {
  // A device name is recognised before the first dot, but its underscore goes before the last one,
  // as in Com7.tar_.gz. The bytes C2 85 are one control character, so they give one dash.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.txt", "a-b-.txt"},
      {"con.txt", "con_.txt"},
      {"Com7.tar.gz", "Com7.tar_.gz"},
      {"COM0.txt", "COM0.txt"},
      {"lpt1", "lpt1_"},
      {"", "file"},
      {"...", "file"},
      {" .txt", "file.txt"},
      {"notes. .md", "notes.md"},
      {"tab\there\x7f.md", "tab-here-.md"},
      {"a<b>c\"d/e\\f|g*h", "a-b-c-d-e-f-g-h"},
      {"report.abcdefghijklmnopqrst", "report.abcdefghijklmnopqrst"},
      {".hidden", ".hidden"},
      {"caf\xC3\xA9 \xC2\x85.png", "caf\xC3\xA9 -.png"},
  };
  for (const auto& [wanted, name] : cases) EXPECT_EQ(portable_name(wanted), name) << wanted;
}

TEST(PortableNameTest, ShortensLongStemsByWholeCharacters) {
  std::string long_stem;
  for (int i = 0; i < 150; ++i) long_stem += "\xC3\xA9";  // 300 bytes
  std::string plain = portable_name(long_stem);
  EXPECT_EQ(plain.size(), 200u);
  std::string with_extension = portable_name(long_stem + ".jpeg");
  // Stem, "." and extension stay within 200 bytes, the stem cut at a character's edge.
  EXPECT_EQ(with_extension.size(), 199u);
  // ".jpeg" leaves 195 bytes for the stem; two-byte characters fill only 194.
  EXPECT_EQ(with_extension.substr(194), ".jpeg");
}

TEST(UniquePathTest, NumbersNamesTakenOnDisk) {
  TempFolder dir;
  EXPECT_EQ(unique_path("a.txt", dir.path()), dir.path() + "/a.txt");
  dir.make_file("a.txt");
  EXPECT_EQ(unique_path("a.txt", dir.path()), dir.path() + "/a 2.txt");
  dir.make_file("a 2.txt");
  EXPECT_EQ(unique_path("a.txt", dir.path()), dir.path() + "/a 3.txt");
  dir.make_file(".hidden");
  // A leading dot starts no extension, so the number goes last.
  EXPECT_EQ(unique_path(".hidden", dir.path()), dir.path() + "/.hidden 2");
  dir.make_folder("2025-03-04 09.07");
  // The label's ".07" is treated as an extension.
  EXPECT_EQ(unique_path("2025-03-04 09.07", dir.path()), dir.path() + "/2025-03-04 09 2.07");
  dir.make_file("plain");
  EXPECT_EQ(unique_path("plain", dir.path()), dir.path() + "/plain 2");
  // The link's target does not exist, so a check that follows links would call this name free.
  std::filesystem::create_symlink(dir.path() + "/nowhere", dir.path() + "/dangling");
  EXPECT_EQ(unique_path("dangling", dir.path()), dir.path() + "/dangling 2");
}

TEST(FolderForTest, SheetsStartedInTheSameMinuteGetTheirOwnFolders) {
  TempFolder dir;
  const double minute = 1714554300;  // 2024-05-01T09:05:00Z
  std::set<std::string> taken;
  std::string first = folder_for(dir.path(), 0, minute, taken);
  EXPECT_EQ(first, dir.path() + "/2024-05-01 09.05");
  taken.insert("2024-05-01 09.05");

  // The first folder is only promised: the second sheet's number goes after the label.
  std::string second = folder_for(dir.path(), 0, minute + 30, taken);
  EXPECT_EQ(second, dir.path() + "/2024-05-01 09.05 2");
  taken.insert("2024-05-01 09.05 2");
  EXPECT_EQ(folder_for(dir.path(), 0, minute, taken), dir.path() + "/2024-05-01 09.05 3");

  // A folder on disk the store does not know: the number goes before the minute.
  TempFolder other;
  other.make_folder("2024-05-01 09.05");
  EXPECT_EQ(folder_for(other.path(), 0, minute, {}), other.path() + "/2024-05-01 09 2.05");
}

}  // namespace store_folder_names_test
}  // namespace core::store
