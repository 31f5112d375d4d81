// The handler record and its operation frame, driven as a host drives them: through
// hvrch_get()'s record, with the library's fake transport or a transport written here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "hvdl_handler.h"
#include "hvdl_io.h"
#include "hvdl_text.h"
#include "test_transport.h"

namespace {

using test_support::Answer;
using test_support::Transport;

// Drives the handler record's operations end to end and checks what a host sees afterwards: the
// return code, the text in its buffer, the last error and the kept result JSON. The tests take
// operations from all_ops() by position and run them through call(), which hands back the code and
// the text. The transport is either the library's scripted fake, whose routes must be set before
// the call, or a local Transport that gives one answer to everything and records the requests.
// Fake routes and the write switch outlive a single call, so the Frame fixture resets both around
// each test. The FrameOutput tests skip the record and call the output helpers directly.
const char kSettings[] = R"({"APIKey":"KEY-1234","ID":"acc-1"})";
const std::string kInfosUrl = std::string(HVDL_BASE_URL) + "/account/infos";
const char kInfosBody[] =
    R"({"success":true,"value":{"email":"a@b.c","username":"bob","premiumLeft":100}})";
// What validate makes of kInfosBody with kSettings: the ID comes from the settings rather than the
// reply, and the number 100 turns into the string "100".
const char kInfosJson[] =
    R"({"RuntimeType":"DEBRIDLINK","ID":"acc-1","AccountEmail":"a@b.c","AccountName":"bob",)"
    R"("PremiumLeft":"100"})";

// Builds the expected error object independently of the library. It escapes only quotes and
// backslashes, so a message with a tab or another control character needs its expected JSON
// written by hand, as FailureKeepsItsCodeWhateverTheBuffer does.
std::string error_object(const std::string& msg) {
    std::string s = "{\"error\":\"";
    for (char c : msg) {
        if (c == '"' || c == '\\') s += '\\';
        s += c;
    }
    return s + "\"}";
}

// One call of one record operation with a generous buffer.
struct Outcome {
    int rc;
    std::string out;
};

using Op = std::function<int(const halvex_io*, const char*, char*, int)>;

// Pairs an operation with its name so that a failing loop over all of them can say which one
// broke.
struct NamedOp {
    const char* name;
    Op run;
};

// Gives the four operations one signature by binding the argument that only some of them take;
// validate has none and ignores it. Tests index the result (0 validate, 1 list, 2 stream_url), so
// the order must not change. The lambdas keep the raw pointer, so the text behind it must outlive
// the returned vector.
std::vector<NamedOp> all_ops(const char* third) {
    const hvrch_handler* h = hvrch_get();
    return {
        {"validate", [h](const halvex_io* io, const char* s, char* o,
                         int c) { return h->validate(io, s, o, c); }},
        {"list", [h, third](const halvex_io* io, const char* s, char* o,
                            int c) { return h->list(io, s, third, o, c); }},
        {"stream_url", [h, third](const halvex_io* io, const char* s, char* o,
                                  int c) { return h->stream_url(io, s, third, o, c); }},
        {"download", [h, third](const halvex_io* io, const char* s, char* o,
                                int c) { return h->download(io, s, third, o, c); }},
    };
}

Outcome call(const Op& op, const halvex_io* io, const char* settings) {
    char out[4096];
    // Filling with 'x' means a terminator found later was written by the operation and was not a
    // leftover zero.
    memset(out, 'x', sizeof out);
    int rc = op(io, settings, out, sizeof out);
    // The text is read as a C string up to its first NUL, so call() suits only operations that
    // terminate the buffer, on failure as well as on success.
    return {rc, out};
}

// Fake routes and the write switch are set through free functions with no handle, so they would
// leak from one test into the next. Resetting both before and after keeps each test independent of
// the running order.
class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        hvdl_fake_reset();
        hvdl_allow_writes(0);
    }
    void TearDown() override {
        hvdl_fake_reset();
        hvdl_allow_writes(0);
    }
    const halvex_io* fake = hvdl_io_fake();
    const hvrch_handler* h = hvrch_get();
};

TEST_F(Frame, RecordIsOneConstant) {
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h, hvrch_get());
    EXPECT_STREQ(h->runtime_type, "DEBRIDLINK");
    EXPECT_EQ(h->caps, 47u);
}

