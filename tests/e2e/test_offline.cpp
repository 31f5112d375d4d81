// The reference host without any service: demo mode on the plug-in's fake transport, the
// utilities, and the command line itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e_support.h"

using ::testing::HasSubstr;

namespace {

struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string shown;  // expected inside stdout (stderr when the exit code marks a failure)
};

class OfflineTest : public ::testing::Test {
protected:
    run_result hvdl(const std::vector<std::string>& args) {
        return run_hvdl(args,
                        {"HOME=" + work_.path().string(),
                         "XDG_CACHE_HOME=" + (work_.path() / "cache").string()},
                        work_.path());
    }

    void expect_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            run_result r = hvdl(c.args);
            std::string label = c.args.empty() ? "(no arguments)" : c.args.back();
            EXPECT_EQ(r.exit_code, c.exit_code) << label << ": " << r.err;
            EXPECT_THAT(c.exit_code <= 1 ? r.out : r.err, HasSubstr(c.shown)) << label;
        }
    }

    scratch_dir work_;
};

const char* const hex_magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567";

TEST_F(OfflineTest, DemoRunsEveryAccountCommand) {
    expect_cases({
        {{"--demo", "validate"}, 0, "sample@example.org"},
        {{"--demo", "--json", "ls"}, 0, R"({"name":"downloader","path":"downloader")"},
        {{"--demo", "ls", "downloader"}, 0, "Big.Buck.Bunny.2008.1080p.mkv"},
        {{"--demo", "ls", "seedbox"}, 0, "Tears of Steel (2012)"},
        {{"--demo", "ls", "ssb-84"}, 0, "Elephants.Dream.S01E02.mkv"},
        {{"--demo", "--allow-writes", "add", "https://hoster.example/f/Clip.mkv"},
         0,
         "https://dl.example.net/sample/Clip.mkv"},
        {{"--demo", "--allow-writes", "add", std::string(hex_magnet) + "&dn=Show"}, 0, "Show"},
        {{"--demo", "add", "https://hoster.example/f/Clip.mkv"}, 17, "pass --allow-writes"},
    });
}

TEST_F(OfflineTest, DemoPlaysAListedFile) {
    ASSERT_EQ(hvdl({"--demo", "ls", "downloader"}).exit_code, 0);
    run_result r = hvdl({"--demo", "play", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "https://dl.example.net/sample/Big.Buck.Bunny.2008.1080p.mkv\n");
}

TEST_F(OfflineTest, UtilitiesAnswerThroughTheExitCode) {
    expect_cases({
        {{"info"}, 0, "Capabilities  47 (0x2f)"},
        {{"episode", "Show.S01E02.mkv"},
         0,
         "SEASON  EPISODE  NAME\n1       2        Show.S01E02.mkv\n"},
        {{"episode", "Show.S01E02.mkv", "Movie.Title.2019.1080p.mkv"}, 1, "-       -        Movie"},
        {{"is-torrent", fixture_file("sample.torrent").string()}, 0, "yes"},
        {{"is-torrent", fixture_file("page.html").string()}, 1, "no"},
        {{"is-magnet", hex_magnet}, 0, "yes"},
        {{"is-magnet", "magnet:?xt=urn:sha1:0123456789abcdef0123456789abcdef01234567"}, 1, "no"},
        {{"redact", "https://user:pw@debrid-link.com/api/v2/x?apikey=SECRET&page=1"},
         0,
         "https://debrid-link.com/api/v2/x?apikey=***&page=1\n"},
    });
}

TEST_F(OfflineTest, CommandLineMistakesExitWithUsage) {
    expect_cases({
        {{}, 2, "no command given"},
        {{"--help"}, 0, "usage: hvdl"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{"--frobnicate", "info"}, 2, "unknown option --frobnicate"},
        {{"--timeout", "soon", "validate"}, 2, "--timeout wants a number of seconds"},
        {{"--demo", "play"}, 2, "usage: hvdl play"},
        {{"is-torrent", (work_.path() / "absent.torrent").string()}, 3, "cannot read"},
        {{"--plugin", (work_.path() / "absent.so").string(), "info"}, 3, "cannot load the plug-in"},
    });
}

}  // namespace
