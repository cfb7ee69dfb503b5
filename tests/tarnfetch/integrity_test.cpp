// tarnfetch never destroys or fakes a file: a different file under the name
// is kept, empty or mismatching answers are errors, a ".part" is continued
// only while the server still sends the same file, slow pages end, and the
// printed lines show real paths and no passwords.
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "app/MediaSearch.h"
#include "core/FetchError.h"
#include "http/Probe.h"
#include "support/TarnfetchTest.h"

namespace tarnfetch_test {
namespace {

const std::string kClip = RandomBytes(64 << 10, 3);
const std::string kOther = RandomBytes(64 << 10, 4);   // same length, other bytes
const std::string kLonger = RandomBytes(96 << 10, 5);  // another length
const std::string kNothing;

class TarnfetchIntegrity : public TarnfetchTest {
 protected:
  void SetUp() override {
    auto& routes = Routes();
    routes.Get(R"(/episode(\d).html)", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content("<title>Episode</title><video src=\"" +
                          std::string(req.matches[1] == "1" ? "/clip.mp4" : "/longer.mp4") +
                          "\"></video>",
                      "text/html");
    });
    // Answers that must not become a finished file.
    routes.Get("/empty-chunked.mp4", [](const httplib::Request&, httplib::Response& res) {
      ServeChunked(res, kNothing, "video/mp4");
    });
    // The first request (the look at the address) gets the video; the
    // download's own request something else.
    routes.Get(R"(/second-(\w+).mp4)", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string kind = req.matches[1];
      if (Count(req.path) == 1) return res.set_content(kClip, "video/mp4");
      if (kind == "html") return res.set_content("<h1>Slow down</h1>", "text/html");
      if (kind == "shorter") return res.set_content(kClip.substr(0, 1000), "video/mp4");
      static const std::string half = kClip.substr(0, kClip.size() / 2);
      ServeChunked(res, half, "video/mp4");  // "short"
    });
    // A file that changes between runs: `current_` under the ETag `etag_`
    // (none when empty), cut half-way, retries included, while cut_ is set.
    routes.Get("/changing.mp4", [this](const httplib::Request&, httplib::Response& res) {
      if (!etag_.empty()) res.set_header("ETag", etag_);
      if (cut_) return ServeHalfThenCut(res, *current_);
      res.set_content(*current_, "video/mp4");
    });
    // A page trickling a few bytes a second, fast enough for the stall rule.
    routes.Get("/trickle.html", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/html", [this](std::size_t, httplib::DataSink& sink) {
        for (int i = 0; i < 3 && !stopping_; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return !stopping_ && sink.write("<p>", 3);
      });
    });
    Serve("/clip.mp4", kClip);
    Serve("/longer.mp4", kLonger);
    Serve("/empty-length.mp4", "");
  }
  void TearDown() override {
    stopping_ = true;
    TarnfetchTest::TearDown();
  }

  // The Range and If-Range of each ranged request for /changing.mp4.
  std::vector<std::string> Continued() {
    std::vector<std::string> seen;
    for (const SeenRequest& request : Seen()) {
      if (request.path == "/changing.mp4" && !request.Header("Range").empty())
        seen.push_back(request.Header("Range") + " if " + request.Header("If-Range"));
    }
    return seen;
  }

  std::atomic<bool> cut_{true};
  std::atomic<bool> stopping_{false};
  const std::string* current_ = &kClip;
  std::string etag_;
};

TEST_F(TarnfetchIntegrity, ADifferentFileUnderTheNameIsKeptAndTheVideoTakesTheNextFreeName) {
  fs::create_directories(out());
  const std::string users = RandomBytes(3150, 9);
  WriteFile(out() / "clip.mp4", users);
  WriteFile(out() / "Episode.mp4", "");  // empty: never the complete video

  const RunResult first = Fetch("/clip.mp4");
  ASSERT_EQ(first.exitCode, 0) << first.Text();
  EXPECT_EQ(TagValue(first, Marker::FileName), (out() / "clip (2).mp4").string());
  EXPECT_TRUE(ReadFile(out() / "clip (2).mp4") == kClip);
  EXPECT_TRUE(ReadFile(out() / "clip.mp4") == users) << "the user's file is untouched";

  // Run again: the video is found under its number, nothing is fetched.
  const RunResult again = Fetch("/clip.mp4");
  ASSERT_EQ(again.exitCode, 0) << again.Text();
  EXPECT_EQ(TagValue(again, Marker::Skip), (out() / "clip (2).mp4").string());

  // Two pages with one title keep both videos.
  for (const char* page : {"/episode1.html", "/episode2.html"}) {
    const RunResult run = Fetch(page);
    ASSERT_EQ(run.exitCode, 0) << run.Text();
    EXPECT_TRUE(fs::exists(TagValue(run, Marker::FileName))) << run.Text();
  }
  EXPECT_EQ(ReadFile(out() / "Episode.mp4"), "");
  EXPECT_TRUE(ReadFile(out() / "Episode (2).mp4") == kClip);
  EXPECT_TRUE(ReadFile(out() / "Episode (3).mp4") == kLonger);
  EXPECT_EQ(FilesBelow(out()).size(), 5u);
}

