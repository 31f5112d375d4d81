// The URL redactor: a secret parameter never shows its value, however the host spells its name
// or separates it, and the copy fits the buffer it was given.
//
// Input: one byte for the buffer size, one for the separator and the secret's name, eight that
// choose how the name is spelt, then the text before and after the injected parameter,
// separated by a 0x1E byte.
#include "fuzz_support.h"

namespace {

const char* const kNames[] = {"apikey", "access_token", "client_secret", "password", "token"};
const char kSecret[] = "Qz7vSECRETq9";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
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

// Every secret parameter of `out` reads "<name>=***"; the copy may end inside the mask.
bool masked(const char* out) {
    for (const char* p = out; *p; p++) {
        size_t k = (*p == '?' || *p == '&' || *p == ';') ? secret_named(p + 1) : 0;
        if (k == 0) continue;
        const char* v = p + 1 + k;
        size_t stars = strspn(v, "*");
        if (v[stars] == '\0') continue;
        if (stars != 3 || (v[3] != '&' && v[3] != '#')) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    size_t n = data[0] * 9;
    const char sep = "?&;"[data[1] % 3];
    const char* name = kNames[(data[1] / 3) % 5];
    uint64_t bits;
    memcpy(&bits, data + 2, sizeof bits);
    std::string around[2];
    split_fields(data + 10, size - 10, around, 2);
    around[0] = around[0].c_str();
    around[1] = around[1].c_str();
    const std::string url = around[0] + sep + spelt(name, bits) + kSecret + around[1];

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
    if (url.find(kSecret) == url.rfind(kSecret)) FUZZ_CHECK(strstr(area, kSecret) == nullptr);
    return 0;
}
