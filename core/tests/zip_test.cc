/*
 * Feeds archives to entries() and checks either the exact list of paths and bytes or the Failure
 * it answers. Simple cases are built in memory by stored_archive, which lays out the records
 * through put_u16 and put_u32. The others are made on disk by Python, Info-ZIP or 7z through run
 * and loaded with read_file, and they are skipped where the tool is not installed. One bad entry
 * makes the whole archive fail, so several cases put a good file beside the bad one.
 */
#include "core/zip/zip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/store_support.h"

namespace core::zip {

// Stays in the namespace of Failure, outside zip_test, because GoogleTest finds it by
// argument-dependent lookup. The reason in why is not printed, so tests that care about it compare
// it on its own.
void PrintTo(const Failure& f, std::ostream* out) {
  *out << (f.kind == Failure::Kind::NotAZip ? "notAZip" : "unsupported(" + f.name + ")");
}

namespace zip_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using core::store::TempFolder;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Binary mode keeps every byte as stored. A file that cannot be opened gives empty bytes, which
// entries answers with not_a_zip.
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tool name goes into the shell line unquoted, so it must be a plain word. The shell's exit
// status is 0 when the tool is found.
bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell line and answers what it printed; fails the test when it exits non-zero.
std::string run(const std::string& line) {
  std::string out;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // The loop above reads to the end before closing: closing early could stop a command still
  // writing, and its status would then not be 0.
  EXPECT_EQ(::pclose(pipe), 0) << line;
  return out;
}

// Ends each path with a line break, the last one too, so the result can be compared directly with
// a lister's output.
std::string paths_of(const std::vector<Entry>& list) {
  std::string out;
  for (const Entry& e : list) out += e.path + "\n";
  return out;
}

// Low byte first, as ZIP stores numbers. Bits above the 16th are dropped: 70,000 is 0x11170 and is
// written as 70 11, which reads back as 4,464. The buffer must already reach at + 1.
void put_u16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The low half goes first, so 0x04034B50 becomes the bytes 50 4B 03 04, the "PK" mark of a local
// header.
void put_u32(Bytes& b, size_t at, uint32_t v) {
  put_u16(b, at, v & 0xFFFF);
  put_u16(b, at + 2, v >> 16);
}

// A well-formed archive of stored entries, built here so the cases below need no peer.
Bytes stored_archive(const std::vector<std::pair<std::string, std::string>>& files,
                     std::string_view comment = "") {
  // The directory is gathered apart because it has to follow the data of all files, while its
  // records are made in the same pass.
  Bytes out, directory;
  for (const auto& [name, data] : files) {
    // Taken before the header is appended, since the directory record must point at the start of
    // the local header. After a first file "a.txt" holding "A", the next offset is 30 + 5 + 1 =
    // 36.
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // The vector starts zeroed, and the fields not set below rely on that: method 0 means stored
    // and flags 0 means not encrypted. With no compression, the packed size at 18 and the full
    // size at 22 are the same.
    Bytes local(30);
    put_u32(local, 0, 0x04034B50);
    put_u32(local, 14, crc);
    put_u32(local, 18, static_cast<uint32_t>(data.size()));
    put_u32(local, 22, static_cast<uint32_t>(data.size()));
    put_u16(local, 26, static_cast<uint32_t>(name.size()));
    out.insert(out.end(), local.begin(), local.end());
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    // Repeats the checksum and sizes of the local header. The zeros left in it say there is no
    // extra field and no entry comment, so the next record follows right after the name.
    Bytes central(46);
    put_u32(central, 0, 0x02014B50);
    put_u32(central, 16, crc);
    put_u32(central, 20, static_cast<uint32_t>(data.size()));
    put_u32(central, 24, static_cast<uint32_t>(data.size()));
    put_u16(central, 28, static_cast<uint32_t>(name.size()));
    put_u32(central, 42, offset);
    directory.insert(directory.end(), central.begin(), central.end());
    directory.insert(directory.end(), name.begin(), name.end());
  }
  // Must be read before the directory is appended, as the end record states where the directory
  // begins.
  const uint32_t start = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Bytes end(22);
  put_u32(end, 0, 0x06054B50);
  // The count is stored twice, for this disk and for the whole archive. Both keep just 16 bits,
  // which ArchivesPastTheCountAreUnsupported uses to make an archive with more entries than it
  // states.
  put_u16(end, 8, static_cast<uint32_t>(files.size()));
  put_u16(end, 10, static_cast<uint32_t>(files.size()));
  put_u32(end, 12, static_cast<uint32_t>(directory.size()));
  put_u32(end, 16, start);
  put_u16(end, 20, static_cast<uint32_t>(comment.size()));
  out.insert(out.end(), end.begin(), end.end());
  out.insert(out.end(), comment.begin(), comment.end());
  return out;
}

TEST(ZipRead, ListsRegularFilesAndSkipsTheRest) {
  // The comment moves the end record away from the last 22 bytes, so it has to be searched for.
  const std::string comment(100, 'c');
  const auto list = entries(stored_archive({{"stickers/", ""},
                                            {"stickers/cat.png", "meow"},
                                            {"__MACOSX/stickers/._cat.png", "fork"},
                                            {"stickers/.DS_Store", "meta"},
                                            {".hidden", "h"},
                                            {"dot.in.middle/a..b", "ok"},
                                            {"empty.txt", ""}},
                                           comment));
  ASSERT_TRUE(list.ok());
  // Kept entries stay in archive order. Dots inside a name do not make it hidden or a way out of
  // the folder, and an empty file is still a file, unlike "stickers/", which ends in a slash.
  EXPECT_EQ(*list, (std::vector<Entry>{{"stickers/cat.png", bytes_of("meow")},
                                       {"dot.in.middle/a..b", bytes_of("ok")},
                                       {"empty.txt", {}}}));
}

TEST(ZipRead, FindsTheEndRecordBehindTheLongestComment) {
  // 65,535 is the most a 16-bit comment length can state, which puts the start of the end record
  // 22 + 65,535 = 65,557 bytes before the end of the archive.
  const std::string longest(65535, 'x');
  auto list = entries(stored_archive({{"a.txt", "A"}}, longest));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(paths_of(*list), "a.txt\n");
  // One byte more than any comment can hold hides the end record.
  Bytes too_far = stored_archive({{"a.txt", "A"}}, longest);
  too_far.push_back('x');
  EXPECT_EQ(entries(too_far).error(), Failure::not_a_zip());
}

TEST(ZipRead, ShortAndEmptyInputs) {
  // An end record takes 22 bytes. The first input is one byte too short to hold it, the second is
  // long enough but lacks its mark.
  EXPECT_EQ(entries(Bytes(21, 0)).error(), Failure::not_a_zip());
  EXPECT_EQ(entries(Bytes(22, 0)).error(), Failure::not_a_zip());
  // With no files the archive is a lone end record, which is valid and gives an empty list rather
  // than a failure.
  auto empty = entries(stored_archive({}));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// A backslash separates folders as a slash does: a hidden file behind one is skipped, and ".."
// before one is refused rather than taken for a hidden name.
TEST(ZipRead, BackslashesSeparateFolders) {
  const auto list = entries(stored_archive({{"pack\\.DS_Store", "meta"}, {"pack\\cat.png", "meow"}}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(paths_of(*list), "pack\\cat.png\n");
  // The last two names end in a separator and "..\\.hidden" has a hidden last part, so all three
  // would be skipped if the check for ".." came after the skipping.
  for (const char* name : {"..\\evil.png", "..\\.hidden", "pack\\..\\..\\", "../"}) {
    const auto refused = entries(stored_archive({{"ok.png", "x"}, {name, "x"}}));
    ASSERT_FALSE(refused.ok()) << name;
    EXPECT_EQ(refused.error(), Failure::unsupported(name));
  }
}

// More entries than the end record's 16-bit count can say, and ZIP64 records, are refused rather
// than read in part.
TEST(ZipRead, ArchivesPastTheCountAreUnsupported) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 70000; ++i) files.emplace_back("s" + std::to_string(i) + ".png", "");
  const auto many = entries(stored_archive(files));
  ASSERT_FALSE(many.ok());
  // Entries 0 to 4463 use up the stated count, so the first one left over is the one named.
  EXPECT_EQ(many.error(), Failure::unsupported("s4464.png"));  // 70,000 counts as 4,464
  EXPECT_EQ(many.error().why, Failure::Why::too_many);
  // The largest count the field can hold must still be read in full. ZIP64 uses the same value,
  // 0xFFFF, as a marker, but here no ZIP64 records go with it.
  files.resize(65535);
  const auto most = entries(stored_archive(files));
  ASSERT_TRUE(most.ok());
  EXPECT_EQ(most->size(), 65535u);

  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3 to write a ZIP64 archive";
  TempFolder folder;
  // Python's zipfile turns to ZIP64 by itself past 65,535 entries. The script sits in single
  // quotes for the shell, so its own strings use double quotes.
  run("/usr/bin/python3 -c 'import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
      "  for i in range(70000): z.writestr(\"s%d.png\" % i, b\"\")' " +
      folder.path() + "/many.zip");
  const auto zip64 = entries(read_file(folder.path() + "/many.zip"));
  ASSERT_FALSE(zip64.ok());
  // The name is empty because the refusal concerns the archive as a whole and not one entry.
  EXPECT_EQ(zip64.error(), Failure::unsupported(""));
}

TEST(ZipRead, InvalidUtf8InANameIsReplaced) {
  // E9 followed by a dot is no valid UTF-8, so that one byte becomes U+FFFD, the bytes EF BF BD,
  // and the rest of the name stays.
  auto list = entries(stored_archive({{"caf\xE9.png", "x"}}));
  ASSERT_TRUE(list.ok());
  EXPECT_EQ((*list)[0].path, "caf\xEF\xBF\xBD.png");
}

TEST(ZipRead, EveryTruncationFails) {
  const Bytes whole = stored_archive({{"a/one.txt", "first file"}, {"two.txt", "second"}});
  // Runs from no bytes at all up to one byte short. Even the last cut must fail, since it leaves
  // 21 of the 22 bytes of the end record.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const auto list = entries(std::span(whole).first(cut));
    ASSERT_FALSE(list.ok()) << cut;
    EXPECT_EQ(list.error(), Failure::not_a_zip()) << cut;
  }
}

// Each hostile archive as a person would make it to break an importer, and what it must give.
TEST(ZipRead, HostileArchivesFailCleanly) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "needs /usr/bin/python3 to write the archives";
  TempFolder folder;
  // The script is given the folder and must leave one archive there for each case below, named
  // after its file field. VOVA_SOURCE_DIR has to be a string literal, as it is joined to its
  // neighbours at compile time.
  run("/usr/bin/python3 " VOVA_SOURCE_DIR "/core/tests/zip_hostile.py " + folder.path());
  using Why = Failure::Why;
  const auto refused = [](std::string name, Why why) { return Failure::unsupported(std::move(name), why); };
  // Failures that can be pinned on an entry carry its name as stored, backslashes included; faults
  // in the archive's own structure give not_a_zip. The "nul" name is built with its length, 6 + 1
  // + 4 = 11, because a plain literal would end at the zero byte.
  const struct {
    const char* file;
    Failure failure;
  } cases[] = {
      {"parent", refused("../evil.txt", Why::traversal)},
      {"parent_inside", refused("stickers/../../evil.txt", Why::traversal)},
      {"parent_backslash", refused("stickers\\..\\..\\evil.txt", Why::traversal)},
      {"absolute", refused("/etc/evil", Why::traversal)},
      {"absolute_backslash", refused("\\evil", Why::traversal)},
      {"drive", refused("C:evil.txt", Why::traversal)},
      {"nul", refused(std::string("ok.png\0.txt", 11), Why::traversal)},
      {"encrypted", refused("secret.txt", Why::encrypted)},
      {"crc", refused("bent.txt", Why::damaged)},
      {"crc_deflated", refused("bent.txt", Why::damaged)},
      {"method12", refused("a.txt", Why::method)},
      {"stored_sizes_differ", refused("a.txt", Why::damaged)},
      {"declares_4gib", refused("huge.bin", Why::too_large)},
      {"packed_4gib", Failure::not_a_zip()},
      {"declares_65mib", refused("big.bin", Why::too_large)},
      {"declares_more", refused("short.txt", Why::damaged)},
      {"declares_less", refused("long.txt", Why::damaged)},
      {"total_over", refused("part4.bin", Why::too_large)},
      {"shared_data", Failure::not_a_zip()},
      {"into_directory", Failure::not_a_zip()},
      {"directory_elsewhere", Failure::not_a_zip()},
      {"local_header_missing", Failure::not_a_zip()},
  };
  for (const auto& c : cases) {
    const auto list = entries(read_file(folder.path() + "/" + c.file + ".zip"));
    ASSERT_FALSE(list.ok()) << c.file;
    EXPECT_EQ(list.error(), c.failure) << c.file << " gave " << list.error().name;
    // Compared separately because equality of two failures does not take the reason into account:
    // a wrong why would pass the line above.
    EXPECT_EQ(list.error().why, c.failure.why) << c.file << ": the reason people are told";
  }
}

