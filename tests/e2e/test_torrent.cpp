// Real torrents, made by mktorrent at test time, added through hvdl against the loopback service:
// a torrent file here or behind a link reaches the service as the very magnet link that
// transmission-show makes of the same file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

const std::string media_url = "https://debrid-link.com/e2e/media/";

// Bytes that look random and are the same on every run, so that the piece hashes are too.
std::string pseudo_random(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    for (char& c : out) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        c = static_cast<char>(seed);
    }
    return out;
}

int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

std::string percent_decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

class TorrentTest : public service_test {
protected:
    static void SetUpTestSuite() {
        service_test::SetUpTestSuite();
        make_torrents(s_dir->path());
    }

    // A single-file torrent and a multi-file one, several 32 KiB pieces each, with names and
    // trackers that need percent-encoding. The contents change until the piece hashes hold a
    // NUL byte, as those of nearly every real torrent do.
    static void make_torrents(const fs::path& dir) {
        struct made {
            std::string which, name;
            std::vector<std::pair<fs::path, size_t>> files;
            std::string trackers;  // tiers apart by blanks, trackers of one tier by commas
        };
        const std::string few =
            "https://t1.example/announce,udp://t2.example:6969 http://t3.example/a?x=1&y=2";
        std::string many = "https://tracker-0.example.org:443/announce";
        for (int i = 1; i < 80; ++i)
            many += ",https://tracker-" + std::to_string(i) + ".example.org:443/announce";
        const made torrents[] = {
            {"single",
             "D\xc3\xa9j\xc3\xa0 Vu & Co = 100% +1.mkv",
             {{"clip.mkv", 5 * 32768 + 1000}},
             few},
            {"multi",
             "Season 1 [x265] #2",
             {{"season/e01.mkv", 3 * 32768},
              {"season/e02.mkv", 40000},
              {"season/extras/notes.txt", 18}},
             few},
            {"crowded", "Crowded", {{"crowded.bin", 2 * 32768}}, many},
        };
        for (const made& t : torrents) {
            fs::path out = dir / (t.which + ".torrent");
            for (uint32_t seed = 1; seed < 64 && read_file(out).find('\0') == std::string::npos;
                 ++seed) {
                for (const auto& [path, size] : t.files) {
                    fs::create_directories((dir / path).parent_path());
                    write_file(dir / path, pseudo_random(size, seed));
                }
                fs::remove(out);
                std::vector<std::string> args = {"mktorrent", "-l", "15",        "-n",
                                                 t.name,      "-o", out.string()};
                std::istringstream tiers(t.trackers);
                for (std::string tier; tiers >> tier;) args.insert(args.end(), {"-a", tier});
                args.push_back((dir / *t.files[0].first.begin()).string());
                run_result r = run_program(args, dir);
                if (r.exit_code != 0) throw std::runtime_error("mktorrent failed: " + r.err);
            }
            fs::copy_file(out, s_mock->media_dir() / out.filename());
        }
    }

    static fs::path torrent(const std::string& which) {
        return s_dir->path() / (which + ".torrent");
    }

    run_result hvdl(const std::vector<std::string>& args, const run_how& how = {}) {
        std::vector<std::string> all = as_account();
        all.insert(all.end(), args.begin(), args.end());
        return run_hvdl(all, home_env(), work_.path(), how);
    }

    // "METHOD PATH" of every request since SetUp.
    static std::vector<std::string> requests() {
        std::vector<std::string> out;
        for (const logged_request& r : s_mock->requests()) out.push_back(r.method + " " + r.path);
        return out;
    }

    // The link of the last add request, as the service decodes it.
    static std::string last_link_added() {
        std::string link;
        for (const logged_request& r : s_mock->requests())
            if (r.path == "/api/v2/downloader/add" && r.query.rfind("url=", 0) == 0)
                link = percent_decode(r.query.substr(4, r.query.find('&') - 4));
        return link;
    }
};

const std::string add = "POST /api/v2/downloader/add";