// Each row passes a null transport, yet only the row with usable settings reports it, which proves
// the order of the checks. The RuntimeType row has a key and the APIKey row has no RuntimeType, so
// each fails for one reason alone; a missing RuntimeType is accepted.
TEST_F(Frame, SettingsAreCheckedFirstThenTheTransport) {
    struct Case {
        const char* settings;
        int want;
        const char* msg;
    };
    const Case cases[] = {
        {nullptr, HVRCH_E_CONFIG, "settings are NULL"},
        {"[]", HVRCH_E_CONFIG, "settings are not a JSON object"},
        {R"({"RuntimeType":"OTHER","APIKey":"k"})", HVRCH_E_CONFIG,
         R"(RuntimeType is "OTHER", this handler is "DEBRIDLINK")"},
        {R"({"ID":"x"})", HVRCH_E_CONFIG, "APIKey is empty"},
        {kSettings, HVRCH_E_NETWORK, "no transport"},
    };
    // The third argument is garbage for every operation: with no transport it is never read.
    for (const NamedOp& op : all_ops("not json")) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(op.name) + " with " + (c.settings ? c.settings : "NULL"));
            Outcome o = call(op.run, nullptr, c.settings);
            EXPECT_EQ(o.rc, c.want);
            // The same message comes out in two forms: wrapped and escaped in the caller's buffer,
            // plain in the last error. The result JSON is empty after a failure.
            EXPECT_EQ(o.out, error_object(c.msg));
            EXPECT_STREQ(hvdl_last_error(), c.msg);
            EXPECT_STREQ(hvdl_result_json(), "");
        }
    }
}

// Feeds 5000 bytes into a message by two routes: a wrong RuntimeType, which fails in the settings
// check, and an unknown folder, which fails inside list. Both must be cut to the same length.
TEST_F(Frame, MessagesStopAt767Bytes) {
    const std::string long_text(5000, 'x');
    const std::string settings = R"({"APIKey":"KEY-1234","RuntimeType":")" + long_text + "\"}";
    struct Case {
        const char* why;
        const char* settings;
        const char* folder;
        int want;
    };
    const Case cases[] = {
        {"a settings message, which is not masked", settings.c_str(), "", HVRCH_E_CONFIG},
        {"an operation's message, which is masked", kSettings, long_text.c_str(), HVRCH_E_NOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Outcome o = call(all_ops(c.folder)[1].run, fake, c.settings);
        EXPECT_EQ(o.rc, c.want);
        EXPECT_EQ(std::strlen(hvdl_last_error()), 767u);
        // The object equals one built from the already cut message, so the cut comes before
        // escaping and the JSON is still closed properly. At 767 bytes plus a few escapes it fits
        // the 4096 bytes of call().
        EXPECT_EQ(o.out, error_object(hvdl_last_error()));
    }
}