// Archives as Info-ZIP writes them read as its own lister lists them, less the skipped names, with
// every byte back.
TEST(ZipRead, MatchesInfoZip) {
  if (!have("zip") || !have("unzip")) GTEST_SKIP() << "needs Info-ZIP zip and unzip (scripts/setup)";
  TempFolder folder;
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 2000; ++i) t += "line " + std::to_string(i % 37) + " of a sticker list\n";
    return t;
  }();
  // Bytes that hardly compress, beside a text that repeats every 37 lines and compresses well. At
  // 70,000 bytes the data is also longer than 16 bits can count.
  std::string noise(70000, '\0');
  uint32_t x = 7;
  // A fixed seed gives the same bytes on every run. Unsigned arithmetic wraps at 32 bits, and the
  // top byte is taken because the low bits of such a generator repeat quickly. From 7 the first
  // state is 3,429,651,764, whose top byte is 204.
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::vector<std::pair<std::string, std::string>> files = {
      {"pack/list.txt", text},
      {"pack/art/cat.png", noise},
      {"pack/art/.DS_Store", "meta"},
      {"pack/empty.txt", ""},
      {".hidden", "h"},
      {"__MACOSX/pack/._list.txt", "fork"},
  };
  for (const auto& [name, data] : files) folder.make_file("in/" + name, data);
  // An empty folder makes zip store an entry with a trailing slash, which must not show up in the
  // list.
  folder.make_folder("in/pack/nothing");
  for (const char* level : {"-0", "-9"}) {
    const std::string zip = folder.path() + "/pack" + level + ".zip";
    // Changing folder first makes the stored names begin at "pack/", as they do in files. The -z
    // option reads the archive comment from standard input, hence the echo. Level -0 stores the
    // data and -9 deflates it.
    run("cd " + folder.path() + "/in && echo 'a comment' | zip -q -r -z " + level + " " + zip + " .");
    const auto list = entries(read_file(zip));
    ASSERT_TRUE(list.ok()) << level << " " << list.error().name;
    std::istringstream listed(run("unzip -Z1 " + zip));
    std::string expected;
    for (std::string line; std::getline(listed, line);) {
      // The search starts before the last character so that a closing slash does not count:
      // "pack/nothing/" gives "nothing/" and "pack/art/.DS_Store" gives ".DS_Store". Without a
      // slash, npos + 1 wraps to 0 and the whole line is taken.
      const std::string last = line.substr(line.rfind('/', line.size() - 2) + 1);
      if (line.ends_with('/') || line.starts_with("__MACOSX/") || last.starts_with('.')) continue;
      expected += line + "\n";
    }
    EXPECT_EQ(paths_of(*list), expected) << level;
    // Guards the comparison above, which would also hold if both lists were empty.
    EXPECT_NE(expected.find("pack/art/cat.png"), std::string::npos);
    for (const Entry& e : *list) {
      const auto source =
          std::find_if(files.begin(), files.end(), [&](auto& f) { return f.first == e.path; });
      // Has to stop the test here, because the next line reads through source.
      ASSERT_NE(source, files.end()) << e.path;
      EXPECT_EQ(e.data, bytes_of(source->second)) << e.path;
    }
  }
}

