// The envelope reader, the service error codes, the add-result and hosted-file readers and the
// entry reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "hvdl_wire.h"
#include "test_op.h"

namespace {

struct Envelope {
    int rc;
    yyjson_doc* doc;
    yyjson_val* data;
    std::string msg;
};

Envelope read_envelope(const char* body, size_t len) {
    char msg[HVDL_MSG_SIZE] = "";
    // Start from values the reader must overwrite on every path.
    Envelope e{0, reinterpret_cast<yyjson_doc*>(1), reinterpret_cast<yyjson_val*>(1), ""};
    e.rc = hvdl_parse_envelope(Op(msg, sizeof msg), body, len, &e.doc, &e.data);
    e.msg = msg;
    return e;
}

Envelope read_envelope(const std::string& body) { return read_envelope(body.data(), body.size()); }

TEST(Envelope, AcceptsAnyPayloadBehindTrueSuccess) {
    struct Case {
        const char* body;
        yyjson_type type;
        const char* why;
    };
    const Case cases[] = {
        {R"({"success":true,"value":null})", YYJSON_TYPE_NULL, "null is a payload"},
        {R"({"success":true,"value":[]})", YYJSON_TYPE_ARR, "empty array"},
        {R"({"success":true,"value":""})", YYJSON_TYPE_STR, "empty string"},
        {R"({"value":{"a":1},"success":true})", YYJSON_TYPE_OBJ, "member order is free"},
        {R"({"success":true,"error":"badToken","error_description":"x","value":7})",
         YYJSON_TYPE_NUM, "error members beside true success are ignored"},
        {" {\"success\":true,\"value\":false} \n", YYJSON_TYPE_BOOL, "white space around"},
    };
    for (const Case& c : cases) {
        Envelope e = read_envelope(c.body);
        EXPECT_EQ(e.rc, HVRCH_OK) << c.why << ": " << e.msg;
        ASSERT_NE(e.doc, nullptr) << c.why;
        ASSERT_NE(e.data, nullptr) << c.why;
        EXPECT_EQ(yyjson_get_type(e.data), c.type) << c.why;
        yyjson_doc_free(e.doc);
    }
}

TEST(Envelope, RefusesUnusableAnswers) {
    struct Case {
        const char* body;
        const char* msg;
        const char* why;
    };
    const Case cases[] = {
        {"[]", "response is not a JSON object", "top-level array"},
        {R"("success")", "response is not a JSON object", "bare string"},
        {R"({"success":true,"value":1} x)", "response is not a JSON object", "text after root"},
        {R"({"success":true,"value":1,})", "response is not a JSON object", "trailing comma"},
        {"{\"success\":true,\"value\":\"\xC3\x28\"}", "response is not a JSON object",
         "invalid UTF-8"},
        {"{\"success\":true,/*c*/\"value\":1}", "response is not a JSON object", "comment"},
        {"{}", "response has no success field", "empty object"},
        {R"({"success":"true","value":1})", "response has no success field", "string true"},
        {R"({"success":1,"value":1})", "response has no success field", "number 1"},
        {R"({"success":null})", "response has no success field", "null success"},
        {R"({"Success":true,"value":1})", "response has no success field", "case of the name"},
        {R"({"success":true})", "success response has no value", "no value"},
        {R"({"success":true,"Value":1})", "success response has no value", "case of value"},
    };
    for (const Case& c : cases) {
        Envelope e = read_envelope(c.body);
        EXPECT_EQ(e.rc, HVRCH_E_PROTOCOL) << c.why;
        EXPECT_EQ(e.msg, c.msg) << c.why;
        EXPECT_EQ(e.doc, nullptr) << c.why;
        EXPECT_EQ(e.data, nullptr) << c.why;
    }
}

TEST(Envelope, EmptyBodyIsRefusedBeforeParsing) {
    for (Envelope e : {read_envelope(nullptr, 0), read_envelope(nullptr, 10),
                       read_envelope("{\"success\":true,\"value\":1}", 0)}) {
        EXPECT_EQ(e.rc, HVRCH_E_PROTOCOL);
        EXPECT_EQ(e.msg, "empty response body");
        EXPECT_EQ(e.doc, nullptr);
        EXPECT_EQ(e.data, nullptr);
    }
}

TEST(Envelope, FalseSuccessQuotesTheServiceError) {
    struct Case {
        const char* body;
        int rc;
        const char* msg;
    };
    const Case cases[] = {
        {R"({"success":false,"error":"badToken","error_description":"Token expired"})",
         HVRCH_E_AUTH, "Debrid-Link error badToken: Token expired"},
        {R"({"success":false})", HVRCH_E_PROTOCOL, "Debrid-Link error (no code): (no message)"},
        {R"({"success":false,"error":401,"error_description":"nope"})", HVRCH_E_PROTOCOL,
         "Debrid-Link error (no code): nope"},
        {R"({"success":false,"error":"maxLink","error_description":["x"]})", HVRCH_E_RATE,
         "Debrid-Link error maxLink: (no message)"},
        {R"({"success":false,"error":"","error_description":""})", HVRCH_E_PROTOCOL,
         "Debrid-Link error (no code): (no message)"},
        {R"({"success":false,"value":[1],"error":"notFound"})", HVRCH_E_NOTFOUND,
         "Debrid-Link error notFound: (no message)"},
        {R"({"success":false,"error":"unknowId","error":"badToken"})", HVRCH_E_NOTFOUND,
         "Debrid-Link error unknowId: (no message)"},
        {R"({"success":false,"success":true,"value":1})", HVRCH_E_PROTOCOL,
         "Debrid-Link error (no code): (no message)"},
    };
    for (const Case& c : cases) {
        Envelope e = read_envelope(c.body);
        EXPECT_EQ(e.rc, c.rc) << c.body;
        EXPECT_EQ(e.msg, c.msg) << c.body;
        EXPECT_EQ(e.doc, nullptr) << c.body;
        EXPECT_EQ(e.data, nullptr) << c.body;
    }
}

TEST(Envelope, ReadsExactlyLenBytesAndKeepsNoReferenceToTheBody) {
    const std::string text = R"({"success":true,"value":{"name":"movie.mkv"}})";
    char* body = static_cast<char*>(malloc(text.size() + 8));
    memcpy(body, text.data(), text.size());
    memcpy(body + text.size(), "garbage", 8);  // no NUL right after the answer
    Envelope e = read_envelope(body, text.size());
    memset(body, 'x', text.size() + 8);
    free(body);
    ASSERT_EQ(e.rc, HVRCH_OK) << e.msg;
    EXPECT_STREQ(yyjson_get_str(yyjson_obj_get(e.data, "name")), "movie.mkv");
    yyjson_doc_free(e.doc);
}

TEST(Envelope, MessageIsCutToTheBuffer) {
    const char* body = R"({"success":false,"error":"badToken","error_description":"long text"})";
    char one[1] = {'z'};
    yyjson_doc* doc;
    yyjson_val* data;
    EXPECT_EQ(hvdl_parse_envelope(Op(one, sizeof one), body, strlen(body), &doc, &data),
              HVRCH_E_AUTH);
    EXPECT_EQ(one[0], '\0');
    char small[12];
    EXPECT_EQ(hvdl_parse_envelope(Op(small, sizeof small), body, strlen(body), &doc, &data),
              HVRCH_E_AUTH);
    EXPECT_STREQ(small, "Debrid-Link");
}

TEST(ServiceError, MapsCodesByWholeTextOrAuthPrefix) {
    struct Case {
        const char* code;
        int want;
        const char* why;
    };
    const Case cases[] = {
        {"badToken", HVRCH_E_AUTH, "row 1"},
        {"invalidToken", HVRCH_E_AUTH, "row 2"},
        {"auth", HVRCH_E_AUTH, "exactly the prefix"},
        {"authFailed", HVRCH_E_AUTH, "lower-case prefix"},
        {"Authorization required", HVRCH_E_AUTH, "capitalised prefix"},
        {"AUTH_ERROR", HVRCH_E_AUTH, "upper-case prefix"},
        {"aUTH", HVRCH_E_PROTOCOL, "mixed case is not a prefix form"},
        {"aut", HVRCH_E_PROTOCOL, "three letters only"},
        {"noauth", HVRCH_E_PROTOCOL, "auth later in the text"},
        {"BadToken", HVRCH_E_PROTOCOL, "whole-text rows are case-sensitive"},
        {"badToken ", HVRCH_E_PROTOCOL, "no trimming"},
        {"unknowH", HVRCH_E_NOTFOUND, "row 6"},
        {"unknowR", HVRCH_E_NOTFOUND, "row 7"},
        {"unknowHx", HVRCH_E_PROTOCOL, "unknowH is not a prefix"},
        {"unknowRessource", HVRCH_E_PROTOCOL, "unknowR is not a prefix"},
        {"not_found", HVRCH_E_NOTFOUND, "row 8"},
        {"notFound", HVRCH_E_NOTFOUND, "row 9"},
        {"unknowId", HVRCH_E_NOTFOUND, "row 10"},
        {"freeAccount", HVRCH_E_RATE, "account kind counts as rate"},
        {"needPremium", HVRCH_E_RATE, "account kind counts as rate"},
        {"maxNode", HVRCH_E_RATE, "row 13"},
        {"maxLink", HVRCH_E_RATE, "row 14"},
        {"maxSeedbox", HVRCH_E_RATE, "row 15"},
        {"maxTorrent", HVRCH_E_PROTOCOL, "no max prefix rule"},
        {"unsupportedHoster", HVRCH_E_NOTFOUND, "unsupported hoster is not-found"},
        {"unSupportedHoster", HVRCH_E_NOTFOUND, "second spelling"},
        {"hosterUnsupported", HVRCH_E_NOTFOUND, "third spelling"},
        {"unknowHoster", HVRCH_E_NOTFOUND, "fourth spelling"},
        {"", HVRCH_E_PROTOCOL, "empty code"},
        {"serverError", HVRCH_E_PROTOCOL, "anything else"},
        {nullptr, HVRCH_E_PROTOCOL, "no code at all"},
    };
    for (const Case& c : cases) EXPECT_EQ(hvdl_service_error(c.code), c.want) << c.why;
}

struct Entry {
    int rc;
    std::string link;  // "(null)" when no link was handed out
    std::string msg;
};

Entry read_entry(const char* json) {
    char msg[HVDL_MSG_SIZE] = "";
    char* link = reinterpret_cast<char*>(1);
    Entry e{hvdl_entry_link(Op(msg, sizeof msg), json, &link), "", msg};
    e.link = link != nullptr ? link : "(null)";
    free(link);
    return e;
}

TEST(EntryLink, PicksTheFirstUsableOfLocatorLinkPath) {
    struct Case {
        const char* json;
        const char* link;
        const char* why;
    };
    const Case cases[] = {
        {R"({"link":"L","locator":"C","path":"P"})", "C", "locator first, whatever the order"},
        {R"({"locator":"","link":"L","path":"P"})", "L", "empty locator passes on"},
        {R"({"locator":5,"path":"P"})", "P", "non-string locator passes on"},
        {R"({"locator":null,"link":["x"],"path":"P"})", "P", "null and array pass on"},
        {R"({"name":"Downloader","path":"downloader","folder":true})", "downloader",
         "a folder item resolves to its path"},
        {R"({"locator":"a\"b\\c"})", "a\"b\\c", "escapes are decoded"},
        {R"({"locator":"ab\u0000cd"})", "ab", "the copy stops at an escaped NUL"},
        {R"({"locator":"first","locator":"second"})", "first", "first occurrence"},
    };
    for (const Case& c : cases) {
        Entry e = read_entry(c.json);
        EXPECT_EQ(e.rc, HVRCH_OK) << c.why << ": " << e.msg;
        EXPECT_EQ(e.link, c.link) << c.why;
    }
}

