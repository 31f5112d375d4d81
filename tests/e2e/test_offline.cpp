// The reference host without any service: demo mode on the plug-in's fake transport, the
// utilities, and the command line itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "e2e_support.h"
#include "hvrch.h"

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

// The link add was given is shown as its messages show a URL: no user information, no key.
TEST_F(OfflineTest, AddShowsTheLinkItWasGivenRedacted) {
    run_result r = hvdl({"--demo", "--allow-writes", "add",
                         "https://user:hunter2@hoster.example/f/Clip.mkv?apikey=QX-K-991&x=1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("\nLink\thttps://hoster.example/f/Clip.mkv?apikey=***&x=1\n"));
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("hunter2")));
    EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr("QX-K-991")));
}

TEST_F(OfflineTest, DemoGivesAListedFilesUrl) {
    ASSERT_EQ(hvdl({"--demo", "ls", "downloader"}).exit_code, 0);
    run_result r = hvdl({"--demo", "url", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "https://dl.example.net/sample/Big.Buck.Bunny.2008.1080p.mkv\n");
}

TEST_F(OfflineTest, UtilitiesAnswerThroughTheExitCode) {
    expect_cases({
        {{"info"}, 0, "Capabilities\t47 (0x2f)\n"},
        {{"episode", "Show.S01E02.mkv"}, 0, "1\t2\tShow.S01E02.mkv\n"},
        {{"episode", "Show.S01E02.mkv", "Movie.Title.2019.1080p.mkv"}, 1, "\n-\t-\tMovie"},
        {{"is-torrent", fixture_file("sample.torrent").string()}, 0, "yes"},
        {{"is-torrent", fixture_file("page.html").string()}, 1, "no"},
        {{"is-magnet", hex_magnet}, 0, "yes"},
        {{"is-magnet", "magnet:?xt=urn:sha1:0123456789abcdef0123456789abcdef01234567"}, 1, "no"},
        {{"redact", "https://user:pw@debrid-link.com/api/v2/x?apikey=SECRET&page=1"},
         0,
         "https://debrid-link.com/api/v2/x?apikey=***&page=1\n"},
    });
}

// Real torrents, made by mktorrent, in the shapes that carry no "announce": tiers of trackers
// only, and trackerless with DHT nodes. transmission-show reads both as the torrents they are.
TEST_F(OfflineTest, IsTorrentKnowsTorrentsWithoutAnnounce) {
    const std::filesystem::path& dir = work_.path();
    write_file(dir / "clip.bin", std::string(40000, 'x'));
    const std::string make = "cd '" + dir.string() +
                             "' && mktorrent -a http://t1.example/a -a http://t2.example/a "
                             "-o tiers.torrent clip.bin >/dev/null && "
                             "mktorrent -o bare.torrent clip.bin >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    // mktorrent writes the first tracker as "announce" too: dropping that entry leaves the
    // tiers alone.
    const std::string tiers = read_file(dir / "tiers.torrent");
    const std::string first = "http://t1.example/a";
    const std::string announce = "d8:announce" + std::to_string(first.size()) + ":" + first;
    ASSERT_EQ(tiers.compare(0, announce.size(), announce), 0);
    write_file(dir / "tiers-only.torrent", "d" + tiers.substr(announce.size()));
    const std::string bare = read_file(dir / "bare.torrent");
    write_file(dir / "nodes.torrent",
               bare.substr(0, bare.size() - 1) + "5:nodesll9:127.0.0.1i6881eee" + "e");
    for (const char* name : {"tiers-only.torrent", "nodes.torrent"}) {
        const std::string show = "transmission-show '" + (dir / name).string() + "' >/dev/null";
        EXPECT_EQ(std::system(show.c_str()), 0) << name << " is a torrent file";
    }
    expect_cases({
        {{"is-torrent", (dir / "tiers-only.torrent").string()}, 0, "yes"},
        {{"is-torrent", (dir / "nodes.torrent").string()}, 0, "yes"},
        {{"is-torrent", (dir / "tiers.torrent").string()}, 0, "yes"},
        // Without trackers or nodes a torrent names no way to its peers.
        {{"is-torrent", (dir / "bare.torrent").string()}, 1, "no"},
    });
}

TEST_F(OfflineTest, CommandLineMistakesExitWithUsage) {
    expect_cases({
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate' (see hvdl --help)"},
        {{"--frobnicate", "info"}, 2, "unknown option --frobnicate (see hvdl --help)"},
        // A slip of the fingers gets the nearest name: a letter left out, added, changed or
        // two swapped; a long name may take more slips than a short one.
        {{"lss"}, 2, "unknown command 'lss'; did you mean 'ls'?"},
        {{"vaildate"}, 2, "unknown command 'vaildate'; did you mean 'validate'?"},
        {{"is-torent", "x"}, 2, "did you mean 'is-torrent'?"},
        {{"help", "paly"}, 2, "unknown command 'paly'; did you mean 'play'?"},
        {{"--jsn", "info"}, 2, "unknown option --jsn; did you mean --json?"},
        {{"-json", "info"}, 2, "unknown option -json; did you mean --json?"},
        {{"--alow-writs", "info"}, 2, "did you mean --allow-writes?"},
        {{"--timeuot=3", "info"}, 2, "unknown option --timeuot; did you mean --timeout?"},
        {{"--keyfile", "x", "info"}, 2, "did you mean --key-file?"},
        {{"-v"}, 2, "unknown option -v; did you mean -V?"},
        {{"-x", "info"}, 2, "unknown option -x (see hvdl --help)"},
        {{"--json=yes", "info"}, 2, "--json takes no value"},
        {{"info", "--timeout"}, 2, "--timeout needs a value: --timeout SECONDS"},
        {{"--demo", "play"}, 2, "usage: hvdl play N|ENTRY (see hvdl help play)"},
        {{"help", "frobnicate"}, 2, "unknown command 'frobnicate'"},
    });
}

// A value hvdl cannot honour is refused rather than read as something else: 0.0004 s would
// round to 0 ms, which libcurl takes for "no limit"; -1 or an overflowing number would have
// meant an unlimited body.
TEST_F(OfflineTest, RefusesOptionValuesItCannotHonour) {
    const char* timeout = "--timeout wants a number of seconds from 0.001 to 86400";
    const char* body = "--max-body wants a number of bytes from 1 to 1073741824";
    expect_cases({
        {{"--timeout", "soon", "validate"}, 2, timeout},
        {{"--timeout", "0.0004", "validate"}, 2, timeout},
        {{"--timeout=-1", "validate"}, 2, timeout},
        {{"--timeout", "inf", "validate"}, 2, timeout},
        {{"--timeout", "1e3", "validate"}, 2, timeout},
        {{"--timeout", "86400.5", "validate"}, 2, timeout},
        {{"--max-body", "-1", "validate"}, 2, body},
        {{"--max-body", "0", "validate"}, 2, body},
        {{"--max-body", "18446744073709551617", "validate"}, 2, body},
        {{"--max-body", "1073741825", "validate"}, 2, body},
        {{"--max-body", " 5", "validate"}, 2, body},
        {{"--timeout", "0.001", "--max-body", "1073741824", "--demo", "validate"}, 0, "sample"},
    });
}

TEST_F(OfflineTest, ExplainsItselfAndOneCommand) {
    expect_cases({
        {{"--help"}, 0, "usage: hvdl [OPTIONS] COMMAND [ARGS]"},
        {{"-h"}, 0, "Exit status:\n  0    success"},
        {{"help"}, 0, "Run 'hvdl help COMMAND' for one command"},
        {{"help", "ls"}, 0, "usage: hvdl [OPTIONS] ls [FOLDER|N]\n\nLists a folder"},
        {{"add", "--help"}, 0, "usage: hvdl [OPTIONS] add LINK|FILE|-...\n\nAdds each hoster link"},
        {{"help", "add"}, 0, "\n  --allow-writes         let 'add' change the account\n"},
        {{"help", "is-torrent"},
         0,
         "\n  --max-body BYTES       refuse bodies larger than this (default 16777216)\n"},
        {{"help", "ls"}, 0, "\nExample:\n  hvdl --demo ls downloader\n"},
        {{"--version"}, 0, "hvdl 1.1.0\nplug-in 1.1.0 (" HVDL_PLUGIN_BUILT ")\n"},
        {{"-V"}, 0, "hvdl 1.1.0\nplug-in 1.1.0 ("},
    });
    // Each command's help lists only the options that concern it.
    const std::vector<std::pair<std::string, std::string>> absent = {
        {"ls", "--allow-writes"}, {"episode", "--key-file"}, {"redact", "--timeout"},
        {"help", "--json"},       {"add", "--version"},      {"get", "--max-body"}};
    for (const auto& [command, option] : absent)
        EXPECT_THAT(hvdl({"help", command}).out, ::testing::Not(HasSubstr(option))) << command;
    // Help fits a terminal of 80 columns.
    std::vector<std::vector<std::string>> helps = {{"--help"}};
    for (const char* c : {"validate", "ls", "play", "url", "get", "add", "login", "logout", "info",
                          "episode", "is-torrent", "is-magnet", "redact", "help"})
        helps.push_back({"help", c});
    for (const std::vector<std::string>& args : helps) {
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, 0) << args.back();
        EXPECT_THAT(r.out, HasSubstr(args.size() == 1 ? "Options:" : "\nExample:\n  "))
            << args.back();
        size_t start = 0, end;
        while ((end = r.out.find('\n', start)) != std::string::npos) {
            EXPECT_LE(end - start, 79u) << args.back() << ": " << r.out.substr(start, end - start);
            start = end + 1;
        }
        // A command's options take a line each.
        size_t options = r.out.find("\nOptions:\n"), example = r.out.find("\n\nExample:");
        if (args.size() == 1 || options == std::string::npos) continue;
        std::istringstream lines(r.out.substr(options + 10, example - options - 10));
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("  -", 0), 0u) << args.back() << ": " << line;
    }
}

