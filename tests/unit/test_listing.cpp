// The folder listings through the scripted fake transport: the requests they send and the whole
// JSON texts they hand back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "hvdl_listing.h"
#include "hvdl_wire.h"
#include "service_fixture.h"

namespace {

// ---- Listings ----------------------------------------------------------------------------------

using Listing = ServiceTest;

const std::string kDownloaderUrl = authed(api("/downloader/list?page=0&perPage=50"));
const std::string kSeedboxUrl = authed(api("/seedbox/list?page=-1&perPage=-1"));

TEST_F(Listing, RootIsConstantAndSendsNothing) {
    hvdl_fake_fail("GET", kDownloaderUrl.c_str(), nullptr);
    ASSERT_EQ(hvdl_do_list_root(Op(msg_, sizeof msg_), &out_), HVRCH_OK);
    EXPECT_EQ(out(), R"([{"name":"downloader","path":"downloader","folder":true,"size":-1},)"
                     R"({"name":"seedbox","path":"seedbox","folder":true,"size":-1}])");
    EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
}

TEST_F(Listing, DownloaderListsTheFirstPageAsFileItems) {
    struct Case {
        const char* value;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {R"([{"id":"d1","name":"a.mkv","downloadUrl":"https://dl/a","size":10},)"
         R"({"size":20,"downloadUrl":"https://dl/b","name":"b","id":"d2"}])",
         R"([{"name":"a.mkv","path":"https://dl/a","folder":false,"size":10,"locator":"https://dl/a","id":"d1"},)"
         R"({"name":"b","path":"https://dl/b","folder":false,"size":20,"locator":"https://dl/b","id":"d2"}])",
         "two links, fixed member order"},
        {"[]", "[]", "empty account"},
        {R"({"value":[{"id":"d3","name":"c"}]})",
         R"([{"name":"c","path":"","folder":false,"size":-1,"locator":"","id":"d3"}])",
         "list under value, no download URL"},
        {R"([{"id":"d4","downloadUrl":"u"},{"name":"n","size":1.5},7])",
         R"([{"name":"d4","path":"u","folder":false,"size":-1,"locator":"u","id":"d4"},)"
         R"({"name":"n","path":"","folder":false,"size":-1,"locator":"","id":""},)"
         R"({"name":"","path":"","folder":false,"size":-1,"locator":"","id":""}])",
         "id stands in for the name; odd rows keep their place"},
        {R"([{"id":"d5","name":"\u0000n","downloadUrl":"https://dl/e\u0000x"},{"id":"\u0000d6","downloadUrl":"u"}])",
         R"([{"name":"","path":"https://dl/e","folder":false,"size":-1,"locator":"https://dl/e","id":"d5"},)"
         R"({"name":"","path":"u","folder":false,"size":-1,"locator":"u","id":""}])",
         "texts end at their first NUL"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(c.value).c_str());
        ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << c.why << ": " << msg();
        EXPECT_EQ(out(), c.want) << c.why;
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 1) << c.why;
    }
}

// The file item of a record with the given name, link, size and id, all written as they are.
std::string file_item(const std::string& name, const std::string& link, const std::string& size,
                      const std::string& id) {
    return "{\"name\":\"" + name + "\",\"path\":\"" + link +
           "\",\"folder\":false,\"size\":" + size + ",\"locator\":\"" + link + "\",\"id\":\"" + id +
           "\"}";
}

