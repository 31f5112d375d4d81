// The API key masked out of what hvdl says: every spelling a server or a cut message leaves of
// it, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "terminal/key_scrub.h"

namespace {

// A key with bytes that a URL encodes and a JSON text may escape.
const std::string key = "Qz7v+Key/9xWp3Rt";

std::string stars(size_t n) { return std::string(n, '*'); }

// Every byte of `s` as %XX, in upper- or lower-case hexadecimal.
std::string all_encoded(const std::string& s, bool upper) {
    std::string out;
    char esc[4];
    for (unsigned char c : s) {
        snprintf(esc, sizeof esc, upper ? "%%%02X" : "%%%02x", c);
        out += esc;
    }
    return out;
}

// `s` encoded once more, as an encoder does an encoded text: each "%" becomes "%25".
std::string encoded_again(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '%' ? std::string("%25") : std::string(1, c);
    return out;
}

// Each form stands between ordinary text, and exactly its bytes become asterisks.
TEST(KeyScrub, MasksEveryFormAndOnlyIt) {
    struct Case {
        const char* why;
        std::string form;
    };
    const Case cases[] = {
        {"raw", key},
        {"other letter case", "QZ7V+KEY/9XWP3RT"},
        {"percent-encoded where a URL must", "Qz7v%2BKey%2F9xWp3Rt"},
        {"lower-case hexadecimal", "Qz7v%2bKey%2f9xWp3Rt"},
        {"every byte encoded", all_encoded(key, true)},
        {"every byte encoded, lower case", all_encoded(key, false)},
        {"encoded twice", "Qz7v%252BKey%252F9xWp3Rt"},
        {"every byte encoded twice", encoded_again(all_encoded(key, false))},
        {"JSON's escaped solidus", "Qz7v+Key\\/9xWp3Rt"},
        {"JSON \\u escapes", "\\u0051z7v\\u002BKey\\u002f9xWp3Rt"},
        {"split by a tab", "Qz7v+Ke\ty/9xWp3Rt"},
        {"split by a line feed", "Qz7v\n+Key/9xWp3Rt"},
        {"split by CR LF", "Qz7v+Key/9x\r\nWp3Rt"},
        {"split by an escaped line feed", "Qz7v+Key/\\n9xWp3Rt"},
        {"split by an encoded tab", "Qz7v+Key%09/9xWp3Rt"},
        {"cut on its left", "/9xWp3Rt"},
        {"cut on its right", "Qz7v+Key"},
        {"cut and encoded", "Key%2F9xWp3Rt"},
    };
    for (const Case& c : cases) {
        std::string text = "refused: " + c.form + " (at\t" + c.form + ")";
        EXPECT_EQ(without_key(text, key),
                  "refused: " + stars(c.form.size()) + " (at\t" + stars(c.form.size()) + ")")
            << c.why;
        EXPECT_TRUE(holds_key(c.form, key)) << c.why;
    }
}

TEST(KeyScrub, LeavesWhatIsNoPieceOfTheKey) {
    struct Case {
        const char* why;
        std::string key, text, want;
    };
    const Case cases[] = {
        {"seven bytes are no piece", key, "Qz7v+Ke and Wp3Rt", "Qz7v+Ke and Wp3Rt"},
        {"a piece from the middle is no remnant", "e2e-redirect-http", "hvdl follows redirects",
         "hvdl follows redirects"},
        {"one byte changed leaves only the pieces around it", key, "Qz7v+Kez/9xWp3Rt",
         "Qz7v+Kez" + stars(8)},
        {"a separator before or after a run is not part of it", key, "a\t" + key + "\nb",
         "a\t" + stars(key.size()) + "\nb"},
        {"an escape that is not one is plain text", key, "%ZZQz7v+Key", "%ZZ" + stars(8)},
        {"a short key counts only whole", "k3yZ!", "k3yZ k3yZ!", "k3yZ *****"},
        {"a key under four bytes is never looked for", "abc", "abc abc", "abc abc"},
        {"blanks around the key are not its own", " \tQz7v+Key/9xWp3Rt\r\n", "x " + key + " y",
         "x " + stars(key.size()) + " y"},
        {"a run that ends inside a character takes all of it", "abcdefgh\xc3\xa9xyz",
         "abcdefgh\xc3\xa8!", stars(10) + "!"},
        {"no key at all", "", "anything", "anything"},
    };
    for (const Case& c : cases) EXPECT_EQ(without_key(c.text, c.key), c.want) << c.why;
}

// A JSON text is scrubbed string by string, as its decoded text; each character masked is one
// asterisk, whatever escape it stood in, and the text stays the same JSON.
TEST(KeyScrub, MasksTheStringsOfAJsonText) {
    struct Case {
        const char* why;
        std::string json, want;
    };
    const Case cases[] = {
        {"escaped solidus", R"({"error":"at Qz7v+Key\/9xWp3Rt.","exit":5})",
         R"({"error":"at )" + stars(16) + R"(.","exit":5})"},
        {"a line feed that split it", R"({"error":"Qz7v+Key\n/9xWp3Rt"})",
         R"({"error":")" + stars(17) + R"("})"},
        {"a message that quoted the key JSON-escaped", R"({"error":"\\u0051z7v+Key"})",
         R"({"error":")" + stars(13) + R"("})"},
        {"every string, in nested objects and arrays",
         R"({"candidates":[{"name":"Qz7v+Key.mkv"}],"error":"x"})",
         R"({"candidates":[{"name":")" + stars(8) + R"(.mkv"}],"error":"x"})"},
        {"quotes and numbers untouched", R"({"error":"say \"no\"","exit":11})",
         R"({"error":"say \"no\"","exit":11})"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_without_key(c.json, key), c.want) << c.why;
}

}  // namespace