TEST(EntryLink, RefusesEntriesWithoutALink) {
    struct Case {
        const char* json;
        int rc;
        const char* msg;
        const char* why;
    };
    const char* none = "entry has no locator/link/path";
    const char* notobj = "entry is not a JSON object";
    const Case cases[] = {
        {"{}", HVRCH_E_NOTFOUND, none, "empty object"},
        {R"({"link":"","link":"L"})", HVRCH_E_NOTFOUND, none, "a later duplicate is not read"},
        {R"({"Locator":"C"})", HVRCH_E_NOTFOUND, none, "names are case-sensitive"},
        {R"({"locator":"","path":""})", HVRCH_E_NOTFOUND, none, "file without download URL"},
        {R"({"locator":"\u0000x"})", HVRCH_E_NOTFOUND, none, "first byte NUL counts as empty"},
        {R"(["locator","C"])", HVRCH_E_CONFIG, notobj, "array"},
        {R"("C")", HVRCH_E_CONFIG, notobj, "bare string"},
        {R"({"locator":"C")", HVRCH_E_CONFIG, notobj, "unparsable"},
        {R"({"locator":"C"} {})", HVRCH_E_CONFIG, notobj, "text after the object"},
        {"", HVRCH_E_CONFIG, notobj, "empty text"},
        {nullptr, HVRCH_E_CONFIG, notobj, "null entry"},
    };
    for (const Case& c : cases) {
        Entry e = read_entry(c.json);
        EXPECT_EQ(e.rc, c.rc) << c.why;
        EXPECT_EQ(e.msg, c.msg) << c.why;
        EXPECT_EQ(e.link, "(null)") << c.why;
    }
}