TEST_F(Listing, DownloaderListsRecordsOfEveryShapeInTheirPlace) {
    const std::string none = file_item("", "", "-1", "");
    struct Case {
        const char* record;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {R"({"id":"a1","name":"Movie.mkv","downloadUrl":"https://dl.example/a1","size":1000,"extra":{}})",
         file_item("Movie.mkv", "https://dl.example/a1", "1000", "a1"), "complete record"},
        {"7", none, "number"},
        {R"("text")", none, "string"},
        {"null", none, "null"},
        {"{}", none, "empty object"},
        {R"({"id":"b2"})", file_item("b2", "", "-1", "b2"), "id stands in for a missing name"},
        {R"({"id":"c3","name":""})", file_item("", "", "-1", "c3"), "an empty name stays empty"},
        {R"({"id":"d4","name":17,"downloadUrl":5})", file_item("d4", "", "-1", "d4"),
         "members of the wrong type count as absent"},
        {R"({"name":"first","name":"second","size":1.5})", file_item("first", "", "-1", ""),
         "first occurrence counts; a fraction is no size"},
        {R"({"id":"q","id":"r","downloadUrl":"1","downloadUrl":"2","size":3,"size":4})",
         file_item("q", "1", "3", "q"), "first occurrence of every member"},
        {R"({"size":"10"})", none, "size as a string"},
        {R"({"size":null})", none, "size null"},
        {R"({"size":-5})", file_item("", "", "-5", ""), "negative size passes"},
        {R"({"size":1e3})", none, "size with an exponent"},
        {R"({"size":18446744073709551615})", none, "largest unsigned keeps its bits"},
        {R"({"size":9223372036854775808})", file_item("", "", "-9223372036854775808", ""),
         "unsigned above the signed range turns negative"},
        {R"({"size":100000000000000000000})", none, "beyond 64 bits"},
        {R"({"downloadUrl":"","id":""})", none, "empty strings"},
        {R"({"na\u006de":"n","download\u0055rl":"u","\u0069d":"i"})",
         file_item("n", "u", "-1", "i"), "member names match once unescaped"},
        {R"({"name":"a\u0000b","downloadUrl":"u\u0000v","id":"i\u0000j"})",
         file_item("a", "u", "-1", "i"), "a text ends at its first NUL"},
        {R"({"name":"\u0000x","id":"k"})", file_item("", "", "-1", "k"),
         "a name that is only a NUL is empty, not missing"},
        {"{\"name\":\"t\\tq\\\"b\\\\s\x7f\xc3\xa9\\u0001\"}",
         file_item("t\\tq\\\"b\\\\s\\u007f\xc3\xa9\\u0001", "", "-1", ""), "escaped for the host"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200,
                      ok(std::string("[") + c.record + "]").c_str());
        ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << c.why << ": " << msg();
        EXPECT_EQ(out(), "[" + c.want + "]") << c.why;
    }

    // All of them in one answer: one item per record, in order, one comma between two.
    std::string all = "[", want = "[";
    for (const Case& c : cases) {
        all += (all.size() > 1 ? "," : "") + std::string(c.record);
        want += (want.size() > 1 ? "," : "") + c.want;
    }
    fresh();
    hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(all + "]").c_str());
    ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << msg();
    EXPECT_EQ(out(), want + "]");
}

TEST_F(Listing, DownloaderFindsTheListInTheArrayOrItsValueMember) {
    struct Case {
        std::string payload;
        int rc;
        const char* want;
        const char* why;
    };
    const std::string x = file_item("x", "", "-1", "x");
    const Case cases[] = {
        {"[]", HVRCH_OK, "[]", "empty array"},
        {R"({"value":[]})", HVRCH_OK, "[]", "empty wrapped list"},
        {R"({"page":0,"value":[{"id":"x"}],"value":"no"})", HVRCH_OK, nullptr,
         "first value counts"},
        {R"({"value":{"id":"x"}})", HVRCH_E_PROTOCOL, nullptr, "value is an object"},
        {R"({"Value":[]})", HVRCH_E_PROTOCOL, nullptr, "no value member"},
        {"{}", HVRCH_E_PROTOCOL, nullptr, "empty object"},
        {R"("[]")", HVRCH_E_PROTOCOL, nullptr, "string"},
        {"null", HVRCH_E_PROTOCOL, nullptr, "null"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(c.payload).c_str());
        EXPECT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), c.rc) << c.why;
        if (c.rc != HVRCH_OK)
            EXPECT_EQ(msg(), "downloader/list returned no list") << c.why;
        else
            EXPECT_EQ(out(), c.want != nullptr ? std::string(c.want) : "[" + x + "]") << c.why;
    }
}