// An entry with only a name is refused, while one with a locator is answered straight from that
// text. The same Transport serves both calls, so the zero count at the end covers the refusal too.
TEST_F(Frame, StreamUrlReadsTheEntryBeforeAnyRequest) {
    Transport host;
    Outcome bad = call(all_ops(R"({"name":"x"})")[2].run, &host.io, kSettings);
    EXPECT_EQ(bad.rc, HVRCH_E_NOTFOUND);
    EXPECT_EQ(bad.out, error_object("entry has no locator/link/path"));

    Outcome good =
        call(all_ops(R"({"locator":"https://cdn.test/f.mkv"})")[2].run, &host.io, kSettings);
    EXPECT_EQ(good.rc, HVRCH_OK);
    EXPECT_EQ(good.out, R"({"url":"https://cdn.test/f.mkv"})");
    EXPECT_EQ(host.calls(), 0u) << "resolving sends nothing";
}

TEST_F(Frame, ValidateAnswersAlikeThroughFakeAndHostTransport) {
    // The fake matches the whole URL, so the route has to include the key in the query string
    // exactly as validate will send it.
    ASSERT_EQ(hvdl_fake_set("GET", (kInfosUrl + "?apikey=KEY-1234").c_str(), 200, kInfosBody), 0);
    Transport host;
    host.answer_all(Answer::ok(kInfosBody));
    const halvex_io* transports[] = {fake, &host.io};
    for (const halvex_io* io : transports) {
        Outcome o = call(all_ops(nullptr)[0].run, io, kSettings);
        EXPECT_EQ(o.rc, HVRCH_OK);
        EXPECT_EQ(o.out, kInfosJson);
        EXPECT_STREQ(hvdl_result_json(), kInfosJson);
        // Success leaves the last error as an empty string, so a host can't mistake an older
        // failure for a new one.
        EXPECT_STREQ(hvdl_last_error(), "");
    }
    // The local transport answers any URL, so the request it received must be checked separately;
    // the fake has already proved its own by matching.
    EXPECT_EQ(host.last().url, kInfosUrl + "?apikey=KEY-1234");
}

TEST_F(Frame, SuccessJsonNeedsRoomForItsTerminator) {
    ASSERT_EQ(hvdl_fake_set("GET", (kInfosUrl + "?apikey=KEY-1234").c_str(), 200, kInfosBody), 0);
    const int len = (int)strlen(kInfosJson);

    // The exact fit: len characters plus one byte for the NUL. One byte less is the first failing
    // row below.
    std::vector<char> out(len + 1, 'x');
    EXPECT_EQ(h->validate(fake, kSettings, out.data(), len + 1), HVRCH_OK);
    EXPECT_STREQ(out.data(), kInfosJson);

    struct Case {
        bool buffer;
        int cap;
        const char* why;
    };
    const Case cases[] = {
        {true, len, "one byte short"}, {true, 1, "room for the terminator only"},
        {false, 100, "no buffer"},     {true, 0, "zero size"},
        {true, -5, "negative size"},
    };
    for (const Case& c : cases) {
        // The vector has full size whatever cap claims, so the 'x' bytes show how far the
        // operation really wrote.
        std::vector<char> small(len + 1, 'x');
        int rc = h->validate(fake, kSettings, c.buffer ? small.data() : nullptr, c.cap);
        EXPECT_EQ(rc, HVRCH_E_BUFFER) << c.why;
        // With a usable buffer the text is emptied by a NUL in the first byte. With no buffer or a
        // size of zero or less nothing may be written, so the 'x' stays.
        EXPECT_EQ(small[0], c.buffer && c.cap > 0 ? '\0' : 'x') << c.why;
        EXPECT_EQ(small[1], 'x') << c.why << ": only the first byte is touched";
        EXPECT_STREQ(hvdl_last_error(), "output buffer too small") << c.why;
        // The operation itself succeeded, so its full JSON stays readable through
        // hvdl_result_json() even though the copy into the caller's buffer failed.
        EXPECT_STREQ(hvdl_result_json(), kInfosJson) << c.why << ": the slot keeps it all";
    }
}

TEST_F(Frame, FailureKeepsItsCodeWhateverTheBuffer) {
    const std::string err = "tab\there \"quoted\" back\\slash";
    Transport host;
    host.answer_all(Answer::failure(err));
    // The URL that the message names shows three asterisks in place of the key, whatever its
    // length; KEY-1234 has eight characters.
    const std::string msg = "GET " + kInfosUrl + "?apikey=***: " + err;

    Outcome o = call(all_ops(nullptr)[0].run, &host.io, kSettings);
    EXPECT_EQ(o.rc, HVRCH_E_NETWORK);
    // Written out by hand because the tab must appear as \t in the JSON, which error_object() does
    // not do. The last error below keeps the raw tab, quotes and backslash.
    EXPECT_EQ(o.out, "{\"error\":\"GET " + kInfosUrl +
                         "?apikey=***: tab\\there \\\"quoted\\\" back\\\\slash\"}");
    EXPECT_EQ(hvdl_last_error(), msg);
    EXPECT_STREQ(hvdl_result_json(), "");

    char small[8];
    memset(small, 'x', sizeof small);
    // Eight bytes can't hold the error object, but the code stays HVRCH_E_NETWORK instead of
    // turning into HVRCH_E_BUFFER, so the host still learns the real cause. The same holds for a
    // null buffer below.
    EXPECT_EQ(h->validate(&host.io, kSettings, small, sizeof small), HVRCH_E_NETWORK);
    EXPECT_EQ(small[0], '\0') << "an error object that does not fit leaves an empty text";
    EXPECT_EQ(small[1], 'x');
    EXPECT_EQ(hvdl_last_error(), msg);

    EXPECT_EQ(h->validate(&host.io, kSettings, nullptr, 0), HVRCH_E_NETWORK);
    EXPECT_EQ(hvdl_last_error(), msg);
}

// The transport repeats the key both raw and inside the URL. The row with "%252" shows why the
// longer form matters: its encoded form "%25252" begins with the raw key, so masking just the raw
// key there would leave "52" readable.
TEST_F(Frame, ApiKeyIsMaskedInEverySpellingATransportEchoes) {
    struct Case {
        const char* key;
        const char* encoded;
        bool masked;
        const char* why;
    };
    const Case cases[] = {
        {"Plain-Key_42", "Plain-Key_42", true, "nothing to encode"},
        {"ab+cd/ef==", "ab%2Bcd%2Fef%3D%3D", true, "the URL carries it encoded"},
        {"%252", "%25252", true, "the encoded key holds the raw key"},
        {"a+b", "a%2Bb", false, "keys under four bytes are not masked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Transport host;
        Answer refusal = Answer::failure(std::string("refused key ") + c.key + " for");
        // Makes the transport's own error text repeat the requested URL, which brings in the
        // encoded key besides the raw one put into the text above.
        refusal.err_quotes_url = true;
        host.answer_all(refusal);
        const std::string settings = std::string(R"({"APIKey":")") + c.key + "\"}";

        Outcome o = call(all_ops(nullptr)[0].run, &host.io, settings.c_str());
        ASSERT_EQ(o.rc, HVRCH_E_NETWORK);
        ASSERT_EQ(host.last().url, kInfosUrl + "?apikey=" + c.encoded) << "the echo is real";
        const std::string err = hvdl_last_error();
        for (const std::string& seen : {o.out, err}) {
            bool raw = seen.find(c.key) != std::string::npos;
            bool enc = seen.find(c.encoded) != std::string::npos;
            // A masked key must show in neither spelling; the three-byte key must still show,
            // which also proves that the echo reaches both outputs.
            EXPECT_EQ(raw || enc, !c.masked) << seen;
        }
        if (!c.masked) continue;
        EXPECT_NE(err.find("refused key ****"), std::string::npos) << err;
        // The last "apikey=" is the one the transport echoed, since the URL named by the library
        // comes earlier in the message. Skipping its 7 characters leaves the masked key, which
        // must be asterisks to the very end.
        const std::string echoed = err.substr(err.rfind("apikey=") + 7);
        EXPECT_EQ(echoed.find_first_not_of('*'), std::string::npos)
            << "no tail of the key: " << err;
    }
}

TEST_F(Frame, ApiKeyCutShortByAMessageLimitLeavesNoRemnant) {
    // The transport's error line is cut at 199 characters, so a long key it quotes, raw or in
    // the URL, reaches the message only as its first bytes.
    std::string key;
    // Each round adds a number, so no stretch of the key repeats, and "+/", which grows when
    // percent-encoded. The key comes to 350 bytes: 10 rounds of 5 and 50 of 6.
    for (int i = 0; i < 60; i++) key += "k" + std::to_string(i) + "+/x";
    // The encoder returns a heap string that the caller must release with free(), so it is copied
    // before the release.
    char* enc = halvex_percent_encode(key.c_str());
    const std::string encoded = enc;
    free(enc);
    const std::string settings = R"({"APIKey":")" + key + "\"}";
    const std::string echoes[] = {"credential " + key, "url " + kInfosUrl + "?apikey=" + encoded};
    for (const std::string& echo : echoes) {
        SCOPED_TRACE(echo.substr(0, 20));
        // Guards the premise: an echo of 199 bytes or fewer would not be cut, and the test would
        // prove nothing. With "credential " taking 11 bytes, at most 188 bytes of the raw key
        // survive.
        ASSERT_GT(echo.size(), 199u);
        Transport host;
        host.answer_all(Answer::failure(echo));
        Outcome o = call(all_ops(nullptr)[0].run, &host.io, settings.c_str());
        ASSERT_EQ(o.rc, HVRCH_E_NETWORK);
        const std::string err = hvdl_last_error();
        for (const std::string& form : {key, encoded})
            for (size_t i = 0; i + 8 <= form.size(); i++) {
                // Slides an 8-byte window over the raw and the encoded key, so a surviving piece
                // of that length is found wherever it starts. Writing the bound as i + 8 <= size
                // avoids an unsigned subtraction.
                const std::string window = form.substr(i, 8);
                ASSERT_EQ(err.find(window), std::string::npos) << window << " in " << err;
                ASSERT_EQ(o.out.find(window), std::string::npos) << window << " in " << o.out;
            }
        EXPECT_EQ(err.substr(err.size() - 4), "****") << "masked up to the cut: " << err;
    }
}

TEST_F(Frame, ErrorObjectIsWellFormedUtf8) {
    // A transport's error text need not be UTF-8, and the 199-byte line limit can split a
    // character; the host must still be able to read the error object.
    const std::string split = std::string(197, 'x') + "\xc3\xa9\xc3\xa9";
    const std::string cases[] = {"bad \xff byte", split};
    for (const std::string& text : cases) {
        Transport host;
        host.answer_all(Answer::failure(text));
        Outcome o = call(all_ops(nullptr)[0].run, &host.io, R"({"APIKey":"k-1234"})");
        ASSERT_EQ(o.rc, HVRCH_E_NETWORK);
        // With no flags set, yyjson refuses malformed JSON and invalid UTF-8 alike, so a non-null
        // document proves both. Freeing a null document does nothing.
        yyjson_doc* doc = yyjson_read(o.out.c_str(), o.out.size(), 0);
        EXPECT_NE(doc, nullptr) << o.out;
        yyjson_doc_free(doc);
        const char* err = hvdl_last_error();
        std::string cleaned = err;
        // The cleaner works in place, so it gets a copy. If it changes nothing, the last error was
        // well-formed already.
        hvdl_utf8_clean(&cleaned[0]);
        EXPECT_STREQ(cleaned.c_str(), err) << "well-formed UTF-8";
    }
}

TEST_F(Frame, DroppedBytesNeverJoinTheKey) {
    // A stray byte inside a quoted key hides it from the key search; once dropped, the two
    // halves must not come back together readable.
    Transport host;
    // The '+' right after the byte ends the hex escape; a hex digit there would be read as part of
    // it. Without the stray byte the text is exactly the key, so a key search made only before the
    // byte is dropped would miss it.
    host.answer_all(Answer::failure("echo Kx9\xab+/b Zt"));
    Outcome o = call(all_ops(nullptr)[0].run, &host.io, R"({"APIKey":"Kx9+/b Zt"})");
    ASSERT_EQ(o.rc, HVRCH_E_NETWORK);
    EXPECT_EQ(o.out.find("Kx9+/b Zt"), std::string::npos) << o.out;
    EXPECT_EQ(std::string(hvdl_last_error()).find("Kx9+/b Zt"), std::string::npos);
}

TEST_F(Frame, ApiKeyIsMaskedInTheServiceErrorText) {
    const char* settings = R"({"APIKey":"SECRETKEY9"})";
    struct Case {
        const char* echo;
        const char* shown;
        const char* why;
    };
    // The mask has one asterisk per byte covered, not per key character: the ten-character key
    // gives 10 as sent, 30 when each byte is written as %XX, and 13 with the three-byte zero-width
    // space inside. Eight leading bytes are enough to be masked on their own, while "SECRET key"
    // matches for only six and stays readable.
    const Case cases[] = {
        {"SECRETKEY9 is unknown", "********** is unknown", "as it was sent"},
        {"secretkey9 is unknown", "********** is unknown", "folded to small letters"},
        {"%53%45%43%52%45%54%4b%45%59%39 is unknown", "****************************** is unknown",
         "percent-encoded byte by byte"},
        {"SECRET\u200bKEY9 is unknown", "************* is unknown", "split by a zero-width space"},
        {"SECRETKE", "********", "its first eight bytes, cut"},
        {"SECRET key", "SECRET key", "a word that merely begins like it"},
    };
    for (const Case& c : cases) {
        const std::string body =
            std::string(R"({"error":"badToken","error_description":")") + c.echo + "\"}";
        ASSERT_EQ(
            hvdl_fake_set("GET", (kInfosUrl + "?apikey=SECRETKEY9").c_str(), 401, body.c_str()), 0);
        Outcome o = call(all_ops(nullptr)[0].run, fake, settings);
        EXPECT_EQ(o.rc, HVRCH_E_AUTH) << c.why;
        const std::string want =
            std::string("account/infos: Debrid-Link error badToken: ") + c.shown;
        EXPECT_EQ(o.out, error_object(want)) << c.why;
        EXPECT_EQ(hvdl_last_error(), want) << c.why;
    }
}

// The two names work with or without a leading slash; anything else starting with 's' is taken as
// a seedbox item, with the rest as its id. So "s12" asks for ids=12, and "seedboxes", which is not
// exactly "seedbox", asks for "eedboxes". A bare "s" has no id, and "/s12" is refused because the
// slash is allowed only on the names.
TEST_F(Frame, FolderDispatch) {
    const std::string downloader = std::string(HVDL_BASE_URL) + "/downloader/list?";
    const std::string seedbox = std::string(HVDL_BASE_URL) + "/seedbox/list?";
    struct Case {
        const char* folder;
        std::string url_prefix;  // empty: no request
        const char* ids;         // the seedbox item asked for, if any
        int want;
        const char* msg;
    };
    const Case cases[] = {
        {nullptr, "", nullptr, HVRCH_OK, ""},
        {"", "", nullptr, HVRCH_OK, ""},
        {"downloader", downloader, nullptr, HVRCH_E_NETWORK, nullptr},
        {"/downloader", downloader, nullptr, HVRCH_E_NETWORK, nullptr},
        {"seedbox", seedbox, nullptr, HVRCH_E_NETWORK, nullptr},
        {"/seedbox", seedbox, nullptr, HVRCH_E_NETWORK, nullptr},
        {"s12", seedbox, "ids=12", HVRCH_E_NETWORK, nullptr},
        {"seedboxes", seedbox, "ids=eedboxes", HVRCH_E_NETWORK, nullptr},
        {"s", "", nullptr, HVRCH_E_NOTFOUND, "no such folder: s"},
        {"/s12", "", nullptr, HVRCH_E_NOTFOUND, "no such folder: /s12"},
        {"Downloader", "", nullptr, HVRCH_E_NOTFOUND, "no such folder: Downloader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder : "NULL");
        Transport host;
        // Failing the first request stops list there, so one recorded call is enough to see which
        // address the folder led to.
        host.answer_all(Answer::failure("offline"));
        char out[4096];
        int rc = h->list(&host.io, kSettings, c.folder, out, sizeof out);
        EXPECT_EQ(rc, c.want);
        // A null msg marks the rows that reach the transport; their text is not compared here.
        if (c.msg != nullptr) EXPECT_STREQ(hvdl_last_error(), c.msg);
        if (c.url_prefix.empty()) {
            EXPECT_EQ(host.calls(), 0u);
            continue;
        }
        ASSERT_EQ(host.calls(), 1u);
        const std::string url = host.last().url;
        EXPECT_EQ(url.compare(0, c.url_prefix.size(), c.url_prefix), 0) << url;
        if (c.ids != nullptr)
            EXPECT_NE(url.find(c.ids), std::string::npos) << url;
        else
            EXPECT_EQ(url.find("ids="), std::string::npos) << url;
    }
}

TEST_F(Frame, PageFoldersOpenOnlyInTheirOneFormAndOnlyWithPaging) {
    const char paging[] = R"({"APIKey":"KEY-1234","Paging":true})";
    const std::string page = std::string(HVDL_BASE_URL) + "/downloader/list?page=";
    struct Case {
        const char* folder;
        const char* page;  // the page asked for; null: no such folder
    };
    const Case cases[] = {
        {"downloader/page/1", "1"},
        {"/downloader/page/2147483647", "2147483647"},
        {"downloader/page/0", nullptr},
        {"downloader/page/01", nullptr},
        {"downloader/page/+1", nullptr},
        {"downloader/page/-1", nullptr},
        {"downloader/page/ 1", nullptr},
        {"downloader/page/1 ", nullptr},
        {"downloader/page/1a", nullptr},
        {"downloader/page/1/", nullptr},
        {"downloader/page/", nullptr},
        {"downloader/page/2147483648", nullptr},
        {"downloader/page/99999999999999999999999", nullptr},
        {"//downloader/page/1", nullptr},
        {"Downloader/page/1", nullptr},
        {"downloader/pages/1", nullptr},
    };
    for (const Case& c : cases) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.folder) + (on ? " with paging" : " without paging"));
            Transport host;
            host.answer_all(Answer::failure("offline"));
            char out[4096];
            int rc = h->list(&host.io, on ? paging : kSettings, c.folder, out, sizeof out);
            if (c.page == nullptr || !on) {
                EXPECT_EQ(rc, HVRCH_E_NOTFOUND);
                EXPECT_EQ(hvdl_last_error(), std::string("no such folder: ") + c.folder);
                EXPECT_EQ(host.calls(), 0u);
                continue;
            }
            EXPECT_EQ(rc, HVRCH_E_NETWORK);
            ASSERT_EQ(host.calls(), 1u);
            EXPECT_EQ(host.last().url, page + c.page + "&perPage=50&apikey=KEY-1234");
        }
    }
}

