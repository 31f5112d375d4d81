// The reference host against the loopback service: every account command, over real TLS, with
// the URLs the plug-in builds reaching the mock unchanged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yyjson.h>

#include <memory>

#include "e2e_support.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

// Equality looks at method and path and leaves the query out, so the expected tables need not
// repeat the key. Tests that care about the query read the logged requests directly.
struct request_line {
    std::string method, path;
    bool operator==(const request_line& o) const { return method == o.method && path == o.path; }
};

// GoogleTest prints values through this operator when a comparison fails. It has to stay in the
// namespace of request_line, where argument-dependent lookup finds it; otherwise a mismatch would
// be shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const request_line& r) {
    return os << r.method << ' ' << r.path;
}

class ServiceTest : public service_test {
protected:
    // Runs hvdl with `transport` options, then `args`; `env` adds to the environment.
    run_result run(const std::vector<std::string>& transport, const std::vector<std::string>& args,
                   std::vector<std::string> env = {}, const run_how& how = {}) {
        // Transport options come first, so the command and its operands stay together at the end.
        // An empty transport is valid, as in the --demo and --generate-doc runs, which are not
        // pointed at the mock.
        std::vector<std::string> all = transport;
        all.insert(all.end(), args.begin(), args.end());
        return run_hvdl(all, home_env(env), work_.path(), how);
    }

    // Runs hvdl as the account of `key`, read from a key file, and checks the key never shows.
    run_result hvdl(const std::string& key, const std::vector<std::string>& args,
                    std::vector<std::string> transport = via_mock()) {
        write_file(work_.path() / "key", key + "\nsecond line, not part of the key\n");
        fs::permissions(work_.path() / "key", fs::perms::owner_read | fs::perms::owner_write);
        transport.push_back("--key-file");
        transport.push_back((work_.path() / "key").string());
        run_result r = run(transport, args);
        EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr(key)));
        return r;
    }

    // Keeps the order of the log, because vectors compare element by element: the same requests in
    // another order are a mismatch.
    static std::vector<request_line> request_lines() {
        std::vector<request_line> out;
        for (const logged_request& r : s_mock->requests()) out.push_back({r.method, r.path});
        return out;
    }
};