// `n` downloader records and the file items they list as.
std::string records(int n) {
    std::string out = "[";
    for (int i = 0; i < n; i++)
        out += (i > 0 ? ",{\"id\":\"d" : "{\"id\":\"d") + std::to_string(i) + "\"}";
    return out + "]";
}
std::string record_items(int n) {
    std::string out;
    for (int i = 0; i < n; i++) {
        std::string id = "d" + std::to_string(i);
        out += (i > 0 ? "," : "") + file_item(id, "", "-1", id);
    }
    return out;
}

std::string next_item(const std::string& name, const std::string& page) {
    return R"({"name":")" + name + R"(","path":"downloader/page/)" + page +
           R"(","folder":true,"size":-1,"id":"","locator":"downloader/page/)" + page + "\"}";
}

TEST_F(Listing, DownloaderEndsWithTheNextPageTheAnswerAnnounces) {
    cfg_.paging = true;
    const std::string two = records(2), fifty = records(50);
    auto env = [](const std::string& value, const std::string& beside) {
        return "{\"success\":true,\"value\":" + value + beside + "}";
    };
    auto paged = [](const std::string& rows, const std::string& pagination) {
        return "{\"value\":" + rows + ",\"pagination\":" + pagination + "}";
    };
    struct Case {
        long long page;
        std::string body;
        int rows;
        std::string next;  // "" when the listing has no next-page item
        const char* why;
    };
    const Case cases[] = {
        {0, env(two, R"(,"pagination":{"page":0,"pages":3,"next":1,"previous":-1})"), 2,
         next_item("More links (page 2 of 3)", "1"), "beside the value"},
        {0, env(paged(two, R"({"pages":3,"next":1})"), ""), 2,
         next_item("More links (page 2 of 3)", "1"), "inside an object payload"},
        {0, env(paged(two, R"({"next":1})"), R"(,"pagination":{"pages":1,"next":-1})"), 2, "",
         "the envelope's members come first"},
        {0, env(paged(two, R"({"next":1})"), R"(,"pagination":7)"), 2,
         next_item("More links (page 2)", "1"), "a pagination that is no object is none"},
        {2, env(two, R"(,"pagination":{"next":3})"), 2, next_item("More links (page 4)", "3"),
         "next without a count"},
        {1, env(two, R"(,"pagination":{"next":1,"pages":3})"), 2,
         next_item("More links (page 3 of 3)", "2"), "next not past the page: the count decides"},
        {0, env(two, R"(,"pagination":{"next":5,"pages":3})"), 2,
         next_item("More links (page 6)", "5"), "a count below the next page is not shown"},
        {2, env(two, R"(,"pagination":{"page":2,"pages":3,"next":-1})"), 2, "", "last page"},
        {0, env(two, R"(,"pagination":{"next":"1","pages":"3"})"), 2, "", "texts are no numbers"},
        {0, env(two, R"(,"pagination":{"next":1.0,"pages":3e0})"), 2, "", "nor are fractions"},
        {0, env(two, R"(,"pagination":{"next":-5,"pages":-1})"), 2, "", "negative"},
        {0, env(two, R"(,"pagination":{"next":2147483648})"), 2, "", "beyond the last page"},
        {0, env(two, R"(,"pagination":{"next":18446744073709551615})"), 2, "",
         "beyond 64 bits signed"},
        {2147483647, env(two, R"(,"pagination":{"pages":9223372036854775807})"), 2, "",
         "no page after the last one"},
        {0, env(fifty, ""), 50, next_item("More links (page 2)", "1"),
         "a full page without paging members"},
        {4, env(fifty, ""), 50, next_item("More links (page 6)", "5"), "from a later page"},
        {0, env(records(49), ""), 49, "", "a page that is not full"},
        {0, env(fifty, R"(,"pagination":{"page":0})"), 50, "",
         "a full page whose members announce none"},
        {0, env("[]", R"(,"pagination":{"next":1})"), 0, next_item("More links (page 2)", "1"),
         "no rows: the item alone"},
    };
    for (const Case& c : cases) {
        fresh();
        std::string number = std::to_string(c.page);
        std::string url = authed(api("/downloader/list?page=" + number + "&perPage=50"));
        hvdl_fake_set("GET", url.c_str(), 200, c.body.c_str());
        ASSERT_EQ(hvdl_do_list_downloader(&op_, c.page, &out_), HVRCH_OK) << c.why << ": " << msg();
        std::string items = record_items(c.rows);
        EXPECT_EQ(out(), "[" + items + (c.next.empty() || items.empty() ? "" : ",") + c.next + "]")
            << c.why;
    }
}

