// The URL redactor: a secret parameter never shows its value and user information never
// survives, however the host spells the name or separates it, and whatever bytes URL parsers
// delete (tab, line feed, carriage return, anywhere) or strip (leading controls and blanks) it
// hides behind; the copy fits the buffer it was given.
//
// Input: one byte for the buffer size, one for the separator and the secret's name, eight that
// choose how the name is spelt, one that chooses the URL's start (leading bytes, scheme, user
// information), eight that put deleted bytes into the start and the name, then the text before
// and after the injected parameter, separated by a 0x1E byte.
#include "fuzz_support.h"

namespace {

const char* const kNames[] = {"apikey", "access_token", "client_secret", "password", "token"};
const char kSecret[] = "Qz7vSECRETq9";
const char kPassword[] = "Pw4xPASSWORDk2";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool is_deleted(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// `s` as a URL parser reads it: without its tabs, line feeds and carriage returns.
std::string parsed(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!is_deleted(c)) out += c;
    return out;
}

// `s` with a deleted byte before each of its bytes whose bit in `gaps` is set.
std::string with_gaps(const std::string& s, uint64_t* gaps) {
    std::string out;
    for (char c : s) {
        if (*gaps & 1) out += "\t\n\r"[(*gaps >> 1) % 3];
        *gaps = (*gaps >> 1) | (*gaps << 63);
        out += c;
    }
    return out;
}

// `name` and "=" as a host may spell them: each byte in either letter case and either plain or
// percent-encoded in either hexadecimal case, as `bits` choose.
std::string spelt(const char* name, uint64_t bits) {
    std::string out;
    for (char c : std::string(name) + "=") {
        if ((bits & 1) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (bits & 2) {
            char esc[4];
            snprintf(esc, sizeof esc, (bits & 4) ? "%%%02X" : "%%%02x",
                     static_cast<unsigned char>(c));
            out += esc;
        } else {
            out += c;
        }
        bits >>= 3;
    }
    return out;
}

// The number of bytes a secret name and its "=" take at `p`, decoding each %XX once and folding
// letters as a server reads them, or 0 when no secret parameter starts there.
size_t secret_named(const char* p) {
    for (const char* name : kNames) {
        std::string want = std::string(name) + "=";
        const char* s = p;
        size_t i = 0;
        for (; i < want.size() && *s != '\0'; i++) {
            int c = static_cast<unsigned char>(*s);
            if (c == '%' && hex_value(s[1]) >= 0 && hex_value(s[2]) >= 0) {
                c = hex_value(s[1]) * 16 + hex_value(s[2]);
                s += 3;
            } else {
                s++;
            }
            if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
            if (c != want[i]) break;
        }
        if (i == want.size()) return static_cast<size_t>(s - p);
    }
    return 0;
}

// Every secret parameter of `out`, read as a parser reads it, reads "<name>=***"; the copy may
// end inside the mask.
bool masked(const std::string& out) {
    const std::string seen = parsed(out);
    for (const char* p = seen.c_str(); *p; p++) {
        size_t k = (*p == '?' || *p == '&' || *p == ';') ? secret_named(p + 1) : 0;
        if (k == 0) continue;
        const char* v = p + 1 + k;
        size_t stars = strspn(v, "*");
        if (v[stars] == '\0') continue;
        if (stars != 3 || (v[3] != '&' && v[3] != '#')) return false;
    }
    return true;
}

size_t count(const std::string& s, const char* what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
}

// The start of the URL `choice` asks for: leading controls and blanks, then, when it says so,
// a scheme, "//" and user information holding the password, with deleted bytes among them.
std::string url_start(uint8_t choice, uint64_t* gaps) {
    std::string lead(choice & 3, "\x01 \x1f\t"[(choice >> 2) & 3]);
    if (!(choice & 16)) return lead;
    const char* const schemes[] = {"https", "HTTP", "ftp", "svn+ssh"};
    return lead + with_gaps(std::string(schemes[(choice >> 5) & 3]) + "://u:", gaps) + kPassword +
           with_gaps("@", gaps) + "h";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 19) return 0;
    size_t n = data[0] * 9;
    const char sep = "?&;"[data[1] % 3];
    const char* name = kNames[(data[1] / 3) % 5];
    uint64_t bits, gaps;
    memcpy(&bits, data + 2, sizeof bits);
    memcpy(&gaps, data + 11, sizeof gaps);
    std::string around[2];
    split_fields(data + 19, size - 19, around, 2);
    around[0] = around[0].c_str();
    around[1] = around[1].c_str();
    const std::string start = url_start(data[10], &gaps);
    const std::string url =
        start + around[0] + sep + with_gaps(spelt(name, bits), &gaps) + kSecret + around[1];

    std::string out(n + 8, '\x7f');
    hvdl_redact_into(url.c_str(), &out[0], n);
    if (n == 0) {
        FUZZ_CHECK(out[0] == '\x7f');
        return 0;
    }
    FUZZ_CHECK(memchr(out.data(), '\0', n) != nullptr);
    FUZZ_CHECK(masked(out.c_str()));
    char area[2048];
    hvdl_redact_into(url.c_str(), area, sizeof area);
    FUZZ_CHECK(strcmp(hvdl_redact(url.c_str()), area) == 0);
    // Only the injected secret and password are known to be secret: the texts around them may
    // spell their own.
    const std::string seen = parsed(url), shown = parsed(area);
    if (count(seen, kSecret) == 1) FUZZ_CHECK(shown.find(kSecret) == std::string::npos);
    if ((data[10] & 16) && count(seen, kPassword) == 1)
        FUZZ_CHECK(shown.find(kPassword) == std::string::npos);
    return 0;
}