TEST_F(ServiceTest, ValidateShowsTheAccount) {
    run_result table = hvdl(mock_key, {"validate"});
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_THAT(table.out, HasSubstr("e2e@example.org"));
    EXPECT_THAT(table.out, HasSubstr("e2e-user"));
    // In a pipe the time left is exact, in seconds; the key's source closes the record.
    EXPECT_THAT(table.out, HasSubstr("\nPremium left\t864000\nKey from\tthe first line of "
                                     "--key-file " +
                                     (work_.path() / "key").string() + "\n"));

    run_result json = hvdl(mock_key, {"--json", "validate"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out,
              R"({"RuntimeType":"DEBRIDLINK","ID":"hvdl","AccountEmail":"e2e@example.org",)"
              R"("AccountName":"e2e-user","PremiumLeft":"864000"})"
              "\n");

    std::vector<logged_request> sent = s_mock->requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/api/v2/account/infos");
    EXPECT_EQ(sent[0].query, std::string("apikey=") + mock_key_encoded);
}

TEST_F(ServiceTest, BrowsesTheStoresAndResolvesByNumber) {
    run_result root = hvdl(mock_key, {"ls"});
    ASSERT_EQ(root.exit_code, 0) << root.err;
    EXPECT_THAT(root.out, HasSubstr("downloader"));
    EXPECT_TRUE(s_mock->requests().empty()) << "the root listing needs no request";

    run_result links = hvdl(mock_key, {"ls", "downloader"});
    ASSERT_EQ(links.exit_code, 0) << links.err;
    EXPECT_THAT(links.out, HasSubstr("Big.Buck.Bunny.2008.1080p.mkv"));
    EXPECT_THAT(links.out, HasSubstr("\tfile\t276134947\n"));
    EXPECT_EQ(hvdl(mock_key, {"url", "2"}).out,
              "https://debrid-link.com/e2e/dl/Sintel.2010.S01E03.mkv\n");

    run_result torrents = hvdl(mock_key, {"ls", "seedbox"});
    ASSERT_EQ(torrents.exit_code, 0) << torrents.err;
    EXPECT_THAT(torrents.out, HasSubstr("Tears of Steel"));
    run_result files = hvdl(mock_key, {"ls", "1"});
    ASSERT_EQ(files.exit_code, 0) << files.err;
    EXPECT_THAT(files.out, HasSubstr("Tears.of.Steel.srt"));
    EXPECT_EQ(hvdl(mock_key, {"url", "2"}).out,
              "https://debrid-link.com/e2e/dl/Tears.of.Steel.srt\n");

    std::vector<logged_request> sent = s_mock->requests();
    ASSERT_EQ(sent.size(), 3u) << "playing a listed file sends no request";
    EXPECT_EQ(sent[0].query, std::string("page=0&perPage=50&apikey=") + mock_key_encoded);
    EXPECT_EQ(sent[1].query, std::string("page=-1&perPage=-1&apikey=") + mock_key_encoded);
    EXPECT_EQ(sent[2].query, std::string("ids=sb-201&apikey=") + mock_key_encoded);
}

// In a pipe, stdout holds the rows alone: one line per item, tab-separated, with no header,
// sizes in bytes and a torrent's identifier last; a note about the listing goes to stderr.
TEST_F(ServiceTest, PipedListingsAreRowsAndNotesGoToStderr) {
    run_result torrents = hvdl(mock_key, {"ls", "seedbox"});
    ASSERT_EQ(torrents.exit_code, 0) << torrents.err;
    EXPECT_EQ(torrents.out,
              "1\tTears of Steel\tfolder\t1181116006\t100\tsb-201\n"
              "2\tElephants Dream\tfolder\t629145600\t6\tsb-202\n"
              "3\tSample Show S01\tfolder\t4096\t100\tsb-203\n"
              "4\tBulk/Pack\tfolder\t1200000\t100\tsb-204\n");
    EXPECT_EQ(torrents.err, "");
    run_result empty = hvdl(mock_key, {"ls", "ssb-202"});
    EXPECT_EQ(empty.exit_code, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "hvdl: The folder is empty.\n");
}

// ls --json numbers each item as url N takes it, with the service's identifier beside the
// item as the plug-in wrote it, which url takes back whole.
TEST_F(ServiceTest, ResolvesAnItemGivenAsJson) {
    run_result listing = hvdl(mock_key, {"--json", "ls", "ssb-201"});
    ASSERT_EQ(listing.exit_code, 0) << listing.err;
    yyjson_doc* doc = yyjson_read(listing.out.data(), listing.out.size(), 0);
    ASSERT_NE(doc, nullptr) << listing.out;
    // The array counts from 0 and the listing from 1, so index 1 must carry number 2. The yyjson
    // getters accept a null value, so a missing field fails the expectations below instead of
    // crashing.
    yyjson_val* second = yyjson_arr_get(yyjson_doc_get_root(doc), 1);
    EXPECT_EQ(yyjson_get_int(yyjson_obj_get(second, "number")), 2);
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(second, "id")), "sb-201-1");
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(yyjson_obj_get(second, "entry"), "name")),
                 "Tears.of.Steel.srt");
    // Takes the first item, not the second one checked above, and writes its "entry" object back
    // to text. The string is a separate allocation that the caller frees, so it outlives the
    // document.
    char* item = yyjson_val_write(
        yyjson_obj_get(yyjson_arr_get(yyjson_doc_get_root(doc), 0), "entry"), 0, nullptr);
    // Freed before the assertion on item, which may leave the test early.
    yyjson_doc_free(doc);
    ASSERT_NE(item, nullptr);
    // The argument vector copies item into a std::string, so the buffer can be freed as soon as
    // the run is over.
    run_result played = hvdl(mock_key, {"--json", "url", item});
    free(item);
    EXPECT_EQ(played.exit_code, 0) << played.err;
    EXPECT_EQ(played.out, R"({"url":"https://debrid-link.com/e2e/dl/Tears.of.Steel.mkv"})"
                          "\n");
}