TEST_F(Listing, DownloaderWithoutPagingListsThePageAlone) {
    const std::string want = "[" + record_items(50) + "]";
    for (const char* beside : {"", R"(,"pagination":{"page":0,"pages":3,"next":1})"}) {
        fresh();
        std::string body = "{\"success\":true,\"value\":" + records(50) + beside + "}";
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, body.c_str());
        ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << msg();
        EXPECT_EQ(out(), want) << beside;
    }
}

TEST_F(Listing, DownloaderPassesEnvelopeFailuresThrough) {
    struct Case {
        const char* body;
        int rc;
        const char* msg;
    };
    const Case cases[] = {
        {R"({"success":false,"error":"badToken","error_description":"bad"})", HVRCH_E_AUTH,
         "Debrid-Link error badToken: bad"},
        {"", HVRCH_E_PROTOCOL, "empty response body"},
        {R"({"success":true,"value":[]} [])", HVRCH_E_PROTOCOL, "response is not a JSON object"},
        {"{\"success\":true,\"value\":[\"\xff\"]}", HVRCH_E_PROTOCOL,
         "response is not a JSON object"},
        {R"({"success":"true","value":[]})", HVRCH_E_PROTOCOL, "response has no success field"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, c.body);
        EXPECT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), c.rc) << c.body;
        EXPECT_EQ(msg(), c.msg) << c.body;
    }
}

TEST_F(Listing, DownloaderAnswerMayHaveBlanksAroundItAndNothingElse) {
    const std::string answer = ok(R"([{"id":"x"}])");
    struct Case {
        std::string body;
        int rc;
        const char* why;
    };
    const Case cases[] = {
        {" \t\r\n" + answer + " \t\r\n", HVRCH_OK, "JSON white space on both sides"},
        {answer + "\f", HVRCH_E_PROTOCOL, "a form feed is no JSON white space"},
        {answer + "{}", HVRCH_E_PROTOCOL, "a second value"},
        {answer + " ]", HVRCH_E_PROTOCOL, "a stray bracket after blanks"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, c.body.c_str());
        EXPECT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), c.rc) << c.why;
        if (c.rc == HVRCH_OK)
            EXPECT_EQ(out(), "[" + file_item("x", "", "-1", "x") + "]") << c.why;
        else
            EXPECT_EQ(msg(), "response is not a JSON object") << c.why;
    }
}

TEST_F(Listing, DownloaderAnswerMayOutgrowTheAnswerItCameFrom) {
    // A raw DEL byte is one byte in the answer and six in the listing, twice over for a link.
    const std::string del(3000, '\x7f');
    std::string shown;
    for (size_t i = 0; i < del.size(); i++) shown += "\\u007f";
    hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200,
                  ok("[{\"name\":\"" + del + "\",\"downloadUrl\":\"" + del + "\"},{}]").c_str());
    ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << msg();
    EXPECT_EQ(out(),
              "[" + file_item(shown, shown, "-1", "") + "," + file_item("", "", "-1", "") + "]");
}