// A player that shows folders walks a store of 120 links by opening each page's last item, with
// no code of its own for paging; every link it meets plays. Without "Paging" the same answers
// give the first page alone, as they always did.
TEST_F(Frame, APlayerReachesEveryLinkByOpeningTheNextPageFolders) {
    Transport host;
    const int links = 120;
    for (int page = 0; page * 50 < links; ++page) {
        std::string rows;
        for (int n = page * 50; n < links && n < page * 50 + 50; ++n)
            rows += (rows.empty() ? "" : ",") +
                    ("{\"id\":\"l" + std::to_string(n) + "\",\"downloadUrl\":\"https://dl/l" +
                     std::to_string(n) + "\"}");
        host.route(
            "page=" + std::to_string(page) + "&",
            Answer::ok("{\"success\":true,\"value\":[" + rows +
                       "],\"pagination\":{\"page\":" + std::to_string(page) +
                       ",\"pages\":3,\"next\":" + std::to_string(page < 2 ? page + 1 : -1) + "}}"));
    }
    const char paging[] = R"({"APIKey":"KEY-1234","Paging":true})";
    std::vector<std::string> names;
    std::string folder = "downloader";
    int seen = 0;
    while (!folder.empty()) {
        std::vector<char> out(1 << 16);
        ASSERT_EQ(h->list(&host.io, paging, folder.c_str(), out.data(), (int)out.size()), HVRCH_OK)
            << folder << ": " << hvdl_last_error();
        yyjson_doc* doc = yyjson_read(out.data(), strlen(out.data()), 0);
        ASSERT_NE(doc, nullptr);
        folder.clear();
        size_t i, n;
        yyjson_val* item;
        yyjson_arr_foreach(yyjson_doc_get_root(doc), i, n, item) {
            if (yyjson_is_true(yyjson_obj_get(item, "folder"))) {
                folder = yyjson_get_str(yyjson_obj_get(item, "path"));
                names.push_back(yyjson_get_str(yyjson_obj_get(item, "name")));
                continue;
            }
            char* entry = yyjson_val_write(item, 0, nullptr);
            char url[256];
            EXPECT_EQ(h->stream_url(&host.io, paging, entry, url, sizeof url), HVRCH_OK) << entry;
            EXPECT_EQ(std::string(url), "{\"url\":\"https://dl/l" + std::to_string(seen) + "\"}");
            free(entry);
            seen++;
        }
        yyjson_doc_free(doc);
    }
    EXPECT_EQ(seen, links);
    EXPECT_EQ(names,
              (std::vector<std::string>{"More links (page 2 of 3)", "More links (page 3 of 3)"}));
    EXPECT_EQ(host.calls(), 3u) << "resolving a link asks the service nothing";

    char out[1 << 16];
    ASSERT_EQ(h->list(&host.io, kSettings, "downloader", out, sizeof out), HVRCH_OK);
    EXPECT_EQ(std::string(out).find("\"folder\":true"), std::string::npos);
    EXPECT_EQ(std::string(out).find("\"id\":\"l49\""), std::string(out).rfind("\"id\":\""));
}