// What Info-ZIP stores that is no regular file's bytes: a symbolic link (zip -y), and a stream from
// standard input, which it writes as ZIP64.
TEST(ZipRead, InfoZipLinksAndStreamsAreUnsupported) {
  if (!have("zip")) GTEST_SKIP() << "needs Info-ZIP zip (scripts/setup)";
  TempFolder folder;
  folder.make_file("in/pack/cat.png", "meow");
  fs::create_symlink("/etc/passwd", folder.path() + "/in/pack/link.png");
  const std::string linked = folder.path() + "/linked.zip";
  // With -y the link is stored as a link; without it zip would follow the link and store the
  // target's bytes under the link's name.
  run("cd " + folder.path() + "/in && zip -q -y -r " + linked + " pack");
  const auto list = entries(read_file(linked));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), Failure::unsupported("pack/link.png"));
  EXPECT_EQ(list.error().why, Failure::Why::link);
  const std::string streamed = folder.path() + "/streamed.zip";
  run("echo sticker | zip -q " + streamed + " -");
  const auto zip64 = entries(read_file(streamed));
  ASSERT_FALSE(zip64.ok());
  EXPECT_EQ(zip64.error(), Failure::unsupported(""));
}

TEST(ZipRead, OtherMethodsOf7zAreUnsupported) {
  if (!have("7z")) GTEST_SKIP() << "needs 7z from p7zip-full (scripts/setup)";
  TempFolder folder;
  // A long run of one letter shrinks well, which gives each method something to compress.
  folder.make_file("in/words.txt", std::string(5000, 'w'));
  for (const char* method : {"BZip2", "LZMA"}) {
    const std::string zip = folder.path() + "/" + method + ".zip";
    // The -mm option picks the method inside a normal ZIP container. 7z's messages are thrown away
    // since just the exit status matters to run.
    run("cd " + folder.path() + "/in && 7z a -bd -tzip -mm=" + method + " " + zip + " words.txt >/dev/null");
    const auto list = entries(read_file(zip));
    ASSERT_FALSE(list.ok()) << method;
    EXPECT_EQ(list.error(), Failure::unsupported("words.txt")) << method;
  }
}

}  // namespace zip_test
}  // namespace core::zip
