// Loading libcurl at run time: the table is complete or the failure names
// the library, and runs that never use the network never load it.
#include "tavrell/apiclient/libcurl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/child.hpp"
#include "testing/paths.hpp"

namespace {

struct LoadCase {
  std::string name;
  std::string soname;
  std::string wantError;  // empty: loads, with every function
};

class LoadLibCurlFromTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadLibCurlFromTest, LoadsEveryFunctionOrNamesWhatFailed) {
  const LoadCase& c = GetParam();
  support::Result<apiclient::LibCurl> lib = apiclient::LoadLibCurlFrom(c.soname);
  if (!c.wantError.empty()) {
    ASSERT_FALSE(lib.ok());
    EXPECT_NE(lib.error().message().find(c.wantError), std::string::npos) << lib.error().message();
    return;
  }
  ASSERT_TRUE(lib.ok()) << lib.error().message();
  const apiclient::LibCurl& l = lib.value();
  for (const void* f : {reinterpret_cast<const void*>(l.global_init), reinterpret_cast<const void*>(l.version_info),
                        reinterpret_cast<const void*>(l.easy_init), reinterpret_cast<const void*>(l.easy_cleanup),
                        reinterpret_cast<const void*>(l.easy_reset), reinterpret_cast<const void*>(l.easy_setopt),
                        reinterpret_cast<const void*>(l.easy_getinfo), reinterpret_cast<const void*>(l.easy_perform),
                        reinterpret_cast<const void*>(l.easy_strerror), reinterpret_cast<const void*>(l.slist_append),
                        reinterpret_cast<const void*>(l.slist_free_all)}) {
    EXPECT_NE(f, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadLibCurlFromTest,
    ::testing::Values(LoadCase{"SystemLibcurl", "libcurl.so.4", ""},
                      LoadCase{"MissingLibrary", "libtavrell-absent.so.9", "cannot load libtavrell-absent.so.9: "},
                      LoadCase{"LibraryWithoutCurl", "libz.so.1",
                               "libz.so.1 lacks curl_global_init, which every libcurl has: it is not libcurl"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(LoadLibCurlTest, LoadsOnceAndWorks) {
  support::Result<const apiclient::LibCurl*> first = apiclient::LoadLibCurl();
  ASSERT_TRUE(first.ok()) << first.error().message();
  support::Result<const apiclient::LibCurl*> second = apiclient::LoadLibCurl();
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(first.value(), second.value());

  const apiclient::LibCurl& curl = *first.value();
  EXPECT_GE(curl.version_info(CURLVERSION_NOW)->version_num, 0x073d01u);  // 7.61.1, the oldest supported
  CURL* handle = curl.easy_init();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(curl.easy_setopt(handle, CURLOPT_URL, "https://127.0.0.1:1/"), CURLE_OK);
  curl.easy_cleanup(handle);
}

// The dynamic loader reports each library it loads under LD_DEBUG=libs;
// runs that end before any request must not load libcurl, whose loading
// costs more than all the rest of such a run.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
};

class NoNetworkRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(NoNetworkRunTest, DoesNotLoadLibcurl) {
  std::vector<std::string> argv{testing_support::BinaryPath()};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  testing_support::ChildResult r = testing_support::RunChild(
      argv, {"LD_DEBUG=libs", "TVR_API_KEY", "TVR_API_KEY_FILE"}, "", std::chrono::seconds(30));
  ASSERT_FALSE(r.timedOut);
  // The loader's trace shows the C library: proof that the trace works.
  EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("libcurl"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, NoNetworkRunTest,
    ::testing::Values(RunCase{"Version", {"--version"}}, RunCase{"Help", {"--help"}},
                      RunCase{"CommandHelp", {"connect-server", "--help"}},
                      RunCase{"UnknownOption", {"--no-such-option"}},
                      RunCase{"MissingKeyFile", {"connect-server", "--api-key-file", "/nonexistent/tavrell.key"}}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