TEST_F(Listing, DownloaderAnswersAreReadWholeWhereverTheirDocumentLies) {
    // Rows of three values in twelve bytes or so, four times as dense as the reader's first guess:
    // the document of the smaller answers starts in the answer's own room, stays there or
    // outgrows it; that of the largest starts on the heap.
    for (int rows : {0, 20, 60, 200}) {
        std::string value = "[";
        std::string want = "[";
        for (int i = 0; i < rows; i++) {
            const std::string id = std::to_string(i);
            value += (i ? "," : "") + std::string("{\"id\":\"") + id + "\"}";
            want += (i ? "," : "") + file_item(id, "", "-1", id);
        }
        fresh();
        hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(value + "]").c_str());
        ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << rows << ": " << msg();
        EXPECT_EQ(out(), want + "]") << rows << " rows";
    }
}

TEST_F(Listing, DownloaderAcceptsExactlyTheRowLimit) {
    std::string value = "[";
    std::string want = "[";
    for (int i = 0; i < HVDL_MAX_ROWS; i++) {
        const std::string id = "i" + std::to_string(i);
        value += (i ? "," : "") + std::string("{\"id\":\"") + id + "\"}";
        want += (i ? "," : "") + std::string("{\"name\":\"") + id +
                R"(","path":"","folder":false,"size":-1,"locator":"","id":")" + id + "\"}";
    }
    hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(value + "]").c_str());
    ASSERT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_OK) << msg();
    EXPECT_EQ(out(), want + "]");

    fresh();
    hvdl_fake_set("GET", kDownloaderUrl.c_str(), 200, ok(value + ",{}]").c_str());
    EXPECT_EQ(hvdl_do_list_downloader(&op_, 0, &out_), HVRCH_E_PROTOCOL);
    EXPECT_EQ(msg(), "downloader list larger than 65536 rows");
}

TEST_F(Listing, SeedboxListsTorrentFoldersAndSkipsUnusableRecords) {
    struct Case {
        const char* value;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {R"([{"id":"t1","name":"Show","totalSize":1000,"status":6,"files":[{"id":"f"}]}])",
         R"([{"name":"Show","path":"st1","folder":true,"size":1000,"status":6,"id":"t1","locator":"st1"}])",
         "one torrent, fixed member order"},
        {R"([7,{},{"name":"x"},{"id":""},{"id":5},{"id":"t2"},{"id":"x"},{"id":"t3","name":""}])",
         R"([{"name":"t2","path":"st2","folder":true,"size":-1,"status":-1,"id":"t2","locator":"st2"},)"
         R"({"name":"x","path":"sx","folder":true,"size":-1,"status":-1,"id":"x","locator":"sx"},)"
         R"({"name":"t3","path":"st3","folder":true,"size":-1,"status":-1,"id":"t3","locator":"st3"}])",
         "skipped records leave no stray comma; identifier stands in for the name"},
        {R"([{"id":"t4","status":4294967301,"totalSize":1.5}])",
         R"([{"name":"t4","path":"st4","folder":true,"size":-1,"status":5,"id":"t4","locator":"st4"}])",
         "status cut to 32 bits, fractional size ignored"},
        {R"([{"id":"t5","status":-2,"totalSize":18446744073709551614}])",
         R"([{"name":"t5","path":"st5","folder":true,"size":-2,"status":-2,"id":"t5","locator":"st5"}])",
         "unsigned size keeps its bits"},
        {R"([{"id":"\u0000t7"},{"id":"t8","name":"\u0000n"}])",
         R"([{"name":"t8","path":"st8","folder":true,"size":-1,"status":-1,"id":"t8","locator":"st8"}])",
         "a text that begins with NUL is empty: no identifier, no name"},
        {R"({"value":[{"id":"t6"}]})",
         R"([{"name":"t6","path":"st6","folder":true,"size":-1,"status":-1,"id":"t6","locator":"st6"}])",
         "list under value"},
        {"[]", "[]", "no torrents"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kSeedboxUrl.c_str(), 200, ok(c.value).c_str());
        ASSERT_EQ(hvdl_do_list_seedbox(&op_, &out_), HVRCH_OK) << c.why << ": " << msg();
        EXPECT_EQ(out(), c.want) << c.why;
    }
}

