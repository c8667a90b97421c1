// Four hosts at once in one TMPDIR, each on its own page at its own size: every one renders
// its own page (its colour, its size, its console line), none sweeps or shares another's
// profile directory, and after they end nothing of any of them is left.
#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "fault_support.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;

struct Page {
  const char* id;
  const char* colour;  // RRGGBB
  int width;
  int height;
  std::array<int, 4> bgra;
};

const Page kPages[] = {
    {"red", "ff0000", 320, 240, {0, 0, 255, 255}},
    {"green", "00ff00", 480, 270, {0, 255, 0, 255}},
    {"blue", "0000ff", 200, 300, {255, 0, 0, 255}},
    {"yellow", "ffff00", 640, 360, {0, 255, 255, 255}},
};

std::string size_text(const Page& p) {
  return std::to_string(p.width) + "x" + std::to_string(p.height);
}

// Whether the newest frame has the page's size and colour in the middle.
bool shows(HostProcess& host, const Page& page) {
  RecordReader reader;
  reader.feed(host.out());
  const std::vector<Frame> frames = reader.take();
  if (frames.empty()) return false;
  const Frame& f = frames.back();
  if (f.width != page.width || f.height != page.height) return false;
  const auto got = f.at(page.width / 2, page.height / 2);
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::abs(got[i] - page.bgra[i]) > 2) return false;
  }
  return true;
}

std::vector<std::string> profile_entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    if (std::string(e->d_name).rfind("qv-html-", 0) == 0) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

TEST(SideBySide, FourHostsRenderTheirOwnPagesAndLeaveNothingBehind) {
  TempDir tmp;
  std::vector<std::unique_ptr<HostProcess>> hosts;
  for (const Page& p : kPages) {
    hosts.push_back(std::make_unique<HostProcess>(
        chromium_host(page_url("colour.html", std::string("?colour=") + p.colour + "&id=" + p.id),
                      size_text(p), 25, tmp.path())));
  }
  std::vector<std::string> profiles;
  for (auto& host : hosts) profiles.push_back(profile_of(tmp.path(), host->pid()));

  for (size_t i = 0; i < hosts.size(); ++i) {
    const Page& p = kPages[i];
    // The page reports the viewport it was given, so a page shown at another host's size
    // shows here.
    ASSERT_TRUE(
        hosts[i]->wait_for_err(std::string("qv-msg page ") + p.id + " " + size_text(p), 90s))
        << p.id << ": " << hosts[i]->err();
    EXPECT_TRUE(eventually([&] { return shows(*hosts[i], p); }, 20s)) << p.id;
  }

  // All four at once: each profile directory exists, and each host's browser processes are
  // its own descendants and name no other host's directory.
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_TRUE(hosts[i]->running()) << kPages[i].id;
    EXPECT_TRUE(path_exists(profiles[i])) << kPages[i].id;
    const std::vector<pid_t> browser = processes_naming(profiles[i]);
    EXPECT_FALSE(browser.empty()) << kPages[i].id;
    const std::vector<pid_t> below = descendants_of(hosts[i]->pid());
    for (pid_t pid : browser) {
      EXPECT_NE(std::find(below.begin(), below.end(), pid), below.end())
          << "process " << pid << " names the profile of " << kPages[i].id
          << " but is not of its host";
    }
  }
  EXPECT_EQ(profile_entries(tmp.path()).size(), hosts.size());
  std::vector<pid_t> browsers;
  for (auto& host : hosts) {
    for (pid_t pid : browser_processes(host->pid())) browsers.push_back(pid);
  }

  for (auto& host : hosts) host->close_stdin();
  for (size_t i = 0; i < hosts.size(); ++i) {
    const auto status = hosts[i]->wait(60s);
    ASSERT_TRUE(status.has_value()) << kPages[i].id << " did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << kPages[i].id;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << kPages[i].id;
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    EXPECT_TRUE(processes_naming(profiles[i]).empty()) << kPages[i].id;
  }
  EXPECT_TRUE(still_running(browsers).empty());
  EXPECT_TRUE(profile_entries(tmp.path()).empty());
}

}  // namespace
}  // namespace qv::testing
