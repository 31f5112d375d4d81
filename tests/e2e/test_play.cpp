// play, url and --episode: the URL a listed file resolves to, the checks it passes before a
// player sees it, the player's command line, and a real player (Debian's mpv) fetching a real
// clip from the loopback service over TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const std::string recorder = HVDL_E2E_DIR "/record_player.sh";

// `name` in a folder of the test's PATH, or "".
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "";
    for (size_t i = 0; i <= dirs.size();) {
        size_t end = dirs.find(':', i);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(i, end - i) + "/" + name;
        if (end > i && access(candidate.c_str(), X_OK) == 0) return candidate;
        i = end + 1;
    }
    return "";
}

class PlayTest : public service_test {
protected:
    // The URL the mock lists for the series' episodes that it serves itself.
    static std::string media_url(const std::string& name) {
        return "https://127.0.0.1:" + std::to_string(s_mock->port()) + "/e2e/media/" + name;
    }

    // hvdl as the mock's normal account; the recording player writes to `record_`.
    run_result hvdl(std::vector<std::string> args, std::vector<std::string> env = {},
                    const run_how& how = {}) {
        std::vector<std::string> all = as_account();
        all.insert(all.end(), args.begin(), args.end());
        return run(all, env, how);
    }

    // hvdl as given, with its own cache and the recording player's file.
    run_result run(const std::vector<std::string>& args, std::vector<std::string> env = {},
                   const run_how& how = {}) {
        fs::remove(record_);
        env.push_back("HVDL_RECORD=" + record_.string());
        return run_hvdl(args, home_env(env), work_.path(), how);
    }

    bool player_ran() const { return fs::exists(record_); }
    std::string recorded() const { return read_file(record_); }

    fs::path record_ = work_.path() / "player.record";
};

// The player's words are split at blanks and never read by a shell; the URL comes last, and
// the player shares hvdl's standard input and output and decides its exit status.
TEST_F(PlayTest, StartsThePlayerWithTheUrlLast) {
    ASSERT_EQ(hvdl({"ls", "ssb-203"}).exit_code, 0);
    run_how typed;
    typed.stdin_text = "typed at the player\n";
    run_result r = hvdl({"--player", recorder + " --fs  'two words'\t$HOME;x", "play", "1"},
                        {"HVDL_RECORD_EXIT=7"}, typed);
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_EQ(recorded(),
              "record_player.sh\n--fs\n'two\nwords'\n$HOME;x\n" + media_url("clip.mkv") + "\n");
    EXPECT_EQ(read_file(work_.path() / "player.record.stdin"), "typed at the player");
    EXPECT_EQ(r.out, "player ran\n");

    // With --json, standard output holds hvdl's report alone; the player's goes to stderr.
    run_result json = hvdl({"--json", "--player", recorder, "play", "1"});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out, R"({"url":")" + media_url("clip.mkv") + R"(","player":")" + recorder +
                            R"(","exit":0})"
                            "\n");
    EXPECT_THAT(json.err, HasSubstr("player ran"));
}

// --player, else HVDL_PLAYER, else mpv, else vlc, from absolute folders of PATH only.
TEST_F(PlayTest, ChoosesThePlayerInOrder) {
    fs::path both = work_.path() / "both", only_vlc = work_.path() / "only-vlc",
             none = work_.path() / "none", relative = work_.path() / "bin";
    for (const fs::path& d : {both, only_vlc, none, relative}) fs::create_directories(d);
    fs::create_symlink(recorder, both / "mpv");
    fs::create_symlink(recorder, both / "vlc");
    fs::create_symlink(recorder, only_vlc / "vlc");
    fs::create_symlink(recorder, relative / "mpv");
    struct Case {
        std::vector<std::string> options;
        std::string hvdl_player;  // HVDL_PLAYER, when not empty
        std::string path;         // hvdl's PATH
        int exit_code;
        std::string started;  // the player's name, or the message when none starts
    };
    const std::vector<Case> cases = {
        {{"--player", recorder}, "vlc", both.string(), 0, "record_player.sh"},
        {{}, "vlc --one", both.string(), 0, "vlc"},
        {{}, "", both.string(), 0, "mpv"},
        {{}, "", only_vlc.string(), 0, "vlc"},
        {{}, " \t", only_vlc.string(), 0, "vlc"},
        {{},
         "",
         "bin:" + none.string(),
         2,
         "no media player found (neither mpv nor vlc is on PATH); name one with --player CMD or "
         "the environment variable HVDL_PLAYER, or print the URL with hvdl url"},
        {{"--player", "mpv"},
         "",
         none.string(),
         3,
         "cannot start the player: mpv is not a program on PATH"},
        {{"--player", (none / "absent").string()},
         "",
         both.string(),
         3,
         "cannot start the player " + (none / "absent").string() + ": No such file"},
        {{"--player", " "}, "", both.string(), 2, "--player wants a command"},
    };
    ASSERT_EQ(run({"--demo", "ls", "ssb-84"}).exit_code, 0);
    for (const Case& c : cases) {
        std::vector<std::string> args = c.options, env;
        args.insert(args.end(), {"--demo", "play", "1"});
        if (!c.hvdl_player.empty()) env.push_back("HVDL_PLAYER=" + c.hvdl_player);
        run_how how;
        how.shell = "cd \"$HOME\" && PATH='" + c.path + "' exec \"$@\"";
        run_result r = run(args, env, how);
        std::string label = c.hvdl_player + " " + c.path;
        EXPECT_EQ(r.exit_code, c.exit_code) << label << ": " << r.err;
        if (c.exit_code == 0)
            EXPECT_EQ(recorded().substr(0, recorded().find('\n')), c.started) << label;
        else
            EXPECT_THAT(r.err, HasSubstr(c.started)) << label;
        EXPECT_EQ(player_ran(), c.exit_code == 0) << label;
    }
}