TEST_F(TarnfetchIntegrity, EmptyOrMismatchingAnswersAreErrorsNeverFinishedFiles) {
  struct Case {
    const char* path;
    const char* words;
    std::size_t partBytes;  // what stays in the ".part" for a later run
  };
  for (const Case& c : {Case{"/empty-length.mp4", "The server sent an empty file", 0},
                        Case{"/empty-chunked.mp4", "The server sent an empty file", 0},
                        Case{"/second-html.mp4", "(text/html) instead of the video", 0},
                        Case{"/second-shorter.mp4", "then 1000 bytes", 0},
                        Case{"/second-short.mp4", "stopped early", kClip.size() / 2}}) {
    SCOPED_TRACE(c.path);
    const RunResult run = Fetch(c.path);
    ExpectFailure(run, out(), c.words);
    EXPECT_TRUE(run.Starting("<skip>").empty());
    const fs::path part = out() / (std::string(c.path).substr(1) + ".part");
    EXPECT_EQ(fs::exists(part) ? fs::file_size(part) : 0, c.partBytes);
  }

  // An empty file under the name is never taken for the complete video.
  const fs::path folder = temp() / "with-empty";
  fs::create_directories(folder);
  WriteFile(folder / "empty-length.mp4", "");
  const RunResult run = FetchInto(folder, "/empty-length.mp4");
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(run.Starting("<skip>").empty()) << run.Text();
  EXPECT_EQ(run.Starting("ERROR: ").size(), 1u) << run.Text();
}

TEST_F(TarnfetchIntegrity, APartFileIsContinuedOnlyWhileTheServerSendsTheSameFile) {
  const fs::path part = out() / "changing.mp4.part";
  const auto cutRun = [&](const std::string* body, const std::string& etag) {
    current_ = body;
    etag_ = etag;
    cut_ = true;
    ExpectFailure(Fetch("/changing.mp4"), out());
    ASSERT_EQ(fs::file_size(part), body->size() / 2);
    cut_ = false;
    ForgetRequests();  // the run's own retries
  };
  const std::string half = std::to_string(kClip.size() / 2);

  // Same ETag: continued with If-Range.
  cutRun(&kClip, "\"a\"");
  ASSERT_EQ(Fetch("/changing.mp4").exitCode, 0);
  EXPECT_TRUE(ReadFile(out() / "changing.mp4") == kClip);
  EXPECT_EQ(Continued(),
            (std::vector<std::string>{"bytes=0-" + std::to_string(kClip.size() / 2 - 1) + " if ",
                                      "bytes=" + half + "- if \"a\""}));
  fs::remove(out() / "changing.mp4");

  // Another file of the same length under another ETag: never glued to the
  // old half.
  ForgetRequests();
  cutRun(&kClip, "\"a\"");
  current_ = &kOther;
  etag_ = "\"b\"";
  ASSERT_EQ(Fetch("/changing.mp4").exitCode, 0);
  EXPECT_TRUE(ReadFile(out() / "changing.mp4") == kOther);
  EXPECT_EQ(Continued(), std::vector<std::string>{}) << "the first look showed the new ETag";
  fs::remove(out() / "changing.mp4");

  // No validators at all and another length: started again.
  cutRun(&kClip, "");
  current_ = &kLonger;
  ASSERT_EQ(Fetch("/changing.mp4").exitCode, 0);
  EXPECT_TRUE(ReadFile(out() / "changing.mp4") == kLonger);
  fs::remove(out() / "changing.mp4");

  // A ".part" that is not ours (no control file) is never continued.
  ForgetRequests();
  WriteFile(part, kOther.substr(0, 1000));
  const RunResult fresh = Fetch("/changing.mp4");
  ASSERT_EQ(fresh.exitCode, 0) << fresh.Text();
  EXPECT_TRUE(ReadFile(out() / "changing.mp4") == kLonger);
  EXPECT_EQ(Continued(), std::vector<std::string>{});
  EXPECT_EQ(FilesBelow(out()), std::vector<std::string>{"changing.mp4"}) << "no control file left";
}

