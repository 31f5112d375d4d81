// Adding downloads through the scripted fake transport: the configuration, the requests sent
// for each kind of link and the whole JSON texts handed back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hvdl_adding.h"
#include "hvdl_io.h"
#include "service_fixture.h"
#include "test_transport.h"
#include "torrent_fixture.h"

namespace {

// ---- Download configuration -------------------------------------------------------------------

TEST(AddingConfig, ReadsTheLink) {
    struct Case {
        std::string json;
        int want;
        const char* msg;
    };
    const std::string max_link(HVDL_MAX_LINK, 'a');
    const Case cases[] = {
        {R"({"Link":"x","FullSeason":true,"Season":3,"Episode":4294967303,"KeepInstantOnly":true})",
         HVRCH_OK, ""},
        {R"({"Link":"x","FullSeason":1,"Season":"3","Episode":2.0,"KeepInstantOnly":"true"})",
         HVRCH_OK, ""},
        {"{\"Link\":\"" + max_link + "\"}", HVRCH_OK, ""},
        {"{\"Link\":\"" + max_link + "a\"}", HVRCH_E_CONFIG, "Link longer than 3 KiB"},
        {"{}", HVRCH_E_CONFIG, "config has no Link"},
        {R"({"Link":5})", HVRCH_E_CONFIG, "config has no Link"},
        {R"({"Link":"","Link":"x"})", HVRCH_E_CONFIG, "config has no Link"},
        {R"({"Link":"\u0000x"})", HVRCH_E_CONFIG, "config has no Link"},
        {R"(["Link"])", HVRCH_E_CONFIG, "config is not a JSON object"},
        {R"({"Link":"x",})", HVRCH_E_CONFIG, "config is not a JSON object"},
    };
    for (const Case& c : cases) {
        hvdl_dlcfg cfg{};
        char msg[128] = {};
        EXPECT_EQ(hvdl_dlcfg_parse(Op(msg, sizeof msg), c.json.c_str(), &cfg), c.want) << c.json;
        EXPECT_STREQ(msg, c.msg) << c.json;
        EXPECT_EQ(cfg.link != nullptr, c.want == HVRCH_OK) << c.json;
        hvdl_dlcfg_free(&cfg);
        EXPECT_EQ(cfg.link, nullptr);
    }
    hvdl_dlcfg cfg{};
    char msg[128] = {};
    EXPECT_EQ(hvdl_dlcfg_parse(Op(msg, sizeof msg), nullptr, &cfg), HVRCH_E_CONFIG);
    EXPECT_STREQ(msg, "config is not a JSON object");
}

// ---- Download ----------------------------------------------------------------------------------

const char kHosterLink[] = "https://host.example/f/abc?x=1";
const std::string kHosterAdd =
    authed(api("/downloader/add?url=https%3A%2F%2Fhost.example%2Ff%2Fabc%3Fx%3D1&password="));
const std::string kSeedboxAdd = authed(api("/seedbox/add"));
const char kTorrent[] = "d8:announce17:http://t/announce4:infod6:lengthi5e4:name1:aee";
const char kHosted[] =
    R"({"id":"h1","name":"Show.mkv","size":1234,"downloadUrl":"https://dl.example/h1"})";
const std::string kHostedResult =
    std::string(R"({"InstantURL":"https://dl.example/h1","InstantName":"Show.mkv",)") +
    R"("InstantSize":1234,"Payload":{"Files":[)" + kHosted + "]}}";

class Adding : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        tap_.forward_to(hvdl_io_fake());
        s_.io = &io_;
    }
    int download(const std::string& config) {
        return hvdl_do_download(&op_, config.c_str(), &out_);
    }
    static std::string config(const std::string& link) { return "{\"Link\":\"" + link + "\"}"; }

    // Passes every request on to the fake and notes the content type of each POST, which the
    // fake itself does not keep. A test may route a URL to an answer with NUL bytes in it,
    // which the fake's texts cannot hold.
    test_support::Transport tap_;
    const halvex_io io_ = tap_.io;
};