// A link is the service's text. Only an http or https URL with a host reaches a player or the
// output; nothing else starts anything, so no link can become a local file, a script or an
// option of the player.
TEST_F(PlayTest, HandsOnOnlyHttpAndHttpsUrlsWithAHost) {
    struct Case {
        std::string locator;  // as it stands in the entry's JSON
        bool handed_on;
    };
    const Case cases[] = {
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://files.example/a.mkv", false},
        {"--script=/tmp/evil.lua", false},
        {"-https://x.example/a.mkv", false},
        {"example.net/a.mkv", false},
        {"https:example.net/a.mkv", false},
        {"https://", false},
        {"https:///a.mkv", false},
        {"http://user@/a.mkv", false},
        {"https://:443/a.mkv", false},
        {"https://x.example/a b.mkv", false},
        {"https://x.example/\\u001b[2J.mkv", false},
        {"https://x.example/a.mkv", true},
        {"HTTP://X.Example:8080/a.mkv?t=1#s", true},
        {"https://user:pw@x.example/a.mkv", true},
        {"https://[::1]:8443/a.mkv", true},
    };
    for (const Case& c : cases) {
        std::string entry = R"({"name":"x","locator":")" + c.locator + R"("})";
        run_result played = run({"--demo", "--player", recorder, "play", entry});
        EXPECT_EQ(played.exit_code, c.handed_on ? 0 : 4) << c.locator << ": " << played.err;
        EXPECT_EQ(player_ran(), c.handed_on) << c.locator;
        run_result printed = run({"--demo", "url", entry});
        EXPECT_EQ(printed.exit_code, c.handed_on ? 0 : 4) << c.locator << ": " << printed.err;
        if (c.handed_on) {
            EXPECT_EQ(printed.out, c.locator + "\n");
        } else {
            EXPECT_EQ(printed.out, "") << c.locator;
            EXPECT_THAT(played.err, HasSubstr("hvdl hands on only http and https links with a "
                                              "host"))
                << c.locator;
            EXPECT_THAT(played.err, ::testing::Not(HasSubstr("\x1b"))) << c.locator;
        }
    }
    // A folder is no file to play, whether named by number or given as JSON.
    ASSERT_EQ(run({"--demo", "ls", "seedbox"}).exit_code, 0);
    for (const std::string& folder :
         {std::string("2"), std::string(R"({"folder":true,"path":"ssb-84"})")}) {
        run_result r = run({"--demo", "--player", recorder, "play", folder});
        EXPECT_EQ(r.exit_code, 2) << folder;
        EXPECT_THAT(r.err, HasSubstr("is a folder; open it with: hvdl ls ")) << folder;
        EXPECT_FALSE(player_ran()) << folder;
    }
}