// ---- Add result ---------------------------------------------------------------------------------

using Text = std::optional<std::string>;

std::string ok(const std::string& payload) { return R"({"success":true,"value":)" + payload + "}"; }

Text take(char* s) {
    Text t = s != nullptr ? Text(s) : std::nullopt;
    free(s);
    return t;
}

struct Added {
    int rc;
    Text json, url, name;
    long long size;
    std::string msg;
    bool operator==(const Added& o) const {
        return rc == o.rc && json == o.json && url == o.url && name == o.name && size == o.size &&
               msg == o.msg;
    }
};

std::ostream& operator<<(std::ostream& os, const Added& a) {
    auto show = [&](const Text& t) { return t ? '"' + *t + '"' : std::string("null"); };
    return os << "{rc " << a.rc << ", json " << show(a.json) << ", url " << show(a.url) << ", name "
              << show(a.name) << ", size " << a.size << ", msg \"" << a.msg << "\"}";
}

Added read_added(const std::string& body) {
    char msg[HVDL_MSG_SIZE] = "";
    char* sentinel = reinterpret_cast<char*>(8);
    char *json = sentinel, *url = sentinel, *name = sentinel;
    long long size = 12345;
    int rc =
        hvdl_parse_added(Op(msg, sizeof msg), body.data(), body.size(), &json, &url, &name, &size);
    return {rc, take(json), take(url), take(name), size, msg};
}

