// The main of every layer's test program. Each layer links its tests into one program, because
// sanitised links and the repeated GoogleTest code dominated the build; ctest still keeps one entry
// per test file by running the program with --vova_file=<file name>, which selects the tests
// defined in that file. --vova_all_in=<file>,<file>... checks instead that every test is defined in
// one of the files named, so none is left out of the per-file entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string_view base_name(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A filter naming every test defined in `file`, or an empty string when there is none.
std::string tests_of_file(std::string_view file) {
  std::string filter;
  const auto& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const auto& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const auto& test = *suite.GetTestInfo(t);
      if (base_name(test.file()) != file) continue;
      if (!filter.empty()) filter += ':';
      filter += suite.name();
      filter += '.';
      filter += test.name();
    }
  }
  return filter;
}

// Prints each test defined outside `files` (a comma-separated list of file names); true if none is.
bool all_tests_in(std::string_view files) {
  const std::string listed = "," + std::string(files) + ",";
  bool all = true;
  const auto& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const auto& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const auto& test = *suite.GetTestInfo(t);
      if (listed.find("," + std::string(base_name(test.file())) + ",") != std::string::npos) continue;
      std::fprintf(stderr, "%s.%s is defined in %s, which no test entry runs\n", suite.name(), test.name(),
                   test.file());
      all = false;
    }
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string_view file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    constexpr std::string_view kFile = "--vova_file=";
    constexpr std::string_view kAllIn = "--vova_all_in=";
    if (arg.substr(0, kFile.size()) == kFile) {
      file = arg.substr(kFile.size());
    } else if (arg.substr(0, kAllIn.size()) == kAllIn) {
      return all_tests_in(arg.substr(kAllIn.size())) ? 0 : 1;
    } else {
      std::fprintf(stderr, "unknown argument: %s\n", argv[i]);
      return 2;
    }
  }
  // An explicit --gtest_filter wins: it names the tests already, and a death test run in a new
  // process gets one along with our own arguments.
  if (!file.empty() && GTEST_FLAG_GET(filter) == "*") {
    const std::string filter = tests_of_file(file);
    if (filter.empty()) {
      std::fprintf(stderr, "no tests are defined in %.*s\n", static_cast<int>(file.size()), file.data());
      return 1;
    }
    GTEST_FLAG_SET(filter, filter);
  }
  return RUN_ALL_TESTS();
}
