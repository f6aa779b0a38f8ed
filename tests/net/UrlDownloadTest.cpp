#include "net/UrlDownload.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv::net {
namespace {

using nuv::test::HttpTestServer;
using nuv::test::TempDir;

size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(UrlDownloadTest, FollowsRedirectsToTheFile) {
  HttpTestServer server;
  server.Redirect("/old.zip", "/new.zip", 301);
  server.Serve("/new.zip", "conteúdo");
  TempDir dir;
  EXPECT_TRUE(UrlDownloadToFile(server.url("/old.zip"), dir.file("m.zip")));
  EXPECT_EQ(nuv::test::ReadFile(dir.file("m.zip")), "conteúdo");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(UrlDownloadTest, FailuresLeaveNothingBehind) {
  HttpTestServer server;
  server.ServeDropped("/half", std::string(100000, 'x'), 50000);
  TempDir dir;
  for (const std::string& url : {server.url("/missing"), server.url("/half"), std::string("http://127.0.0.1:1/x"),
                                std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(UrlDownloadToFile(url, dir.file("m.zip")));
    EXPECT_EQ(EntriesIn(dir.path()), 0u);
  }
  EXPECT_FALSE(UrlDownloadToFile(server.url("/missing"), dir.file("no/such/folder/m.zip")));
}

}  // namespace
}  // namespace nuv::net