TEST_F(Frame, RootListingNeedsASessionButNoRequest) {
    Transport host;
    // An answer that fails any request, so a root listing that tried to send one could not return
    // HVRCH_OK.
    host.answer_all(Answer::failure(""));
    Outcome o = call(all_ops("")[1].run, &host.io, kSettings);
    EXPECT_EQ(o.rc, HVRCH_OK);
    EXPECT_EQ(o.out.front(), '[');
    EXPECT_EQ(o.out, hvdl_result_json());
    EXPECT_EQ(host.calls(), 0u);
}

TEST_F(Frame, DownloadsWaitForTheWriteSwitch) {
    const char* config = R"({"Link":"https://hoster.test/file.bin"})";
    Transport host;
    host.answer_all(Answer::failure("offline"));
    struct Step {
        int enable;
        bool refused;
    };
    // Any nonzero value opens the switch, 5 and -1 alike, and returning to 0 closes it again after
    // it has been open.
    const Step steps[] = {{0, true}, {5, false}, {0, true}, {-1, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.enable);
        EXPECT_EQ(hvdl_allow_writes(s.enable), HVRCH_OK);
        size_t before = host.calls();
        // Passing no buffer is fine because a failure keeps its own code, and only the code and
        // the request count matter here.
        int rc = h->download(&host.io, kSettings, config, nullptr, 0);
        if (s.refused) {
            EXPECT_EQ(rc, HVRCH_E_REFUSED_WRITE);
            EXPECT_EQ(host.calls(), before) << "a refused download sends nothing";
        } else {
            EXPECT_NE(rc, HVRCH_E_REFUSED_WRITE);
            EXPECT_GT(host.calls(), before);
        }
    }
}