// A result code of the plug-in ends hvdl with 10 + |code|; --help and the man page give that
// status a row named after the code, for every code the header names.
TEST_F(OfflineTest, DocumentsTheStatusOfEveryResultCode) {
    const std::string help = hvdl({"--help"}).out, man = hvdl({"--generate-doc=man"}).out;
    for (int rc = HVRCH_E_AUTH; std::string(hvrch_code_name(rc)) != "unknown result code"; --rc) {
        const std::string status = std::to_string(10 - rc), name = hvrch_code_name(rc);
        EXPECT_THAT(help, HasSubstr("\n  " + status + "   " + name + ": ")) << name;
        EXPECT_THAT(man, HasSubstr(".TP\n.B " + status + "\n" + name + ": ")) << name;
    }
}

// Files a user names are read with a bound, and a failure names the real problem.
TEST_F(OfflineTest, ReadsNamedFilesWithABound) {
    expect_cases({
        {{"is-torrent", "/dev/zero"}, 3, "/dev/zero is larger than 16777216 bytes"},
        {{"--max-body", "100", "is-torrent", fixture_file("sample.torrent").string()},
         3,
         "is larger than 100 bytes, the most hvdl reads (see --max-body)"},
        {{"is-torrent", work_.path().string()}, 3, "it is a folder"},
        {{"is-torrent", (work_.path() / "absent.torrent").string()},
         3,
         "No such file or directory"},
    });
}