TEST_F(TarnfetchIntegrity, TheRefererIsABrowsersAndNeverHoldsAPassword) {
  Routes().Get("/jump.mp4", [this](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(Url("/clip.mp4").replace(7, 9, "localhost"));  // another origin
  });
  Routes().Get(R"(/page-(\w+).html)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("<video src=\"/" + std::string(req.matches[1]) + ".mp4\"></video>",
                    "text/html");
  });
  const std::string origin = Url("/");
  const std::string withSecret = "http://ann:hunter2@" + origin.substr(7);
  for (const char* page : {"page-clip.html?q=1#top", "page-jump.html"}) {
    const RunResult run =
        RunTarnfetch({withSecret + page, "-p", (temp() / page / "x.mp4").string()});
    ASSERT_EQ(run.exitCode, 0) << run.Text();
  }
  // The look and the download of each: the full page to its own origin,
  // only the origin to another.
  EXPECT_EQ(Count("/clip.mp4"), 4);
  EXPECT_EQ(SentValues("Referer", "/clip.mp4"),
            (std::vector<std::string>{origin + "page-clip.html?q=1", origin + "page-clip.html?q=1",
                                      origin, origin}));
}

// A port that takes connections and never answers.
class DeadServer {
 public:
  DeadServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    listen(fd_, 64);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~DeadServer() { close(fd_); }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // How many connections were made to it so far.
  int Connections() const {
    int count = 0;
    while (true) {
      const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return count;
      close(connection);
      ++count;
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST_F(TarnfetchIntegrity, SlowPagesAndDeadCandidatesEndByOneDeadline) {
  using Clock = std::chrono::steady_clock;
  try {
    tarnfetch::Probe(Url("/trickle.html"), Clock::now() + std::chrono::seconds(2), {});
    ADD_FAILURE() << "a trickling page was read to its end";
  } catch (const tarnfetch::FetchError& failure) {
    EXPECT_NE(std::string(failure.what()).find("took too long"), std::string::npos)
        << failure.what();
  }

  DeadServer dead;
  tarnfetch::ProbeResult page;
  page.url = Url("/page.html");
  for (int i = 0; i < 6; ++i)
    page.body += "<source src=\"" + dead.Url("/" + std::to_string(i)) + ".mp4\">";
  try {
    tarnfetch::MediaFromPage(page, Clock::now() + std::chrono::seconds(2), {});
    ADD_FAILURE() << "dead candidates gave media";
  } catch (const tarnfetch::FetchError& failure) {
    EXPECT_NE(std::string(failure.what()).find("took too long"), std::string::npos)
        << failure.what();
  }
  EXPECT_EQ(dead.Connections(), 1) << "the first candidate used up the page's time";
}

TEST_F(TarnfetchIntegrity, PrintedLinesShowRealPathsAndNoSecrets) {
  struct Row {
    std::string url;
    std::string folder;  // below the temporary folder
    const char* shown;   // in some line
    const char* hidden;  // in no line
    bool succeeds;
    bool asks = true;  // reaches the server
  };
  const std::string port = Url("").substr(std::string("http://127.0.0.1:").size());
  const std::string secret = "http://ann:hunter2@127.0.0.1:" + port;
  const std::vector<Row> rows{
      {secret + "/clip.mp4", "a", "<title>clip</title>", "hunter2", true},
      {secret + "/missing.mp4", "b", "http://***@127.0.0.1", "hunter2", false},
      {"http://ann:hunter2@[::1", "c", "***@", "hunter2", false, false},
      {Url("/clip.mp4"), "d</filename>", "cannot show", "<filename>", false, false},
      {Url("/clip.mp4"), "e<skip>x", "cannot show", "<filename>", false, false},
      {Url("/clip.mp4"), "f\nline", "cannot show", "<filename>", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url + " into " + row.folder);
    const std::size_t before = Requested().size();
    const fs::path folder = temp() / row.folder;
    const RunResult run = RunTarnfetch({row.url, "-p", (folder / "%(title)s.%(ext)s").string()});
    EXPECT_NE(run.Text().find(row.shown), std::string::npos) << run.Text();
    EXPECT_EQ(run.Text().find(row.hidden), std::string::npos) << run.Text();
    if (row.succeeds) {
      ASSERT_EQ(run.exitCode, 0) << run.Text();
      EXPECT_TRUE(ReadFile(TagValue(run, Marker::FileName)) == kClip) << "the printed path is real";
    } else {
      ExpectFailure(run, folder);
      EXPECT_FALSE(fs::exists(folder)) << "refused before anything was made";
    }
    EXPECT_EQ(Requested().size() > before, row.asks);
  }
}

}  // namespace
}  // namespace tarnfetch_test