TEST_F(Adding, RefusesWithoutWritesBeforeReadingAnything) {
    for (const char* cfg : {"not json", R"({"Link":"https://host.example/f/abc?x=1"})"}) {
        fresh();
        hvdl_op read_only = op_;
        read_only.writes = false;
        EXPECT_EQ(hvdl_do_download(&read_only, cfg, &out_), HVRCH_E_REFUSED_WRITE);
        EXPECT_EQ(msg(), "download() adds items to the account; call hvdl_allow_writes(1) first");
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
    }
}

TEST_F(Adding, ConfigurationErrorsComeBeforeAnyRequest) {
    EXPECT_EQ(download(R"({"Link":""})"), HVRCH_E_CONFIG);
    EXPECT_EQ(msg(), "config has no Link");
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
}

TEST_F(Adding, MagnetGoesToTheDownloaderOnly) {
    const std::string magnet = std::string("magnet:?xt=urn:btih:") + kHex40 + "&dn=Show";
    const std::string url = authed(api("/downloader/add?url=magnet%3A%3Fxt%3Durn%3Abtih%3A" +
                                       std::string(kHex40) + "%26dn%3DShow&password="));
    hvdl_fake_set("POST", url.c_str(), 200, ok(kHosted).c_str());
    ASSERT_EQ(download(config(magnet)), HVRCH_OK) << msg();
    EXPECT_EQ(out(), kHostedResult);
    EXPECT_EQ(hvdl_fake_calls("POST", url.c_str()), 1);
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 1);
    EXPECT_STREQ(hvdl_fake_last_body(url.c_str()), "");
    EXPECT_EQ(tap_.content_types(), std::vector<std::string>{"application/x-www-form-urlencoded"});
}

TEST_F(Adding, MagnetRefusalIsNotFollowedByAFetch) {
    const std::string magnet = std::string("magnet:?xt=urn:btih:") + kHex40;
    EXPECT_EQ(download(config(magnet)), HVRCH_E_NOTFOUND);  // unscripted: the fake answers 404
    EXPECT_EQ(msg(), "downloader/add answered HTTP 404");
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 1);
}

