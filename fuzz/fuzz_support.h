// fuzz_support.h: what every fuzz target shares: a NUL-terminated copy of the input, JSON
// checks for what the library hands out, a plain bencode reader, and a loud stop when a promise
// is broken.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hvdl_account.h"
#include "hvdl_adding.h"
#include "hvdl_http.h"
#include "hvdl_io.h"
#include "hvdl_redact.h"
#include "hvdl_season.h"
#include "hvdl_session.h"
#include "hvdl_settings.h"
#include "hvdl_text.h"
#include "hvdl_torrent.h"
#include "hvdl_wire.h"
#include "test_op.h"

// Stops the run so that libFuzzer keeps the input that broke the promise.
#define FUZZ_CHECK(cond)                                                               \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "%s:%d: broken promise: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

inline std::string as_text(const uint8_t* data, size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size).c_str();
}

// A string member's text up to its first NUL, as the host must see it; "" for anything else.
inline std::string text_of(yyjson_val* v) { return yyjson_is_str(v) ? yyjson_get_str(v) : ""; }

// Checks a listing's file item against the answer's record `rec` it came from: its link as path
// and locator, its identifier, its size (-1 without one), no folder, and the name `name`.
inline void check_file_item(yyjson_val* item, yyjson_val* rec, const std::string& name) {
    FUZZ_CHECK(yyjson_obj_size(item) == 6);
    yyjson_val* size = yyjson_obj_get(rec, "size");
    std::string link = text_of(yyjson_obj_get(rec, "downloadUrl"));
    FUZZ_CHECK(text_of(yyjson_obj_get(item, "name")) == name);
    FUZZ_CHECK(text_of(yyjson_obj_get(item, "path")) == link);
    FUZZ_CHECK(text_of(yyjson_obj_get(item, "locator")) == link);
    FUZZ_CHECK(text_of(yyjson_obj_get(item, "id")) == text_of(yyjson_obj_get(rec, "id")));
    FUZZ_CHECK(yyjson_is_false(yyjson_obj_get(item, "folder")));
    long long want = yyjson_is_int(size) ? (long long)yyjson_get_sint(size) : -1;
    FUZZ_CHECK(yyjson_get_sint(yyjson_obj_get(item, "size")) == want);
}

// True when `s` is one strict JSON text (UTF-8 checked unless `lenient_utf8`).
inline bool is_json(const char* s, bool lenient_utf8 = false) {
    yyjson_read_flag f = lenient_utf8 ? YYJSON_READ_ALLOW_INVALID_UNICODE : 0;
    yyjson_doc* d = yyjson_read(s, strlen(s), f);
    yyjson_doc_free(d);
    return d != nullptr;
}

// Splits `data` at every byte 0x1E into at most `max` fields.
inline size_t split_fields(const uint8_t* data, size_t size, std::string* fields, size_t max) {
    size_t n = 0;
    fields[0].clear();
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0x1E && n + 1 < max)
            fields[++n].clear();
        else
            fields[n] += static_cast<char>(data[i]);
    }
    return n + 1;
}

inline bool is_bencode_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Reads one bencoded value at `*i`, with `open` lists and dictionaries around it, recursively:
// the plain reading of the grammar that the library's walker must agree with.
inline bool bencode_read(const uint8_t* b, size_t n, size_t* i, int open) {
    if (*i >= n) return false;
    const uint8_t c = b[*i];
    if (c == 'i') {
        size_t j = *i + 1;
        if (j < n && b[j] == '-') j++;
        const size_t digits = j;
        while (j < n && is_bencode_digit(b[j])) j++;
        if (j == digits || j >= n || b[j] != 'e') return false;
        *i = j + 1;
        return true;
    }
    if (c == 'l' || c == 'd') {
        if (open == HVDL_BENCODE_DEPTH) return false;
        ++*i;
        for (;;) {
            if (*i >= n) return false;
            if (b[*i] == 'e') {
                ++*i;
                return true;
            }
            if (c == 'd' && !is_bencode_digit(b[*i])) return false;  // keys are strings
            if (!bencode_read(b, n, i, open + 1)) return false;
            if (c == 'd' && !bencode_read(b, n, i, open + 1)) return false;
        }
    }
    if (!is_bencode_digit(c)) return false;
    unsigned __int128 len = 0;
    size_t j = *i;
    for (; j < n && is_bencode_digit(b[j]); j++) {
        len = len * 10 + (b[j] - '0');
        if (len > n) return false;
    }
    if (j >= n || b[j] != ':' || len > n - j - 1) return false;
    *i = j + 1 + static_cast<size_t>(len);
    return true;
}

#endif  // FUZZ_SUPPORT_H