// "abc" needs 4 bytes with its terminator. At 3 the text is emptied instead of shortened to "ab",
// and with no room or no buffer the caller's bytes stay as they were.
TEST(FrameOutput, EmitCopiesOnlyWhatFits) {
    struct Case {
        bool buffer;
        int cap;
        int want;
        const char* left;
    };
    const Case cases[] = {
        {true, 4, HVRCH_OK, "abc"},
        {true, 3, HVRCH_E_BUFFER, ""},
        {true, 0, HVRCH_E_BUFFER, "zzzz"},
        {false, 4, HVRCH_E_BUFFER, "zzzz"},
    };
    for (const Case& c : cases) {
        char out[5] = "zzzz";
        EXPECT_EQ(hvdl_emit("abc", c.buffer ? out : nullptr, c.cap), c.want) << c.cap;
        EXPECT_STREQ(out, c.left) << c.cap;
    }
}

TEST(FrameOutput, SuccessWithNothingAppendedIsAnEmptyObject) {
    hvdl_buf empty = {};
    char msg[HVDL_MSG_SIZE] = {};
    char out[8];
    // Finishing with success and an empty buffer supplies "{}", so the host gets valid JSON even
    // when an operation has nothing to report.
    EXPECT_EQ(hvdl_finish(HVRCH_OK, &empty, msg, "KEY-1234", out, sizeof out), HVRCH_OK);
    EXPECT_STREQ(out, "{}");
    EXPECT_STREQ(hvdl_result_json(), "{}");
    EXPECT_STREQ(hvdl_last_error(), "");
}

