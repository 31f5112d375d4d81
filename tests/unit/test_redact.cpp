// The key masked out of messages, and display copies of URLs: user information dropped, secret
// query values masked.
#include <gtest/gtest.h>

#include <string>

#include "hvdl_redact.h"

namespace {

std::string redact(const char* url, size_t n = 2048) {
    std::string out(n, 'X');
    hvdl_redact_into(url, &out[0], n);
    return out.c_str();
}

TEST(Redact, MasksKeysAndDropsUserInformation) {
    struct Case {
        const char* url;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"https://h/api/v2/account/infos?apikey=S3CRET",
         "https://h/api/v2/account/infos?apikey=***", "the only parameter"},
        {"https://user:pw@h/p?a=1", "https://h/p?a=1", "user information dropped"},
        {"https://a@b@h/p", "https://h/p", "up to the last at sign"},
        {"https://h/p?mail=a@b", "https://h/p?mail=a@b", "an at sign after the authority stays"},
        {"https://h/p?ApiKey=S&x=1", "https://h/p?apikey=***&x=1", "any case, spelt in lower case"},
        {"https://h/p?APIKEY=&next=2", "https://h/p?apikey=***&next=2",
         "empty value masked all the same"},
        {"https://h/p?apikey=S#frag", "https://h/p?apikey=***#frag", "fragment follows the mask"},
        {"https://h/p?apikey=S&apikey=T", "https://h/p?apikey=***&apikey=***", "every occurrence"},
        {"h/p?x=1&apikey=S", "h/p?x=1&apikey=***", "no scheme: processed from the start"},
        {"1ab://u:pw@h/p?apikey=S", "1ab://u:pw@h/p?apikey=***", "a digit cannot begin a scheme"},
        {"ht_tp://u:pw@h", "ht_tp://u:pw@h", "underscore is not a scheme character"},
        {"://u@h", "://u@h", "an empty scheme is no scheme"},
        {"svn+ssh://u@h/r", "svn+ssh://h/r", "scheme with + and -"},
        {"apikey=S", "apikey=S", "only text after a separator is tested"},
        {"https://h/p?myapikey=S", "https://h/p?myapikey=S", "the name must start right after it"},
        {"https://h/p?apikey", "https://h/p?apikey", "no equals sign: not the parameter"},
        {"https://h/p?apikeys=S", "https://h/p?apikeys=S", "a longer name is another parameter"},
        {"https://h/a&apikey=S/b", "https://h/a&apikey=***",
         "separators inside the path count too"},
        {"https://h/p#x?apikey=S", "https://h/p#x?apikey=***", "and inside the fragment"},
        {"https://h/p?token=T&password=P", "https://h/p?token=***&password=***", "other secrets"},
        {"https://h/p?access_token=T&client_secret=C",
         "https://h/p?access_token=***&client_secret=***", "longer secret names"},
        {"", "", "empty text"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact(c.url), c.want) << c.why;
}

// URLs a host hands in may spell a secret name or separate parameters in ways the library's
// own URLs never do, and carry user information where browsers find it.
TEST(Redact, CoversTheFormsAHostMayHandIn) {
    struct Case {
        const char* url;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"https://h/p?x=1;apikey=S&y=2", "https://h/p?x=1;apikey=***&y=2", "semicolon separator"},
        {"https://h/p;token=T", "https://h/p;token=***", "path parameter"},
        {"https://h/p?%61pikey=S&x=1", "https://h/p?apikey=***&x=1", "percent-encoded name"},
        {"https://h/p?%41PI%4bey=S", "https://h/p?apikey=***", "either hex case, any letter case"},
        {"https://h/p?apikey%3DS&x=1", "https://h/p?apikey=***&x=1", "encoded equals sign"},
        {"https://h/p?p%61ssword%3ds", "https://h/p?password=***", "every name of the table"},
        {"https://h/p?%2561pikey=S", "https://h/p?%2561pikey=S", "decoded once, as a server does"},
        {"https://h/p?apikey%3", "https://h/p?apikey%3", "a cut escape is no equals sign"},
        {"https://h/p?apikey%3D", "https://h/p?apikey=***", "an encoded equals sign at the end"},
        {"//user:pw@host/p?apikey=S", "//host/p?apikey=***", "scheme-relative"},
        {"//a/b@c", "//a/b@c", "an at sign in the path stays"},
        {"https:///u:pw@h/p", "https://h/p", "extra slashes before the authority"},
        {"https://\\u:pw@h", "https://h", "and backslashes"},
        {"https:/u:pw@h", "https:h", "one slash"},
        {"HTTP:u:pw@h/p", "HTTP:h/p", "no slash at all"},
        {"https:///path", "https:///path", "no at sign: nothing dropped"},
        {"file:///u@x", "file:///u@x", "a file path keeps its at sign"},
        {"foo:///u@x", "foo:///u@x", "other schemes: the authority ends at the third slash"},
        {"mailto:a@b", "mailto:a@b", "no authority"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact(c.url), c.want) << c.why;
}

// URL parsers delete tabs, line feeds and carriage returns anywhere and strip the controls and
// blanks that lead a URL, so a secret hidden behind one of them still reaches the server; the
// redactor reads the URL as they do and keeps those bytes where nothing is hidden.
TEST(Redact, ReadsTheUrlAsParsersDo) {
    struct Case {
        const char* url;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"https://h/?api\tkey=S3CRET", "https://h/?apikey=***", "a tab inside the name"},
        {"https://h/p?x=1&\napikey=S", "https://h/p?x=1&apikey=***", "a line feed after the &"},
        {"https://h/p?apikey\r=S", "https://h/p?apikey=***", "before the equals sign"},
        {"https://h/p?%6\t1pikey=S", "https://h/p?apikey=***", "inside an escape"},
        {"https://h/p?apikey=S\tT&x=1", "https://h/p?apikey=***&x=1", "inside the value"},
        {" https://user:PASSWORD@h/", " https://h/", "a leading blank"},
        {"\x01\x1f https://u:pw@h/p", "\x01\x1f https://h/p", "leading controls"},
        {"\t//u:pw@h/p", "\t//h/p", "a scheme-relative URL after a tab"},
        {"ht\ttps://u:pw@h", "ht\ttps://h", "a tab inside the scheme"},
        {"https:\n//u:pw@h", "https:\n//h", "between the colon and the slashes"},
        {"https:/\r/u:pw@h", "https:/\r/h", "between the slashes"},
        {"https://u:p\r@h/x", "https://h/x", "inside the user information"},
        {"https://h/p?a=1\tb&c=\n2", "https://h/p?a=1\tb&c=\n2", "kept where nothing is hidden"},
        {" mailto:a@b", " mailto:a@b", "no authority after a blank either"},
        {"\x7fhttps://u:pw@h", "\x7fhttps://u:pw@h", "DEL is not stripped: no scheme"},
    };
    for (const Case& c : cases) EXPECT_EQ(redact(c.url), c.want) << c.why;
}