TEST(Added, PicksTheHostedFileAndWrapsThePayload) {
    const std::string rec =
        R"({"id":"h1","name":"Movie.mkv","size":1000,"downloadUrl":"https://dl.example/h1"})";
    const std::string two = R"([{"id":"h1","name":"A","size":1},{"id":"h2","name":"B"}])";
    const std::string fill =
        R"({"id":"h3","name":"Own","files":[{"downloadUrl":"https://dl.example/f","name":"F","size":10},{"downloadUrl":"no"}]})";
    const std::string empty_url =
        R"({"id":"h4","downloadUrl":"","files":[{"downloadUrl":"u","name":"F","size":10}]})";
    const std::string odd_url =
        R"({"id":"h5","downloadUrl":5,"size":10.5,"files":[{"downloadUrl":"u","name":"F","size":7}]})";
    const std::string fraction = R"({"id":"h6","name":"","size":10.5})";
    const std::string file_not_obj = R"({"id":"h7","files":["u",{"downloadUrl":"v"}]})";
    const std::string file_odd = R"({"id":"h8","files":[{"downloadUrl":3,"name":4,"size":"5"}]})";
    const std::string nul_url = R"({"id":"h9","name":"n\u0000z","downloadUrl":"\u0000h"})";
    struct Case {
        std::string payload;
        Added want;
        const char* why;
    };
    const Case cases[] = {
        {rec,
         {0, "{\"Files\":[" + rec + "]}", "https://dl.example/h1", "Movie.mkv", 1000, ""},
         "one record"},
        {two,
         {0, "{\"Files\":[" + two + "]}", {}, "A", 1, ""},
         "an array travels whole; the fields come from its first record"},
        {fill,
         {0, "{\"Files\":[" + fill + "]}", "https://dl.example/f", "Own", 10, ""},
         "first file fills in; the record's own name wins"},
        {empty_url,
         {0, "{\"Files\":[" + empty_url + "]}", {}, {}, -1, ""},
         "an empty link is still a link: no fill-in"},
        {odd_url,
         {0, "{\"Files\":[" + odd_url + "]}", "u", "F", 7, ""},
         "a non-string link lets the file fill in, and a fraction is no size"},
        {fraction,
         {0, "{\"Files\":[" + fraction + "]}", {}, "", -1, ""},
         "empty name is handed out; fraction is no size"},
        {file_not_obj,
         {0, "{\"Files\":[" + file_not_obj + "]}", {}, {}, -1, ""},
         "only the first file is consulted"},
        {file_odd,
         {0, "{\"Files\":[" + file_odd + "]}", {}, {}, -1, ""},
         "the file's members of the wrong type fill nothing"},
        {nul_url,
         {0, "{\"Files\":[" + nul_url + "]}", {}, "n", -1, ""},
         "texts end at their first NUL: a link that begins with one is no link"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_added(ok(c.payload)), c.want) << c.why;
}

TEST(Added, WritesThePayloadCompactly) {
    Added a = read_added(ok(R"( { "id" : "h1", "n" : [ 1, 2 ] } )"));
    EXPECT_EQ(a.json, R"({"Files":[{"id":"h1","n":[1,2]}]})");
}

TEST(Added, RefusesAnswersWithoutAHostedFile) {
    const char* no_file = "downloader/add returned no hosted file";
    const char* no_id = "downloader/add returned no hosted-file id";
    struct Case {
        std::string body;
        int rc;
        const char* msg;
    };
    const Case cases[] = {
        {ok("[]"), HVRCH_E_PROTOCOL, no_file},
        {ok("[5,{\"id\":\"h1\"}]"), HVRCH_E_PROTOCOL, no_file},
        {ok(R"("h1")"), HVRCH_E_PROTOCOL, no_file},
        {ok("5"), HVRCH_E_PROTOCOL, no_file},
        {ok("null"), HVRCH_E_PROTOCOL, no_file},
        {ok("{}"), HVRCH_E_PROTOCOL, no_id},
        {ok(R"({"id":5,"downloadUrl":"u"})"), HVRCH_E_PROTOCOL, no_id},
        {ok(R"({"id":"","downloadUrl":"u"})"), HVRCH_E_PROTOCOL, no_id},
        {ok(R"({"id":"\u0000x","downloadUrl":"u"})"), HVRCH_E_PROTOCOL, no_id},
        {ok(R"([{"name":"x"},{"id":"h2"}])"), HVRCH_E_PROTOCOL, no_id},
        {R"({"success":false,"error":"maxLink","error_description":"limit"})", HVRCH_E_RATE,
         "Debrid-Link error maxLink: limit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_added(c.body), (Added{c.rc, {}, {}, {}, -1, c.msg})) << c.body;
}

TEST(Added, WithoutFieldSlotsOnlyThePayloadIsMade) {
    const std::string body = ok(R"({"id":"h1","downloadUrl":"u","name":"n","size":3})");
    char msg[HVDL_MSG_SIZE];
    char* json = nullptr;
    ASSERT_EQ(hvdl_parse_added(Op(msg, sizeof msg), body.data(), body.size(), &json, nullptr,
                               nullptr, nullptr),
              HVRCH_OK);
    EXPECT_EQ(take(json), R"({"Files":[{"id":"h1","downloadUrl":"u","name":"n","size":3}]})");
}

}  // namespace