TEST(FrameOutput, FailureWithoutMessageIsAnEmptyErrorString) {
    hvdl_buf partial = {};
    hvdl_buf_adds(&partial, "[\"half");
    char msg[HVDL_MSG_SIZE] = {};
    char out[64];
    EXPECT_EQ(hvdl_finish(HVRCH_E_PROTOCOL, &partial, msg, nullptr, out, sizeof out),
              HVRCH_E_PROTOCOL);
    EXPECT_STREQ(out, R"({"error":""})") << "a partial result never reaches the host";
    EXPECT_STREQ(hvdl_last_error(), "");
    EXPECT_STREQ(hvdl_result_json(), "");
    hvdl_buf_free(&partial);
}

// Out of memory is a status of the library's own; the host sees the protocol failure it is.
TEST(FrameOutput, OutOfMemoryReachesTheHostAsAProtocolFailure) {
    hvdl_buf none = {};
    char msg[HVDL_MSG_SIZE] = {};
    char out[64];
    hvdl_op op = {nullptr, msg, sizeof msg, false};
    ASSERT_EQ(hvdl_nomem(&op), HVDL_E_NOMEM);
    EXPECT_EQ(hvdl_finish(HVDL_E_NOMEM, &none, msg, nullptr, out, sizeof out), HVRCH_E_PROTOCOL);
    EXPECT_STREQ(out, R"({"error":"out of memory"})");
    EXPECT_STREQ(hvdl_last_error(), "out of memory");
}

}  // namespace