TEST(Redact, CutsToTheBufferAndHandlesNothing) {
    EXPECT_EQ(redact("https://u:p@h/p?apikey=SECRET", 1), "");
    EXPECT_EQ(redact("https://u:p@h/p?apikey=SECRET", 12), "https://h/p");
    EXPECT_EQ(redact("https://u:p@h/p?apikey=SECRET", 24), "https://h/p?apikey=***");
    EXPECT_EQ(redact(nullptr), "");

    char untouched[] = "keep";
    hvdl_redact_into("https://h", untouched, 0);
    EXPECT_STREQ(untouched, "keep");
}

TEST(Redact, LongUrlsAreCopiedWhole) {
    const std::string path(5000, 'p');
    const std::string url = "https://h/" + path + "?apikey=S&x=1";
    std::string out(8192, 'X');
    hvdl_redact_into(url.c_str(), &out[0], out.size());
    EXPECT_EQ(std::string(out.c_str()), "https://h/" + path + "?apikey=***&x=1");
}

TEST(RedactScrub, MasksEverySpellingOfTheKeyAndLongRemnants) {
    struct Case {
        const char* text;
        const char* key;
        const char* want;
        const char* why;
    };
    const Case cases[] = {
        {"xabcx", "abc", "xabcx", "keys under 4 bytes are left alone"},
        {"xKEY1KEY1y", "KEY1", "x********y", "back-to-back occurrences"},
        {"KKEY1", "KEY1", "K****", "a false start keeps its byte"},
        {"key1 Key1", "KEY1", "**** ****", "any letter case"},
        {"%4b%45%59%31!", "KEY1", "************!", "every byte encoded, small hexadecimal"},
        {"%4B%45Y1", "KEY1", "********", "some bytes encoded, capital hexadecimal"},
        {"a%20b%20c", "a b c", "*********", "the request's own encoding"},
        {"%252 %25252", "%252", "**** ******", "raw, and encoded holding the raw"},
        {"K\u200bE\u00adY\ufeff1", "KEY1", "************", "split by invisible characters"},
        {"\u200bKEY1\u200b", "KEY1", "\u200b****\u200b", "invisible characters around it stay"},
        {"KE-Y1", "KEY1", "KE-Y1", "a visible character breaks it"},
        {"aaaaaaaa", "aaaa", "********", "left to right"},
        {"aaaaaa", "aaaa", "******", "overlapping occurrences"},
        {"Connection reset by peer", "reset-by-peer-0042", "Connection reset by peer",
         "a word that begins like the key"},
        {"Connection reset-by and more", "reset-by-peer-0042", "Connection ******** and more",
         "eight of its first bytes, anywhere"},
        {"...: RESET-BY-PEER", "reset-by-peer-0042", "...: *************", "cut at the end"},
        {"quoted reset-b", "reset-by-peer-0042", "quoted reset-b", "seven are left"},
        {"x abcdefg\xc3\xa8!", "abcdefg\xc3\xa9xyz", "x *********!",
         "a run ending inside a character takes all of it"},
        {"", "KEY1", "", "empty text"},
    };
    for (const Case& c : cases) {
        std::string s = c.text;
        hvdl_scrub(&s[0], c.key);
        EXPECT_EQ(s, c.want) << c.why;
    }
    char t[] = "text";
    hvdl_scrub(t, nullptr);
    EXPECT_STREQ(t, "text");
    hvdl_scrub(nullptr, "KEY1");
}

}  // namespace