// Covers both forms of operand. A number that cannot be played is refused with exit status 2; an
// item given as JSON is judged by its content and ends in 12 or 18.
TEST_F(ServiceTest, UrlRefusesWhatItCannotPlay) {
    struct Case {
        bool list_root_first;
        std::string entry;
        int exit_code;
        const char* message;
    };
    // The first case must stay first: it needs a cache without a listing, and the second case
    // leaves one behind. The two JSON cases use no listing, so they can run after the others.
    // "[1,2]" is valid JSON, which shows that being an object is a separate condition.
    const Case cases[] = {
        {false, "1", 2, "no listing yet"},
        {true, "1", 2, "is a folder; open it with: hvdl ls 1"},
        {true, "7", 2, "has no item 7"},
        {false, R"({"name":"no link"})", 12, "entry has no locator/link/path"},
        {false, "[1,2]", 18, "entry is not a JSON object"},
    };
    for (const Case& c : cases) {
        // Stops the test if the listing fails, since the numbers after it would then refer to
        // nothing.
        if (c.list_root_first) ASSERT_EQ(hvdl(mock_key, {"ls"}).exit_code, 0);
        run_result r = hvdl(mock_key, {"url", c.entry});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.entry;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.entry;
    }
}

// Follows a link through the steps of add. The service is offered the link first; if it refuses a
// web link, the file behind it is fetched and, when it is a torrent, uploaded or added by its
// magnet link. The request log shows how far each link got.
TEST_F(ServiceTest, AddsEachKindOfLink) {
    const std::string files = "https://debrid-link.com/e2e/files/";
    const request_line add = {"POST", "/api/v2/downloader/add"};
    const request_line upload = {"POST", "/api/v2/seedbox/add"};
    struct Case {
        bool allow_writes;
        std::string link;
        int exit_code;
        std::string shown;  // on stdout when the add succeeds, on stderr when it fails
        // The requests expected for this case alone, in order. An empty list means the run must
        // stop before contacting the service.
        std::vector<request_line> requests;
    };
    // For sample.torrent the expected trace is POST downloader/add, GET of the file, POST
    // seedbox/add; redirect.torrent adds one more GET for the hop. page.html stops after its GET
    // with 15, as its content is nothing that can be added. Without --allow-writes the first case
    // ends with 17 and no request.
    const std::vector<Case> cases = {
        {false,
         "https://debrid-link.com/e2e/hoster/Movie.mkv",
         17,
         "'add' changes the account: pass --allow-writes to let it",
         {}},
        {true,
         "https://debrid-link.com/e2e/hoster/Movie.mkv",
         0,
         "https://debrid-link.com/e2e/dl/Movie.mkv",
         {add}},
        {true,
         "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x",
         0,
         "Magnet.Show.S02E01.mkv",
         {add}},
        {true,
         files + "sample.torrent",
         0,
         "Sample.Clip.2024.mkv",
         {add, {"GET", "/e2e/files/sample.torrent"}, upload}},
        {true,
         files + "redirect.torrent",
         0,
         "Sample.Clip.2024.mkv",
         {add,
          {"GET", "/e2e/files/redirect.torrent"},
          {"GET", "/e2e/files/sample.torrent"},
          upload}},
        // Cut at its first NUL byte on the way to the plug-in, it is added by its magnet link.
        {true,
         files + "binary.torrent",
         0,
         "\nInfo-hash\t643ae23a4d3db045a4af6e5506b75be75d9d60fa\n",
         {add, {"GET", "/e2e/files/binary.torrent"}, add}},
        {true,
         files + "page.html",
         15,
         "Link is not a magnet, a redirect-to-magnet or a torrent file",
         {add, {"GET", "/e2e/files/page.html"}}},
        // Only a web link is fetched: for any other the service's refusal is the answer.
        {true, "file:///etc/passwd", 12, "Debrid-Link error unsupportedHoster", {add}},
    };
    for (const Case& c : cases) {
        // Clears the log so that each case is compared with its own requests and not with those of
        // the cases before it.
        s_mock->forget_requests();
        std::vector<std::string> args = {"add", c.link};
        // Placed after the link on purpose or not, the option is accepted there; other tests give
        // it before the command.
        if (c.allow_writes) args.push_back("--allow-writes");
        run_result r = hvdl(mock_key, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.link << ": " << r.err;
        EXPECT_THAT(c.exit_code == 0 ? r.out : r.err, HasSubstr(c.shown)) << c.link;
        EXPECT_EQ(request_lines(), c.requests) << c.link;
        // rfind with position 0 can match only at the start, so this is a prefix test. It picks
        // the fetches of user files, redirect hops included, and leaves out the API calls, whose
        // query does carry the key.
        for (const logged_request& sent : s_mock->requests())
            if (sent.path.rfind("/e2e/files/", 0) == 0)
                EXPECT_EQ(sent.query, "") << "a user's link is fetched without the key";
    }
}

// Limits on the fetch of a user's link: its size, set here by an option, and its number of
// redirects, which holds with no option given. Both end in 14, the status also used when a
// connection fails.
TEST_F(ServiceTest, TransportCapsWhatALinkMaySend) {
    struct Case {
        std::vector<std::string> options;
        std::string file;
        const char* message;
    };
    const Case cases[] = {
        {{"--max-body", "100000"}, "huge.bin", "response body larger than 100000 bytes"},
        {{}, "loop", "Maximum (5) redirects followed"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--allow-writes", "add",
                                         "https://debrid-link.com/e2e/files/" + c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        run_result r = hvdl(mock_key, args);
        EXPECT_EQ(r.exit_code, 14) << c.file;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.file;
    }
}

TEST_F(ServiceTest, ReportsEveryErrorClass) {
    enum target { mock, mock_without_ca, nothing_listening };
    struct Case {
        std::string key;
        target to;
        std::vector<std::string> args;
        int exit_code;
        const char* message;
    };
    const std::string hoster_link = "https://debrid-link.com/e2e/hoster/Movie.mkv";
    const std::vector<Case> cases = {
        {"wrong-key",
         mock,
         {"validate"},
         11,
         "account/infos: Debrid-Link error badToken: Bad API key"},
        {
            "wrong-key",
            mock,
            {"ls"},
            0,
            "",
        },  // the root is known without asking the service
        {"wrong-key",
         mock,
         {"add", hoster_link, "--allow-writes"},
         11,
         "downloader/add: Debrid-Link error badToken"},
        {"e2e-gone", mock, {"validate"}, 12, "account/infos answered HTTP 404"},
        {"e2e-gone", mock, {"ls", "downloader"}, 12, "downloader/list answered HTTP 404"},
        {"e2e-rate-limited",
         mock,
         {"validate"},
         13,
         "account/infos: Debrid-Link error floodDetected"},
        {"e2e-rate-limited",
         mock,
         {"ls", "seedbox"},
         13,
         "seedbox/list: Debrid-Link error floodDetected"},
        {"e2e-rate-limited", mock, {"add", hoster_link, "--allow-writes"}, 13, "downloader/add"},
        {"e2e-broken", mock, {"validate"}, 14, "account/infos answered HTTP 503"},
        {"e2e-broken", mock, {"ls", "ssb-201"}, 14, "seedbox/list answered HTTP 503"},
        {mock_key,
         nothing_listening,
         {"validate"},
         14,
         "GET https://debrid-link.com/api/v2/account/infos?apikey=***: Failed to connect"},
        {mock_key, nothing_listening, {"ls", "downloader"}, 14, "Couldn't connect to server"},
        {mock_key, mock_without_ca, {"validate"}, 14, "SSL certificate problem"},
        {"e2e-slow", mock, {"--timeout", "0.5", "validate"}, 14, "timed out"},
        {"e2e-slow", mock, {"--timeout", "0.5", "ls", "seedbox"}, 14, "timed out"},
    };
    const int refused_port = closed_port();
    for (const Case& c : cases) {
        // Each class as its first answer shows it: the retries have a test of their own.
        std::vector<std::string> transport = via_mock();
        transport.insert(transport.end(), {"--retry", "0"});
        if (c.to == mock_without_ca) transport = {"--connect-to", connect_to(s_mock->port())};
        if (c.to == nothing_listening) transport[1] = connect_to(refused_port);
        run_result r = hvdl(c.key, c.args, transport);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.key << ' ' << c.args[0] << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.key << ' ' << c.args[0];
    }
}

// A request the service turned away with 429, or a GET lost on the way, is sent again after a
// wait; a request that may have reached the service, and a limit of the account, are not. The
// mock counts every request, so each case shows exactly how many went out.
TEST_F(ServiceTest, TriesAgainOnlyWhatIsSafeToSendTwice) {
    const std::string hoster = "https://debrid-link.com/e2e/hoster/";
    struct Case {
        const char* why;
        std::string key;
        std::vector<std::string> args;
        int exit_code;
        size_t requests;
        std::string message;  // on stderr
    };
    const std::vector<Case> cases = {
        {"a 429 is tried again, after a wait that grows",
         mock_key,
         {"add", hoster + "busy2-growing.mkv"},
         0,
         3,
         "429; trying again in 2 s (retry 2 of 4, see --retry)"},
        {"Retry-After sets the wait",
         mock_key,
         {"add", hoster + "busy2-after1-told.mkv"},
         0,
         3,
         "429; trying again in 1 s (retry 2 of 4, see --retry)"},
        {"--retry 0 gives the 429 at once",
         mock_key,
         {"--retry", "0", "add", hoster + "busy1-at-once.mkv"},
         13,
         1,
         "Debrid-Link error floodDetected"},
        {"a Retry-After beyond the bound is not waited for",
         mock_key,
         {"add", hoster + "busy1-after3600-long.mkv"},
         13,
         1,
         "asks to wait 3600 s before the next try, longer than the 60 s hvdl waits"},
        {"an add that timed out once sent could add the link twice",
         mock_key,
         {"--timeout", "0.5", "add", hoster + "stall-sent.mkv"},
         14,
         1,
         "(not tried again: the service may have received the request)"},
        {"a limit of the account is no rate",
         mock_key,
         {"add", hoster + "maxlink-full.mkv"},
         13,
         1,
         "maxLink: Too many links on this account (a limit of the account, which waiting does "
         "not lift)"},
        {"a GET that timed out is tried again",
         "e2e-slow",
         {"--timeout", "0.5", "--retry", "1", "validate"},
         14,
         2,
         "timed out after"},
    };
    for (const Case& c : cases) {
        s_mock->forget_requests();
        std::vector<std::string> args = {"--allow-writes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        run_result r = hvdl(c.key, args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.why;
        EXPECT_EQ(s_mock->requests().size(), c.requests) << c.why;
    }
}

// The key comes from a file, standard input or the environment, never from the command line;
// every way of not giving one says how to, and a file that holds no key says what is wrong.
TEST_F(ServiceTest, TakesTheKeyOnlyWhereItStaysPrivate) {
    const fs::path key_file = work_.path() / "key";
    struct Source {
        const char* why;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string stdin_text;
        std::string file_text;  // written to `key_file` first, when not empty
        int exit_code;
        std::string message;  // on stderr when the run fails
        std::string shell;    // how hvdl is started, when not plainly
    };
    const std::string env_key = std::string("HVDL_API_KEY=") + mock_key;
    const std::string piped_key = std::string("KEY=") + mock_key;
    const std::vector<Source> cases = {
        {"environment", {}, {env_key}, "", "", 0, ""},
        {"standard input", {"--key-file", "-"}, {}, std::string(mock_key) + "\n", "", 0, ""},
        {"file with CRLF", {"--key-file", key_file}, {}, "", std::string(mock_key) + "\r\n", 0, ""},
        {"file before environment",
         {"--key-file", key_file},
         {env_key},
         "",
         "wrong-key\n",
         11,
         "badToken"},
        {"nothing",
         {},
         {},
         "",
         "",
         2,
         "no API key given; give it with --key-file FILE (its first line), --key-file - "
         "(standard input) or the environment variable HVDL_API_KEY, or store it once with "
         "hvdl login"},
        {"empty environment", {}, {"HVDL_API_KEY="}, "", "", 2, "no API key given"},
        {"blank environment",
         {},
         {"HVDL_API_KEY= \t "},
         "",
         "",
         2,
         "no API key given (HVDL_API_KEY holds only blanks); give it with --key-file FILE"},
        {"blank file",
         {"--key-file", key_file},
         {env_key},
         "",
         "  \t\n" + std::string(mock_key) + "\n",
         2,
         "holds only blanks: no API key; give it with --key-file FILE"},
        {"refused, from the environment",
         {},
         {"HVDL_API_KEY=wrong-key"},
         "",
         "",
         11,
         "Bad API key (the service refused the API key read from the environment variable "
         "HVDL_API_KEY; give it with --key-file FILE (its first line), --key-file - (standard "
         "input) or the environment variable HVDL_API_KEY, or store it once with hvdl login)"},
        {"refused, from standard input",
         {"--key-file", "-"},
         {},
         "wrong-key\n",
         "",
         11,
         "refused the API key read from standard input (--key-file -); give it with"},
        {"empty standard input",
         {"--key-file", "-"},
         {},
         "",
         "",
         2,
         "the first line of standard input is empty: no API key",
         "true | \"$@\""},
        {"argument",
         {std::string("--key=") + mock_key},
         {},
         "",
         "",
         2,
         "the API key is never taken on the command line"},
        {"argument, separate",
         {"--api-key", mock_key},
         {},
         "",
         "",
         2,
         "the API key is never taken on the command line"},
        {"absent file",
         {"--key-file", work_.path() / "absent"},
         {},
         "",
         "",
         3,
         "No such file or directory"},
        {"folder", {"--key-file", work_.path()}, {}, "", "", 3, "it is a folder"},
        {"device", {"--key-file", "/dev/zero"}, {}, "", "", 3, "/dev/zero: it is a device"},
        {"device on standard input",
         {"--key-file", "-"},
         {},
         "",
         "",
         3,
         "cannot read standard input: it is a device, not a file"},
        {"long line",
         {"--key-file", key_file},
         {},
         "",
         std::string(5000, 'k'),
         3,
         "the first line of " + key_file.string() + " is longer than 4096 bytes: not an API key"},
        {"file others can read",
         {"--key-file", key_file},
         {},
         "",
         std::string(mock_key) + "\n",
         0,
         key_file.string() +
             " has mode 0644: other users can read it; make it yours alone with: chmod 600 " +
             key_file.string(),
         "chmod 644 \"$HOME/key\" && \"$@\""},
        // A pipe or a FIFO is read as a file is, with the same bound.
        {"pipe", {}, {piped_key}, "", "", 0, "", "\"$@\" --key-file <(printf '%s\\n' \"$KEY\")"},
        {"FIFO",
         {},
         {piped_key},
         "",
         "",
         0,
         "",
         "mkfifo \"$HOME/fifo\"; printf '%s\\n' \"$KEY\" >\"$HOME/fifo\" & \"$@\" --key-file "
         "\"$HOME/fifo\""},
        {"endless pipe",
         {},
         {},
         "",
         "",
         3,
         "is longer than 4096 bytes: not an API key",
         "\"$@\" --key-file <(cat /dev/zero)"},
        // A pipe is read up to its first line, and waited for no longer than --timeout.
        {"pipe that stays open after its line",
         {"--timeout", "2"},
         {piped_key},
         "",
         "",
         0,
         "",
         "\"$@\" --key-file <(printf '%s\\n' \"$KEY\"; sleep 3)"},
        {"FIFO nobody writes",
         {"--timeout", "1"},
         {},
         "",
         "",
         3,
         "no line came through it within 1 s (see --timeout)",
         "mkfifo \"$HOME/lonely\" && \"$@\" --key-file \"$HOME/lonely\""},
        {"pipe that sends nothing",
         {"--timeout", "0.5"},
         {},
         "",
         "",
         3,
         "no line came through it within 0.5 s (see --timeout)",
         "\"$@\" --key-file <(sleep 2)"},
    };
    size_t reached = 0;
    for (const Source& c : cases) {
        if (!c.file_text.empty()) write_file(key_file, c.file_text);
        if (!c.file_text.empty())
            fs::permissions(key_file, fs::perms::owner_read | fs::perms::owner_write);
        std::vector<std::string> args = c.args;
        args.push_back("validate");
        run_result r = run(via_mock(), args, c.env, {c.stdin_text, c.shell});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.why << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.why;
        EXPECT_THAT(r.out + r.err, ::testing::Not(HasSubstr(mock_key))) << c.why;
        if (c.exit_code == 0 || c.exit_code == 11) ++reached;
    }
    EXPECT_EQ(s_mock->requests().size(), reached) << "only runs with a key reach the service";
}

// A plug-in failure under --json: one object with the message, the exit status, the plug-in's
// code and the code's name; nothing on stderr, the exit status as without --json. A refused
// key's message says where the key was read and how to give another.
TEST_F(ServiceTest, ReportsAFailureInJson) {
    run_result r = hvdl("wrong-key", {"--json", "validate"});
    EXPECT_EQ(r.exit_code, 11);
    EXPECT_EQ(r.out, R"j({"error":"account/infos: Debrid-Link error badToken: Bad API key )j"
                     R"j((the service refused the API key read from the first line of )j"
                     R"j(--key-file )j" +
                         (work_.path() / "key").string() +
                         R"j(; give it with --key-file FILE (its first line), --key-file - )j"
                         R"j((standard input) or the environment variable HVDL_API_KEY, or store it once )j"
                     R"j(with hvdl login)",)j"
                         R"j("exit":11,"code":-1,"name":"HVRCH_E_AUTH"})j"
                         "\n");
    EXPECT_EQ(r.err, "");
}

// Nothing ever leaves in clear text because of a redirect: an answer that sends the client to
// plain http, query and key included, is refused as a transport failure. The plug-in's own
// requests are https; a link the user adds may itself be plain http (it carries no key).
TEST_F(ServiceTest, NeverFollowsARedirectToPlainHttp) {
    const std::string plain = "http://127.0.0.1:" + std::to_string(s_mock->plain_port());
    struct Case {
        std::string key;
        std::vector<std::string> args;
        int exit_code;
        std::string shown;  // on stdout when the run succeeds, on stderr when it fails
        // Requests that arrived on the plain port. The exit status alone would not do: 0 here
        // proves that the redirect was refused before anything was sent, not after.
        size_t plain_requests;
    };
    const std::string refused =
        "hvdl follows redirects only to https and refused one to " + plain + "/";
    // The first two cases redirect the plug-in's own calls, one GET and one POST; the third
    // redirects the fetch of a user's file. The last one starts at plain http, ends with 0 and
    // leaves exactly one plain request, the fetch of the torrent.
    const std::vector<Case> cases = {
        {"e2e-redirect-http", {"validate"}, 14, refused, 0},
        {"e2e-redirect-http",
         {"--allow-writes", "add", "magnet:?xt=urn:btih:" + std::string(40, 'a')},
         14,
         refused,
         0},
        {mock_key,
         {"--allow-writes", "add", "https://debrid-link.com/e2e/files/to-http.torrent"},
         14,
         refused,
         0},
        {mock_key,
         {"--allow-writes", "add", plain + "/e2e/files/sample.torrent"},
         0,
         "Sample.Clip.2024.mkv",
         1},
    };
    for (const Case& c : cases) {
        s_mock->forget_requests();
        run_result r = hvdl(c.key, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << ": " << r.err;
        EXPECT_THAT(c.exit_code == 0 ? r.out : r.err, HasSubstr(c.shown)) << c.args.back();
        size_t plain_requests = 0;
        for (const logged_request& sent : s_mock->requests()) {
            // API calls made over https during the same run are skipped; they carry the key
            // legitimately.
            if (sent.scheme != "http") continue;
            ++plain_requests;
            EXPECT_THAT(sent.query, ::testing::Not(HasSubstr("apikey"))) << c.args.back();
        }
        EXPECT_EQ(plain_requests, c.plain_requests) << c.args.back();
    }
}

// A refused redirect names where it pointed, redacted and kept short, whatever the scheme:
// libcurl itself reports a data: target as the URL it came from, and a file: one as no host.
TEST_F(ServiceTest, NamesTheRedirectItRefused) {
    const std::string plain = "http://127.0.0.1:" + std::to_string(s_mock->plain_port());
    struct Case {
        std::string key;
        std::vector<std::string> args;
        // Redaction replaces the value and keeps the parameter's name, so a target with a key is
        // expected to end in "apikey=***".
        std::string target;  // as the message shows it
    };
    const std::string files = "https://debrid-link.com/e2e/files/";
    // One case for each scheme: http, data, file and ftp. They share one message, so the wording
    // does not depend on how libcurl reports the scheme.
    const std::vector<Case> cases = {
        {"e2e-redirect-http", {"validate"}, plain + "/api/v2/account/infos?apikey=***"},
        {mock_key,
         {"--allow-writes", "add", files + "to-data.torrent"},
         "data:application/x-bittorrent;base64,QUFBQUFB"},
        {mock_key, {"--allow-writes", "add", files + "to-file.torrent"}, "file:///etc/passwd"},
        {mock_key,
         {"--allow-writes", "add", files + "to-ftp.torrent"},
         "ftp://files.example/x.torrent?apikey=***"},
    };
    for (const Case& c : cases) {
        run_result r = hvdl(c.key, c.args);
        EXPECT_EQ(r.exit_code, 14) << c.args.back() << ": " << r.err;
        EXPECT_THAT(
            r.err, HasSubstr("hvdl follows redirects only to https and refused one to " + c.target))
            << c.args.back();
        // The expected target proves what is shown; these two checks prove what is not, anywhere
        // in the message.
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("secret"))) << c.args.back();
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("QX-LEAK"))) << c.args.back();
        // The bound covers all of stderr, not just the target.
        EXPECT_LT(r.err.size(), 300u) << "a long target is cut: " << r.err;
    }
}