// The plug-in is looked for in a fixed order: --plugin, HVDL_PLUGIN, beside the binary, and the
// build folder for a binary that runs from there. An explicit choice is the only one tried.
TEST_F(OfflineTest, FindsThePluginInOrder) {
    const std::string absent = (work_.path() / "absent.so").string();
    const std::string built = HVDL_PLUGIN_BUILT;
    struct Lookup {
        std::vector<std::string> args;
        std::string env;  // HVDL_PLUGIN, when not empty
        int exit_code;
        std::string shown;
    };
    const std::vector<Lookup> cases = {
        {{"info"}, "", 0, "Plug-in\t" + built},
        {{"info"}, built, 0, "Plug-in\t" + built},
        {{"--plugin", built, "info"}, absent, 0, "Plug-in\t" + built},
        {{"--plugin", absent, "info"},
         built,
         3,
         "cannot load the plug-in (give it with --plugin PATH or HVDL_PLUGIN); tried --plugin: " +
             absent + ": cannot open shared object file"},
        {{"info"}, absent, 3, "tried HVDL_PLUGIN: " + absent + ": cannot open shared object file"},
        // A bare name is a file here, not a search of the system's library folders.
        {{"--plugin", "libc.so.6", "info"}, "", 3, "tried --plugin: ./libc.so.6: cannot open"},
    };
    for (const Lookup& c : cases) {
        std::vector<std::string> env = {"HOME=" + work_.path().string()};
        if (!c.env.empty()) env.push_back("HVDL_PLUGIN=" + c.env);
        run_result r = run_hvdl(c.args, env, work_.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ' ' << c.env << ": " << r.err;
        EXPECT_THAT(c.exit_code == 0 ? r.out : r.err, HasSubstr(c.shown))
            << c.args[0] << ' ' << c.env;
    }

    // A copy of the binary outside its build folder looks beside itself only.
    std::filesystem::create_directories(work_.path() / "bin");
    std::filesystem::copy_file(HVDL_CLI, work_.path() / "bin" / "hvdl");
    run_result moved =
        run_hvdl({"info"}, {}, work_.path(),
                 {"", "shift; exec \"" + (work_.path() / "bin" / "hvdl").string() + "\" \"$@\""});
    EXPECT_EQ(moved.exit_code, 3);
    EXPECT_THAT(moved.err, HasSubstr("tried beside hvdl: " + (work_.path() / "bin").string() +
                                     "/../lib/" HVDL_PLUGIN_SONAME ": cannot open"));
    EXPECT_THAT(moved.err, ::testing::Not(HasSubstr("build folder")));
}

// The key goes only to a plug-in of hvdl's own major version made for the same service: any
// other is refused before it is handed anything, with what was found. A later minor version
// keeps the contract, so it is driven (and this test plug-in shows what it was handed).
TEST_F(OfflineTest, HandsTheKeyOnlyToAPluginOfItsOwnContract) {
    const std::string key = "other-plugin-key-31";
    struct Identity {
        const char* plugin;
        std::vector<std::string> args;
        int exit_code;
        std::string shown;  // on stderr when refused, on stdout when driven
    };
    const std::string other_major = std::string(HVDL_PLUGIN_OTHER_MAJOR) +
                                    " is plug-in version '2.0.0'; this hvdl works only with "
                                    "major version 1";
    const std::vector<Identity> cases = {
        {HVDL_PLUGIN_OTHER_MAJOR, {"validate"}, 3, other_major},
        {HVDL_PLUGIN_OTHER_MAJOR, {"info"}, 3, other_major},
        {HVDL_PLUGIN_OTHER_SERVICE,
         {"ls", "downloader"},
         3,
         std::string(HVDL_PLUGIN_OTHER_SERVICE) +
             " is a plug-in for runtime type 'OTHERSERVICE'; this hvdl works only with DEBRIDLINK"},
        {HVDL_PLUGIN_LATER_MINOR, {"validate"}, 11, "the other plug-in was handed {"},
    };
    for (const Identity& c : cases) {
        run_result r = run_hvdl(c.args,
                                {"HOME=" + work_.path().string(),
                                 "HVDL_PLUGIN=" + std::string(c.plugin), "HVDL_API_KEY=" + key},
                                work_.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << c.plugin << ": " << r.err;
        if (c.exit_code == 3) {
            EXPECT_THAT(r.err, HasSubstr(c.shown)) << c.plugin;
            EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr(key))) << c.plugin;
        } else {
            EXPECT_THAT(r.out, HasSubstr(c.shown)) << c.plugin;
        }
    }
}