TEST_F(TorrentTest, AddsAFileOrALinkAsTheMagnetTransmissionMakes) {
    for (const std::string which : {"single", "multi"}) {
        std::string bytes = read_file(torrent(which));
        ASSERT_NE(bytes.find('\0'), std::string::npos)
            << which << ": the piece hashes hold no NUL byte, so a link would not be cut";
        run_result shown =
            run_program({"transmission-show", torrent(which).string()}, work_.path());
        run_result magnet =
            run_program({"transmission-show", "-m", torrent(which).string()}, work_.path());
        ASSERT_EQ(magnet.exit_code, 0) << magnet.err;
        size_t at = shown.out.find("Hash: ");
        ASSERT_NE(at, std::string::npos) << shown.out;
        const std::string hash = first_line(shown.out.substr(at + 6));

        s_mock->forget_requests();
        run_result file = hvdl({"--allow-writes", "add", torrent(which).string()});
        EXPECT_EQ(file.exit_code, 0) << which << ": " << file.err;
        EXPECT_THAT(file.out, HasSubstr("\nInfo-hash\t" + hash + "\n")) << which;
        EXPECT_EQ(requests(), std::vector<std::string>{add}) << which << ": the file is not sent";
        EXPECT_EQ(last_link_added(), first_line(magnet.out)) << which;

        // The plug-in fetches the link, gets the torrent cut at its first NUL byte and refuses
        // it; hvdl adds the magnet of the bytes its transport kept, without a second fetch.
        s_mock->forget_requests();
        run_result link = hvdl({"--allow-writes", "add", media_url + which + ".torrent"});
        EXPECT_EQ(link.exit_code, 0) << which << ": " << link.err;
        EXPECT_THAT(link.out, HasSubstr("\nInfo-hash\t" + hash + "\n")) << which;
        EXPECT_EQ(requests(),
                  (std::vector<std::string>{add, "GET /e2e/media/" + which + ".torrent", add}))
            << which;
        EXPECT_EQ(last_link_added(), first_line(magnet.out)) << which;
    }
}

TEST_F(TorrentTest, RefusesADamagedTorrentAndAddsNothing) {
    const std::string whole = read_file(torrent("single"));
    ASSERT_NE(whole.find('\0'), std::string::npos);
    // Cut just after its first NUL byte, so that the plug-in too receives it cut.
    const fs::path cut = s_dir->path() / "cut.torrent";
    write_file(cut, whole.substr(0, whole.find('\0') + 1));
    fs::copy_file(cut, s_mock->media_dir() / "cut.torrent", fs::copy_options::overwrite_existing);
    const fs::path trailing = s_dir->path() / "trailing.torrent";
    write_file(trailing, whole + "\n");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string message;
        std::vector<std::string> requests;
    };
    const std::vector<Case> cases = {
        {{"--allow-writes", "add", cut.string()},
         3,
         cut.string() + " is no whole torrent file: a string at byte offset",
         {}},
        {{"--allow-writes", "add", trailing.string()},
         3,
         "1 bytes follow the end of the value",
         {}},
        // An existing file is read as a torrent whatever its name.
        {{"--allow-writes", "add", fixture_file("page.html").string()},
         3,
         "does not begin as a torrent file does, with a bencoded dictionary; nothing was added",
         {}},
        {{"--allow-writes", "add", "debrid-link.com/absent.torrent"},
         3,
         "cannot read debrid-link.com/absent.torrent: no such file (a link to add begins with "
         "its scheme",
         {}},
        // A mistyped file name is no link either: sent as one, the service would learn the path
        // and the plug-in would look its name up as a host.
        {{"--allow-writes", "add", "Downloads/Show.S01.torent"},
         3,
         "cannot read Downloads/Show.S01.torent: no such file (a link to add begins with its "
         "scheme",
         {}},
        {{"--allow-writes", "--max-body", "100", "add", torrent("single").string()},
         3,
         "is larger than 100 bytes, the most hvdl reads (see --max-body)",
         {}},
        {{"add", torrent("single").string()},
         17,
         "'add' changes the account: pass --allow-writes to let it",
         {}},
        {{"--allow-writes", "add", media_url + "cut.torrent"},
         15,
         "the file behind " + media_url + "cut.torrent is no whole torrent file",
         {add, "GET /e2e/media/cut.torrent"}},
        // The service checks each magnet it gets: these above were properly encoded.
        {{"--allow-writes", "add", "magnet:?xt=urn:btih:" + std::string(40, 'a') + "&dn=a b"},
         15,
         "badMagnet",
         {add}},
    };
    for (const Case& c : cases) {
        s_mock->forget_requests();
        run_result r = hvdl(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        EXPECT_EQ(requests(), c.requests) << c.args.back();
    }
}