// libcurl gives up on a header line over its limit as if memory had run out; the user hears what
// the server did.
TEST_F(ServiceTest, NamesAnOverlongHeaderLine) {
    run_result r = hvdl(mock_key, {"--allow-writes", "add",
                                   "https://debrid-link.com/e2e/files/long-header.torrent"});
    EXPECT_EQ(r.exit_code, 14) << r.err;
    EXPECT_THAT(r.err, HasSubstr("the server sent a header line longer than 102400 bytes"));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("ut of memory")));
}

// The man page warns that libcurl writes the TLS secrets of every connection where
// SSLKEYLOGFILE says, which exposes the key to whoever captured the traffic; the warning holds
// only as long as libcurl does so.
TEST_F(ServiceTest, WarnsOfTheTlsSecretsLibcurlWritesForSslKeyLogFile) {
    const fs::path secrets = work_.path() / "tls-secrets";
    // Uses run() because the test needs an extra environment variable, which hvdl() has no
    // parameter for; the key therefore comes from the environment too.
    run_result r =
        run(via_mock(), {"validate"},
            {std::string("HVDL_API_KEY=") + mock_key, "SSLKEYLOGFILE=" + secrets.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // This label belongs to TLS 1.3 in the key log format, so the check also depends on the
    // connection to the mock using that version.
    EXPECT_THAT(read_file(secrets), HasSubstr("CLIENT_TRAFFIC_SECRET_0 "));
    // Printing the man page needs neither a key nor a connection. The search includes the bold
    // macro and the newline, so the variable must have an entry of its own and not just a mention
    // in a sentence.
    EXPECT_THAT(run({}, {"--generate-doc=man"}).out, HasSubstr(".B SSLKEYLOGFILE\n"));
}

// Each account keeps its own numbered listing, and the demo's never mixes with a real one.
TEST_F(ServiceTest, KeepsOneListingPerAccountAndMode) {
    ASSERT_EQ(hvdl(mock_key, {"ls", "downloader"}).exit_code, 0);
    // Runs between the account's listing and its use. If both shared one cache file, the "url 1"
    // below would resolve to a demo item.
    ASSERT_EQ(run({}, {"--demo", "ls", "seedbox"}).exit_code, 0);
    EXPECT_EQ(hvdl(mock_key, {"url", "1"}).out,
              "https://debrid-link.com/e2e/dl/Big.Buck.Bunny.2008.1080p.mkv\n");
    // A different key with no listing of its own. Status 2 shows that the number was not looked up
    // in the other account's listing.
    run_result other = hvdl("e2e-slow", {"url", "1"});
    EXPECT_EQ(other.exit_code, 2);
    EXPECT_THAT(other.err, HasSubstr("no listing yet"));
    size_t files = 0;
    for (const auto& f : fs::directory_iterator(work_.path() / "cache" / "hvdl")) {
        // The mock's account name and e-mail begin with "e2e", as does the second key, so a file
        // name built from them in clear would be caught here.
        EXPECT_THAT(f.path().filename().string(), ::testing::Not(HasSubstr("e2e")));
        ++files;
    }
    // One file for the mock account and one for the demo. The refused url run must leave none.
    EXPECT_EQ(files, 2u);
}

}  // namespace