TEST_F(Adding, AcceptedHosterLinkNeedsOneRequest) {
    struct Case {
        const char* hosted;
        std::string want;
    };
    const Case cases[] = {
        {kHosted, kHostedResult},
        {R"([{"id":"h2","files":[{"downloadUrl":"https://dl/2","name":"f","size":0}]},{"id":"h3"}])",
         R"({"InstantURL":"https://dl/2","InstantName":"f","InstantSize":0,"Payload":{"Files":[)"
         R"([{"id":"h2","files":[{"downloadUrl":"https://dl/2","name":"f","size":0}]},{"id":"h3"}]]}})"},
        {R"({"id":"h4","size":"big"})",
         R"({"InstantURL":"","InstantName":"","Payload":{"Files":[{"id":"h4","size":"big"}]}})"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("POST", kHosterAdd.c_str(), 200, ok(c.hosted).c_str());
        ASSERT_EQ(download(config(kHosterLink)), HVRCH_OK) << c.hosted << ": " << msg();
        EXPECT_EQ(out(), c.want);
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 1) << c.hosted;
    }
}

TEST_F(Adding, KeyAndQuotaRefusalsEndTheCall) {
    struct Case {
        int status;
        std::string body;
        int want;
        const char* msg;
    };
    const Case cases[] = {
        {401, "", HVRCH_E_AUTH, "downloader/add answered HTTP 401"},
        {403, refused("authExpired"), HVRCH_E_AUTH,
         "downloader/add: Debrid-Link error authExpired: no"},
        {429, "", HVRCH_E_RATE, "downloader/add answered HTTP 429"},
        {200, refused("badToken"), HVRCH_E_AUTH, "downloader/add: Debrid-Link error badToken: no"},
        {200, refused("maxLink"), HVRCH_E_RATE, "downloader/add: Debrid-Link error maxLink: no"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("POST", kHosterAdd.c_str(), c.status, c.body.c_str());
        hvdl_fake_set("GET", kHosterLink, 200, kTorrent);
        EXPECT_EQ(download(config(kHosterLink)), c.want) << c.status << c.body;
        EXPECT_EQ(msg(), c.msg);
        EXPECT_EQ(hvdl_fake_calls("GET", kHosterLink), 0) << c.status << c.body;
    }
}

TEST_F(Adding, OtherRefusalsFetchTheLinkWithoutTheKey) {
    struct Case {
        int status;
        std::string body;
    };
    const Case cases[] = {
        {404, ""},
        {503, "<html>busy</html>"},
        {302, ""},
        {200, refused("unsupportedHoster")},
        {200, refused("somethingNew")},
        {200, ok(R"({"name":"no id"})")},
        {200, "not json"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("POST", kHosterAdd.c_str(), c.status, c.body.c_str());
        hvdl_fake_set("GET", kHosterLink, 200, "<!doctype html><html>a page</html>");
        EXPECT_EQ(download(config(kHosterLink)), HVRCH_E_PROTOCOL) << c.status << c.body;
        EXPECT_EQ(msg(), "Link is not a magnet, a redirect-to-magnet or a torrent file");
        EXPECT_EQ(hvdl_fake_calls("GET", kHosterLink), 1) << c.status << c.body;
        EXPECT_STREQ(hvdl_fake_last_url(), kHosterLink);
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 2) << "nothing is uploaded";
    }
}

// Only a web URL with a host is fetched on the user's behalf; for any other link the service's
// refusal is the answer, with its own code and message.
TEST_F(Adding, OnlyWebLinksWithAHostAreFetched) {
    struct Case {
        const char* link;
        bool fetched;
        const char* why;
    };
    const Case cases[] = {
        {"https://host.example/t.torrent", true, "https"},
        {"HTTP://host.example:8080/t", true, "http, any letter case, with a port"},
        {"https://u:pw@host.example/t", true, "user information before the host"},
        {"http://[::1]/t", true, "an IPv6 host"},
        {"file:///etc/passwd", false, "a local file"},
        {"gopher://host.example/1", false, "another protocol"},
        {"/etc/passwd", false, "a bare path"},
        {"not a url", false, "words"},
        {"https:", false, "no authority"},
        {"https:///t", false, "an empty host"},
        {"https://u@:80/t", false, "only user information and a port"},
        {"http://[]/t", false, "empty brackets"},
        {"https:\\\\host.example/t", false, "backslashes for slashes"},
        {" https://host.example/t", false, "a leading blank"},
        {"https://host.example/a b", false, "a blank inside"},
        {"https://host.example/\r\nX: y", false, "a line break inside"},
    };
    struct Refusal {
        int status;
        std::string body;
        int want;
        const char* msg;
    };
    const Refusal refusals[] = {
        {404, "", HVRCH_E_NOTFOUND, "downloader/add answered HTTP 404"},
        {200, refused("unsupportedHoster"), HVRCH_E_NOTFOUND,
         "Debrid-Link error unsupportedHoster: no"},
    };
    for (const Case& c : cases) {
        for (const Refusal& r : refusals) {
            fresh();
            char* enc = halvex_percent_encode(c.link);
            const std::string add =
                authed(api("/downloader/add?url=" + std::string(enc) + "&password="));
            free(enc);
            hvdl_fake_set("POST", add.c_str(), r.status, r.body.c_str());
            hvdl_fake_set("GET", c.link, 200, "<html>a page</html>");
            hvdl_buf json = {};
            hvdl_buf_json_str(&json, c.link);
            ASSERT_TRUE(hvdl_buf_ok(&json));
            const int rc = download("{\"Link\":" + std::string(json.p) + "}");
            hvdl_buf_free(&json);
            if (c.fetched) {
                EXPECT_EQ(hvdl_fake_calls("GET", c.link), 1) << c.why;
                continue;
            }
            EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 1) << c.why << ": nothing fetched";
            EXPECT_EQ(rc, r.want) << c.why;
            EXPECT_EQ(msg(), r.msg) << c.why;
        }
    }
}

TEST_F(Adding, TorrentBehindARefusedLinkIsUploadedAsMultipart) {
    hvdl_fake_set("POST", kHosterAdd.c_str(), 200, refused("unknowHoster").c_str());
    hvdl_fake_set("GET", kHosterLink, 404, kTorrent);  // the status of the fetch is not examined
    hvdl_fake_set("POST", kSeedboxAdd.c_str(), 200, ok(kHosted).c_str());
    ASSERT_EQ(download(config(kHosterLink)), HVRCH_OK) << msg();
    EXPECT_EQ(out(), kHostedResult);
    EXPECT_EQ(hvdl_fake_calls("POST", kSeedboxAdd.c_str()), 1);
    EXPECT_EQ(hvdl_fake_last_body(kSeedboxAdd.c_str()),
              std::string("--hvdltorrent\r\n"
                          "Content-Disposition: form-data; name=\"file\"; "
                          "filename=\"upload.torrent\"\r\n"
                          "Content-Type: application/x-bittorrent\r\n"
                          "\r\n") +
                  kTorrent + "\r\n--hvdltorrent--\r\n");
    EXPECT_EQ(tap_.content_types(),
              (std::vector<std::string>{"application/x-www-form-urlencoded",
                                        "multipart/form-data; boundary=hvdltorrent"}));
}

TEST_F(Adding, TorrentCutAtItsFirstNulIsNotUploaded) {
    hvdl_fake_set("POST", kHosterAdd.c_str(), 200, refused("unknowHoster").c_str());
    hvdl_fake_set("POST", kSeedboxAdd.c_str(), 200, ok(kHosted).c_str());
    tap_.route(kHosterLink, test_support::Answer::ok(real_shaped_torrent()));
    EXPECT_EQ(download(config(kHosterLink)), HVRCH_E_PROTOCOL);
    EXPECT_EQ(msg(),
              "the torrent file behind this link arrived incomplete: it holds binary data that the "
              "transport cannot carry whole; add the torrent's magnet link instead");
    EXPECT_EQ(hvdl_fake_calls("POST", kSeedboxAdd.c_str()), 0) << "nothing is uploaded";
}

TEST_F(Adding, FallbackFailuresReportTheFailingStep) {
    struct Case {
        const char* why;
        void (*script)();
        int want;
        const char* msg;  // exact, or a part of it when `exact` is false
        bool exact;
    };
    const Case cases[] = {
        {"fetch fails in the transport", [] { hvdl_fake_fail("GET", kHosterLink, "dns failure"); },
         HVRCH_E_NETWORK, "dns failure", false},
        {"empty fetched body", [] { hvdl_fake_set("GET", kHosterLink, 200, ""); }, HVRCH_E_PROTOCOL,
         "Link is not a magnet, a redirect-to-magnet or a torrent file", true},
        {"upload rate-limited",
         [] {
             hvdl_fake_set("GET", kHosterLink, 200, kTorrent);
             hvdl_fake_set("POST", kSeedboxAdd.c_str(), 429, refused("maxSeedbox").c_str());
         },
         HVRCH_E_RATE, "seedbox/add: Debrid-Link error maxSeedbox: no", true},
        {"upload answer without a hosted file",
         [] {
             hvdl_fake_set("GET", kHosterLink, 200, kTorrent);
             hvdl_fake_set("POST", kSeedboxAdd.c_str(), 200, ok(R"({"id":""})").c_str());
         },
         HVRCH_E_PROTOCOL, "downloader/add returned no hosted-file id", true},
        {"upload fails in the transport",
         [] {
             hvdl_fake_set("GET", kHosterLink, 200, kTorrent);
             hvdl_fake_fail("POST", kSeedboxAdd.c_str(), "reset by peer");
         },
         HVRCH_E_NETWORK, "reset by peer", false},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("POST", kHosterAdd.c_str(), 404, "");
        c.script();
        EXPECT_EQ(download(config(kHosterLink)), c.want) << c.why;
        if (c.exact)
            EXPECT_EQ(msg(), c.msg) << c.why;
        else
            EXPECT_NE(msg().find(c.msg), std::string::npos) << c.why << ": " << msg();
    }
}

TEST_F(Adding, RequestUrlsOfEveryLengthUpToTheLimitAreSentWhole) {
    // Around the stack room a request URL is built in (1 KiB, its NUL included), and at the
    // limit; a "/" takes three bytes once encoded.
    const std::string bare =
        authed(api("/downloader/add?url=https%3A%2F%2Fhost.example%2F&password="));
    for (size_t total : {1023u, 1024u, 1025u, 8192u}) {
        const size_t slashes = (total - bare.size()) / 3;
        const std::string letters(total - bare.size() - 3 * slashes, 'a');
        const std::string link = "https://host.example/" + letters + std::string(slashes, '/');
        std::string encoded = "https%3A%2F%2Fhost.example%2F" + letters;
        for (size_t i = 0; i < slashes; i++) encoded += "%2F";
        const std::string url = authed(api("/downloader/add?url=" + encoded + "&password="));
        ASSERT_EQ(url.size(), total);
        fresh();
        hvdl_fake_set("POST", url.c_str(), 200, ok(kHosted).c_str());
        ASSERT_EQ(download(config(link)), HVRCH_OK) << total << ": " << msg();
        EXPECT_EQ(hvdl_fake_calls("POST", url.c_str()), 1) << total;
    }
}

TEST_F(Adding, OverlongEncodedLinkFailsBeforeSendingOnBothPaths) {
    const std::string spaces(3000, ' ');  // each space is three bytes once encoded
    const std::string links[] = {"https://host.example/" + spaces,
                                 std::string("magnet:?xt=urn:btih:") + kHex40 + "&dn=" + spaces};
    for (const std::string& link : links) {
        fresh();
        EXPECT_EQ(download(config(link)), HVRCH_E_NETWORK) << link.substr(0, 30);
        EXPECT_EQ(msg(), "request URL longer than 8 KiB");
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
    }
}

}  // namespace