// With --json every outcome is one JSON object on stdout (numbers as numbers) and the exit code
// is the same as without it. Every failure has one shape, hvdl's own and the plug-in's: the
// message and the exit status, and for the plug-in's its result code and the code's name.
TEST_F(OfflineTest, AnswersInJsonForEveryOutcome) {
    const std::string absent = (work_.path() / "absent.so").string();
    struct Json {
        std::vector<std::string> args;
        int exit_code;
        std::string out;  // the whole of stdout, or a part of it when `whole` is false
        bool whole;
    };
    const std::vector<Json> cases = {
        {{"--demo", "add", "https://hoster.example/f/Clip.mkv"},
         17,
         R"j({"error":"'add' changes the account: pass --allow-writes to let it","exit":17,)j"
         R"j("code":-7,"name":"HVRCH_E_REFUSED_WRITE"})j",
         true},
        {{"frobnicate"},
         2,
         R"j({"error":"unknown command 'frobnicate' (see hvdl --help)","exit":2})j",
         true},
        {{"--plugin", absent, "info"}, 3, R"j(,"exit":3})j", false},
        {{"--demo", "url", "4"},
         2,
         R"j({"error":"no listing yet: run 'hvdl ls' first","exit":2})j",
         true},
        {{"episode", "Show.S01E02.mkv", "Movie.2019.mkv"},
         1,
         R"j({"names":[{"name":"Show.S01E02.mkv","found":true,"season":1,"episode":2},)j"
         R"j({"name":"Movie.2019.mkv","found":false}]})j",
         true},
        {{"is-torrent", fixture_file("page.html").string()}, 1, R"j({"torrent":false})j", true},
        {{"is-magnet", hex_magnet}, 0, R"j({"magnet":true})j", true},
        {{"redact", "https://x.example/a?apikey=SECRET"},
         0,
         R"j({"url":"https://x.example/a?apikey=***"})j",
         true},
        {{"info"},
         0,
         R"j(","plugin_version":"1.1.0","runtime_type":"DEBRIDLINK","caps":47,)j",
         false},
        {{"--demo", "ls"},
         0,
         R"j([{"number":1,"id":null,"entry":{"name":"downloader","path":"downloader",)j"
         R"j("folder":true,"size":-1}},{"number":2,"id":null,"entry":{"name":"seedbox",)j"
         R"j("path":"seedbox","folder":true,"size":-1}}])j",
         true},
        {{"--demo", "ls", "seedbox"},
         0,
         R"j({"number":2,"id":"sb-84","entry":{"name":"Elephants Dream S01","path":"ssb-84",)j",
         false},
        {{"--version"}, 0, R"j({"hvdl":"1.1.0","plugin_version":"1.1.0","plugin":)j", false},
    };
    for (const Json& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--json");
        run_result r = hvdl(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.args[0];
        if (c.whole)
            EXPECT_EQ(r.out, c.out + "\n") << c.args[0];
        else
            EXPECT_THAT(r.out, HasSubstr(c.out)) << c.args[0];
    }
}

// Output that cannot be written is a failure with one line on stderr. A reader that goes away
// while SIGPIPE keeps its default action ends hvdl quietly, the way `| head -n 1` expects.
TEST_F(OfflineTest, ReportsOutputThatCannotBeWritten) {
    struct Sink {
        const char* shell;
        int exit_code;
        std::string err;  // the whole of stderr
    };
    const std::vector<Sink> cases = {
        {"\"$@\" >/dev/full", 3, "hvdl: cannot write standard output: No space left on device\n"},
        {"\"$@\" >&-", 3, "hvdl: cannot write standard output: Bad file descriptor\n"},
        {"trap '' PIPE; exec 3> >(true); wait $!; \"$@\" >&3", 3,
         "hvdl: cannot write standard output: Broken pipe\n"},
        {"exec 3> >(true); wait $!; \"$@\" >&3", 141, ""},
    };
    for (const Sink& c : cases) {
        run_result r = run_hvdl({"--demo", "ls", "downloader"}, {"HOME=" + work_.path().string()},
                                work_.path(), {"", c.shell});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.shell;
        EXPECT_EQ(r.err, c.err) << c.shell;
    }
}

}  // namespace