// A torrent's files show and carry their season and episode; --episode takes the one file of a
// folder that is that episode, and names the candidates when there is none or several.
TEST_F(PlayTest, TakesOneEpisodeOfAFolder) {
    run_result table = hvdl({"ls", "ssb-203"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("\n3\tSample.Show.S01E02.en.srt\tfile\t1024\tS01E02\n"));
    EXPECT_THAT(table.out, HasSubstr("\n4\tSample.Show.Extras.mkv\tfile\t1024\t-\n"));
    // Beside each item as the plug-in wrote it, never inside.
    run_result json = hvdl({"--json", "ls", "ssb-203"});
    EXPECT_THAT(json.out, HasSubstr(R"({"number":1,"id":"sb-203-0","season":1,"episode":1,)"
                                    R"("entry":{"name":"Sample.Show.S01E01.mkv",)"));
    EXPECT_THAT(json.out, HasSubstr(R"({"number":4,"id":"sb-203-3","entry":{)"));
    EXPECT_THAT(json.out, HasSubstr(R"(clip.mkv","id":"sb-203-0"}},)"));

    ASSERT_EQ(hvdl({"ls", "seedbox"}).exit_code, 0);
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string out, err;
    };
    const std::vector<Case> cases = {
        {{"url", "3", "--episode", "S01E01"}, 0, media_url("clip.mkv") + "\n", ""},
        {{"url", "ssb-203", "--episode", "s1e1"}, 0, media_url("clip.mkv") + "\n", ""},
        // The folder's entry as ls --json shows it, as the refusal to play a folder suggests.
        {{"url", R"({"name":"Sample Show S01","path":"ssb-203","folder":true})", "--episode",
          "S01E01"},
         0,
         media_url("clip.mkv") + "\n",
         ""},
        {{"url", R"({"name":"Clip.mkv","path":"https://x.example/c","folder":false})", "--episode",
          "S01E01"},
         2,
         "",
         "hvdl: the entry is a file, and --episode takes a folder; leave --episode out to take "
         "the file itself\n"},
        {{"url", "ssb-203", "--episode", "1x02"},
         2,
         "",
         "hvdl: 2 files in ssb-203 are S01E02; list them with 'hvdl ls ssb-203' and take one by "
         "its number:\n"
         "  S01E02  Sample.Show.S01E02.mkv\n"
         "  S01E02  Sample.Show.S01E02.en.srt\n"},
        {{"url", "3", "--episode", "S02E01"},
         2,
         "",
         "hvdl: no file in ssb-203 is S02E01; its files with season and episode numbers:\n"
         "  S01E01  Sample.Show.S01E01.mkv\n"
         "  S01E02  Sample.Show.S01E02.mkv\n"
         "  S01E02  Sample.Show.S01E02.en.srt\n"},
        {{"--json", "url", "ssb-203", "--episode", "S01E02"},
         2,
         R"({"error":"2 files in ssb-203 are S01E02; list them with 'hvdl ls ssb-203' and take )"
         R"(one by its number:","exit":2,"candidates":[{"name":"Sample.Show.S01E02.mkv",)"
         R"("season":1,"episode":2},{"name":"Sample.Show.S01E02.en.srt","season":1,)"
         R"("episode":2}]})"
         "\n",
         ""},
        {{"url", "1", "--episode", "S01E01"},
         2,
         "",
         "hvdl: no file in ssb-201 is S01E01; none of its files has season and episode numbers\n"},
    };
    for (const Case& c : cases) {
        run_result r = hvdl(c.args);
        std::string label = c.args[1] + " " + c.args.back();
        EXPECT_EQ(r.exit_code, c.exit_code) << label << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
    }
}

TEST_F(PlayTest, RefusesEpisodeValuesItCannotRead) {
    for (const char* value :
         {"S1", "E02", "1x", "x2", "S01E02x", "S01x02", "1e2", "S12345E1", ""}) {
        run_result r = run({"--demo", "--episode", value, "url", "ssb-84"});
        EXPECT_EQ(r.exit_code, 2) << value;
        EXPECT_THAT(r.err, HasSubstr("--episode wants a season and an episode as S01E02 or 1x02"))
            << value;
    }
    ASSERT_EQ(run({"--demo", "ls", "downloader"}).exit_code, 0);
    run_result file = run({"--demo", "--episode", "S01E01", "url", "2"});
    EXPECT_EQ(file.exit_code, 2);
    EXPECT_THAT(file.err, HasSubstr("item 2 is a file, and --episode takes a folder; leave "
                                    "--episode out to take the file itself"));
}

// Debian's mpv, headless, plays a real clip that ffmpeg makes here and the loopback service
// serves over TLS, trusting the service through the test's own certificate authority.
TEST_F(PlayTest, RealPlayerPlaysTheClipOverTls) {
    const std::string mpv = program_on_path("mpv"), ffmpeg = program_on_path("ffmpeg");
    if (mpv.empty() || ffmpeg.empty())
        GTEST_SKIP() << "needs mpv and ffmpeg (scripts/install-deps.sh installs both)";
    fs::path clip = s_mock->media_dir() / "clip.mkv";
    std::string make = "'" + ffmpeg +
                       "' -nostdin -hide_banner -loglevel error -y "
                       "-f lavfi -i testsrc=duration=1:size=32x24:rate=5 "
                       "-f lavfi -i sine=frequency=440:duration=1:sample_rate=8000 "
                       "-ac 1 -c:v mpeg4 -c:a mp2 -b:a 32k -shortest '" +
                       clip.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    ASSERT_EQ(hvdl({"ls", "ssb-203"}).exit_code, 0);

    const std::string headless =
        mpv + " --no-config --vo=null --ao=null --ytdl=no --length=1 --tls-verify=yes";
    run_result played =
        hvdl({"--player", headless + " --tls-ca-file=" + s_mock->ca_file().string(), "play", "1"});
    EXPECT_EQ(played.exit_code, 0) << played.out << played.err;
    EXPECT_THAT(played.out, HasSubstr("VO: [null] 32x24"));
    EXPECT_THAT(played.out, HasSubstr("AO: [null]"));
    EXPECT_THAT(played.out, HasSubstr("Exiting... (End of file)"));
    size_t fetched = 0;
    for (const logged_request& r : s_mock->requests())
        if (r.path == "/e2e/media/clip.mkv" && r.scheme == "https") ++fetched;
    EXPECT_GE(fetched, 1u) << "mpv never fetched the clip";

    // Without the test's authority mpv refuses the certificate, and its failure is hvdl's.
    run_result untrusted = hvdl({"--player", headless, "play", "1"});
    EXPECT_NE(untrusted.exit_code, 0);
    EXPECT_THAT(untrusted.out, ::testing::Not(HasSubstr("VO:")));
}

}  // namespace