// A folder path handed out must open the torrent it came from, so a torrent that no path would
// open is left out rather than listed under a cut path or under the store's own name.
TEST_F(Listing, SeedboxLeavesOutTorrentsNoPathWouldOpen) {
    const auto item = [](const std::string& id) {
        return "{\"name\":\"" + id + "\",\"path\":\"s" + id +
               "\",\"folder\":true,\"size\":-1,\"status\":-1,\"id\":\"" + id +
               "\",\"locator\":\"s" + id + "\"}";
    };
    std::string accents;
    for (int i = 0; i < 600; i++) accents += "\xc3\xa9";
    const std::string fits(1030, 'k');
    const std::string fits_ending_in_a_character = std::string(1028, 'k') + "\xc3\xa9";
    struct Case {
        std::string id;
        bool listed;
        const char* why;
    };
    const Case cases[] = {
        {fits, true, "a path of 1031 bytes holds the identifier whole"},
        {fits_ending_in_a_character, true, "and ends with its last character"},
        {fits + "k", false, "cut, the path would name another torrent"},
        {"a" + accents, false, "cut, the path would split a character"},
        {"eedbox", false, "the path would be the store's own folder"},
        {"eedbox2", true, "only the exact name collides"},
    };
    for (const Case& c : cases) {
        fresh();
        const std::string value = "[{\"id\":\"t1\"},{\"id\":\"" + c.id + "\"},{\"id\":\"t2\"}]";
        hvdl_fake_set("GET", kSeedboxUrl.c_str(), 200, ok(value).c_str());
        ASSERT_EQ(hvdl_do_list_seedbox(&op_, &out_), HVRCH_OK) << c.why;
        EXPECT_EQ(out(),
                  "[" + item("t1") + (c.listed ? "," + item(c.id) : "") + "," + item("t2") + "]")
            << c.why;
        std::string cleaned = out();
        hvdl_utf8_clean(&cleaned[0]);
        EXPECT_STREQ(cleaned.c_str(), out().c_str()) << c.why << ": well-formed UTF-8";
    }
}

TEST_F(Listing, SeedboxWithoutAListIsAProtocolError) {
    for (const char* value : {"{}", R"({"value":{}})", "\"x\""}) {
        fresh();
        hvdl_fake_set("GET", kSeedboxUrl.c_str(), 200, ok(value).c_str());
        EXPECT_EQ(hvdl_do_list_seedbox(&op_, &out_), HVRCH_E_PROTOCOL) << value;
        EXPECT_EQ(msg(), "seedbox/list returned no torrent list") << value;
    }
}