// A list on standard input: every link is tried whatever became of the one before, a bad magnet
// is refused before it is sent, a torrent file goes as its magnet, and a 429 is outlasted. Each
// link has its row, and the exit status is the worst of theirs.
TEST_F(TorrentTest, AddsAListFromStandardInputLinkByLink) {
    const std::string magnet = "magnet:?xt=urn:btih:" + std::string(40, 'b') + "&dn=Show";
    const std::string busy = "https://debrid-link.com/e2e/hoster/busy1-list.mkv";
    const std::string full = "https://debrid-link.com/e2e/hoster/maxlink-list.mkv";
    const std::string list = "# tonight\n" + magnet + "\n\n   \n" + busy +
                             "\r\nmagnet:?xt=urn:btih:tooshort\n  " + torrent("single").string() +
                             "  \n" + full + "\n";
    run_result r = hvdl({"--allow-writes", "add", "-"}, {list});
    EXPECT_EQ(r.exit_code, 13) << r.err;
    const std::string not_magnet =
        "not a magnet link with a BitTorrent info-hash (magnet:? then xt=urn:btih: and 40 "
        "hexadecimal or 32 base32 characters), as hvdl is-magnet tells; nothing was sent";
    EXPECT_EQ(r.out, "1\t0\tdl-magnet\tMagnet.Show.S02E01.mkv\t" + magnet +
                         "\n"
                         "2\t0\tdl-new\tbusy1-list.mkv\t" +
                         busy +
                         "\n"
                         "3\t2\t-\t" +
                         not_magnet +
                         "\tmagnet:?xt=urn:btih:tooshort\n"
                         "4\t0\tdl-magnet\tMagnet.Show.S02E01.mkv\t" +
                         torrent("single").string() +
                         "\n"
                         "5\t13\t-\tdownloader/add: Debrid-Link error maxLink: Too many links on "
                         "this account (a limit of the account, which waiting does not lift)\t" +
                         full + "\n");
    EXPECT_THAT(r.err, HasSubstr("429; trying again in 1 s (retry 1 of 4"));
    EXPECT_THAT(r.err, HasSubstr("magnet:?xt=urn:btih:tooshort: " + not_magnet));
    // The busy link twice; the refused magnet never.
    EXPECT_EQ(requests(), std::vector<std::string>(5, add));

    // With --json: one array, the plug-in's answers and an error object for each failure.
    run_result json = hvdl({"--json", "--allow-writes", "add", magnet, "magnet:?xt=x"});
    EXPECT_EQ(json.exit_code, 2) << json.err;
    EXPECT_THAT(json.out,
                ::testing::StartsWith("[{\"InstantURL\":\"\",\"InstantName\":\"Magnet.Show"));
    EXPECT_THAT(json.out, ::testing::EndsWith(",{\"error\":\"" + not_magnet +
                                              "\",\"exit\":2,\"link\":\"magnet:?xt=x\"}]\n"));
}

// Public torrents list dozens of trackers: the magnet keeps the first ones that fit the 3072 bytes
// the plug-in takes, in order, and says how many it left out.
TEST_F(TorrentTest, KeepsTheMagnetWithinWhatThePluginTakes) {
    run_result magnet =
        run_program({"transmission-show", "-m", torrent("crowded").string()}, work_.path());
    const std::string every_tracker = first_line(magnet.out);
    ASSERT_GT(every_tracker.size(), 3072u);
    run_result r = hvdl({"--allow-writes", "add", torrent("crowded").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.err, ::testing::MatchesRegex(
                           "hvdl: the magnet link leaves out [0-9]+ of 80 trackers, to fit the "
                           "3072 bytes a link may take\n"));
    const std::string sent = last_link_added();
    EXPECT_LE(sent.size(), 3072u);
    EXPECT_GT(sent.size(), 3072u - 60) << "as many trackers as fit";
    EXPECT_EQ(every_tracker.rfind(sent + "&tr=", 0), 0u) << sent;
}

}  // namespace