TEST_F(Listing, TorrentFilesAreAskedForByEncodedIdentifier) {
    const std::string url = authed(api("/seedbox/list?ids=ab%20c%2F1"));
    hvdl_fake_set(
        "GET", url.c_str(), 200,
        ok(R"([{"id":"ab c/1","files":[{"id":"f1","name":"e1.mkv","downloadUrl":"https://s/1","size":5},)"
           R"({"id":"f2","downloadUrl":"https://s/2"}]},{"id":"other","files":[{"id":"z"}]}])")
            .c_str());
    ASSERT_EQ(hvdl_do_list_seedbox_item(&op_, "ab c/1", &out_), HVRCH_OK) << msg();
    EXPECT_EQ(
        out(),
        R"([{"name":"e1.mkv","path":"https://s/1","folder":false,"size":5,"locator":"https://s/1","id":"f1"},)"
        R"({"name":"","path":"https://s/2","folder":false,"size":-1,"locator":"https://s/2","id":"f2"}])");
    EXPECT_EQ(hvdl_fake_calls("GET", url.c_str()), 1);
}

const std::string kTorrentUrl = authed(api("/seedbox/list?ids=t9"));

// Lists the files of torrent t9 into `out`, from an answer whose first torrent holds `files`.
int list_files_of(hvdl_op* op, hvdl_buf* out, const std::string& files) {
    hvdl_fake_set("GET", kTorrentUrl.c_str(), 200,
                  ok(R"([{"id":"t9","name":"Show","files":)" + files + "}]").c_str());
    return hvdl_do_list_seedbox_item(op, "t9", out);
}

TEST_F(Listing, TorrentFilesOfEmptyUnknownOrMissingTorrents) {
    struct Case {
        const char* value;
        int want;
        const char* text;
    };
    const Case cases[] = {
        {R"([{"id":"t9"}])", HVRCH_OK, "[]"},
        {R"([{"id":"t9","files":"none"}])", HVRCH_OK, "[]"},
        {R"([{"id":"t9","files":{}}])", HVRCH_OK, "[]"},
        {R"({"value":[{"id":"t9","files":[]}]})", HVRCH_OK, "[]"},
        {"[]", HVRCH_E_NOTFOUND, "seedbox/list returned no torrent"},
        {R"({"value":[]})", HVRCH_E_NOTFOUND, "seedbox/list returned no torrent"},
        {R"([5,{"id":"t9","files":[{}]}])", HVRCH_E_NOTFOUND, "seedbox/list returned no torrent"},
        {R"({"value":{"id":"t9"}})", HVRCH_E_PROTOCOL, "seedbox/list returned no torrent list"},
        {R"({"id":"t9","files":[{}]})", HVRCH_E_PROTOCOL, "seedbox/list returned no torrent list"},
        {"{}", HVRCH_E_PROTOCOL, "seedbox/list returned no torrent list"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", kTorrentUrl.c_str(), 200, ok(c.value).c_str());
        EXPECT_EQ(hvdl_do_list_seedbox_item(&op_, "t9", &out_), c.want) << c.value;
        EXPECT_EQ(c.want == HVRCH_OK ? out() : msg(), c.text) << c.value;
    }
    for (const char* tid : {"", static_cast<const char*>(nullptr)}) {
        fresh();
        EXPECT_EQ(hvdl_do_list_seedbox_item(&op_, tid, &out_), HVRCH_E_NOTFOUND);
        EXPECT_EQ(msg(), "no such folder");
        EXPECT_EQ(hvdl_fake_calls(nullptr, nullptr), 0);
    }
}

// Every file record, whatever its shape, keeps its place as one file item; unlike a downloader
// link, a file without a name is not shown under its identifier. The listing is measured before
// it is written, so each case also checks that it took exactly the room it was given.
TEST_F(Listing, TorrentFilesListRecordsOfEveryShapeInOneAllocation) {
    const std::string none = file_item("", "", "-1", "");
    const std::string del(300, '\x7f');
    std::string del_shown;
    for (size_t i = 0; i < del.size(); i++) del_shown += "\\u007f";
    struct Case {
        std::string record;
        std::string want;
        const char* why;
    };
    const Case cases[] = {
        {R"({"id":"a1","name":"Movie.mkv","downloadUrl":"https://dl/a1","size":1000,"extra":{}})",
         file_item("Movie.mkv", "https://dl/a1", "1000", "a1"), "a whole record"},
        {"7", none, "a number"},
        {R"("text")", none, "a string"},
        {"null", none, "null"},
        {"{}", none, "an empty record"},
        {R"({"id":"b2"})", file_item("", "", "-1", "b2"), "no name: no stand-in"},
        {R"({"id":"c3","name":17,"downloadUrl":5})", file_item("", "", "-1", "c3"),
         "members of the wrong type"},
        {R"({"name":"first","name":"second","size":1.5})", file_item("first", "", "-1", ""),
         "the first of two names; a fraction is no size"},
        {R"({"size":-5})", file_item("", "", "-5", ""), "a negative size"},
        {R"({"size":9223372036854775808})", file_item("", "", "-9223372036854775808", ""),
         "an unsigned size keeps its bits"},
        {R"({"size":18446744073709551615})", file_item("", "", "-1", ""), "all bits set"},
        {R"({"size":100000000000000000000})", file_item("", "", "-1", ""), "beyond 64 bits"},
        {R"({"name":"a\"b\\c\td\n\r\u0001\u001f","downloadUrl":"x\u007fy"})",
         file_item(R"(a\"b\\c\td\n\r\u0001\u001f)", R"(x\u007fy)", "-1", ""), "escapes"},
        {"{\"name\":\"" + del + "\",\"downloadUrl\":\"" + del + "\"}",
         file_item(del_shown, del_shown, "-1", ""), "each DEL byte comes out six times longer"},
        {R"({"name":"n\u0000x","downloadUrl":"\u0000u","id":"i\u0000"})",
         file_item("n", "", "-1", "i"), "texts end at their first NUL"},
        {R"({"name":"a\\\\b\u0000x","downloadUrl":"u"})", file_item(R"(a\\\\b)", "u", "-1", ""),
         "the escapes before a NUL as long as what it cuts off"},
    };
    std::string all = "[", want = "[";
    for (const Case& c : cases) {
        fresh();
        ASSERT_EQ(list_files_of(&op_, &out_, "[" + c.record + "]"), HVRCH_OK)
            << c.why << ": " << msg();
        EXPECT_EQ(out(), "[" + c.want + "]") << c.why;
        EXPECT_EQ(out_.cap, out_.n + 1) << c.why;
        all += (all.size() > 1 ? "," : "") + c.record;
        want += (want.size() > 1 ? "," : "") + c.want;
    }
    fresh();
    ASSERT_EQ(list_files_of(&op_, &out_, all + "]"), HVRCH_OK) << msg();
    EXPECT_EQ(out(), want + "]");
    EXPECT_EQ(out_.cap, out_.n + 1);
}

TEST_F(Listing, TorrentFilesAcceptExactlyTheRowLimit) {
    std::string files = "[", want = "[";
    for (int i = 0; i < HVDL_MAX_ROWS; i++) {
        files += (i ? "," : "") + std::string("{\"size\":") + std::to_string(i) + "}";
        want += (i ? "," : "") + file_item("", "", std::to_string(i), "");
    }
    ASSERT_EQ(list_files_of(&op_, &out_, files + "]"), HVRCH_OK) << msg();
    EXPECT_EQ(out(), want + "]");

    fresh();
    EXPECT_EQ(list_files_of(&op_, &out_, files + ",{}]"), HVRCH_E_PROTOCOL);
    EXPECT_EQ(msg(), "seedbox torrent larger than 65536 files");
    EXPECT_EQ(out(), "");
}

TEST_F(Listing, ServiceListingsReportRateLimitsAndTransportFailures) {
    using listing = int (*)(hvdl_op*, hvdl_buf*);
    struct Case {
        const char* name;
        listing run;
        std::string url;
        const char* label;
    };
    const Case cases[] = {
        {"downloader", [](hvdl_op* op, hvdl_buf* o) { return hvdl_do_list_downloader(op, 0, o); },
         kDownloaderUrl, "downloader/list"},
        {"seedbox", hvdl_do_list_seedbox, kSeedboxUrl, "seedbox/list"},
        {"torrent files",
         [](hvdl_op* op, hvdl_buf* o) { return hvdl_do_list_seedbox_item(op, "t1", o); },
         authed(api("/seedbox/list?ids=t1")), "seedbox/list"},
    };
    for (const Case& c : cases) {
        fresh();
        hvdl_fake_set("GET", c.url.c_str(), 429,
                      R"({"error":"maxLink","error_description":"slow down"})");
        EXPECT_EQ(c.run(&op_, &out_), HVRCH_E_RATE) << c.name;
        EXPECT_EQ(msg(), std::string(c.label) + ": Debrid-Link error maxLink: slow down") << c.name;

        fresh();
        hvdl_fake_fail("GET", c.url.c_str(), "no route to host");
        EXPECT_EQ(c.run(&op_, &out_), HVRCH_E_NETWORK) << c.name;
        EXPECT_NE(msg().find("no route to host"), std::string::npos) << c.name << ": " << msg();

        fresh();
        hvdl_fake_set("GET", c.url.c_str(), 200, refused("badToken").c_str());
        EXPECT_EQ(c.run(&op_, &out_), HVRCH_E_AUTH) << c.name;
        EXPECT_EQ(msg(), "Debrid-Link error badToken: no") << c.name;
    }
}

}  // namespace
