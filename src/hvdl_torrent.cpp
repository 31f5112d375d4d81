// hvdl_torrent: the torrent sniffer, the bencode walker and the magnet-link test.
#include <string.h>

#include "hvdl_torrent.h"

// ---- Bencode walker ----------------------------------------------------------------------------

// What a list or dictionary that is still open expects next.
enum bencode_slot : unsigned char { IN_LIST, DICT_KEY, DICT_VALUE };

static bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Steps `*i` over the string "<length>:<bytes>" there. A length is never more than the bytes
// left, which also keeps it from overflowing.
static bool skip_string(const unsigned char* b, size_t n, size_t* i) {
    size_t j = *i, len = 0;
    if (j >= n || !is_digit(b[j])) return false;
    for (; j < n && is_digit(b[j]); j++) {
        size_t d = (size_t)(b[j] - '0');
        if (len > (n - d) / 10) return false;
        len = len * 10 + d;
    }
    if (j >= n || b[j] != ':' || len > n - j - 1) return false;
    *i = j + 1 + len;
    return true;
}

// Steps `*i` over the integer "i<digits>e" there. Leading zeros and "-0" pass: the walker tells
// a whole file from a cut one, and the service judges the rest.
static bool skip_integer(const unsigned char* b, size_t n, size_t* i) {
    size_t j = *i + 1;
    if (j < n && b[j] == '-') j++;
    size_t digits = j;
    while (j < n && is_digit(b[j])) j++;
    if (j == digits || j >= n || b[j] != 'e') return false;
    *i = j + 1;
    return true;
}

// Steps `*i` over the one whole value there, inside `around` lists and dictionaries already
// open; false when it is cut short, malformed, or would nest deeper than HVDL_BENCODE_DEPTH in
// all. One slot per open list or dictionary, so the walk needs neither recursion nor memory.
static bool skip_value(const unsigned char* b, size_t n, size_t* at, size_t around) {
    bencode_slot open[HVDL_BENCODE_DEPTH];
    const size_t room = HVDL_BENCODE_DEPTH - around;
    size_t depth = 0;
    size_t i = *at;
    for (;;) {
        if (i >= n) return false;
        bencode_slot* top = depth > 0 ? &open[depth - 1] : NULL;
        if (top != NULL && *top != DICT_VALUE && b[i] == 'e') {
            depth--;
            i++;
        } else if (top != NULL && *top == DICT_KEY) {
            if (!skip_string(b, n, &i)) return false;
            *top = DICT_VALUE;
            continue;
        } else if (b[i] == 'l' || b[i] == 'd') {
            if (depth == room) return false;
            open[depth++] = b[i] == 'l' ? IN_LIST : DICT_KEY;
            i++;
            continue;
        } else if (b[i] == 'i') {
            if (!skip_integer(b, n, &i)) return false;
        } else if (!skip_string(b, n, &i)) {
            return false;
        }
        // A whole value ended: the outermost one, or one inside a list or dictionary.
        if (depth == 0) break;
        if (open[depth - 1] == DICT_VALUE) open[depth - 1] = DICT_KEY;
    }
    *at = i;
    return true;
}

int hvdl_bencode_complete(const unsigned char* b, size_t n) {
    if (b == NULL) return 0;
    size_t i = 0;
    if (!skip_value(b, n, &i, 0)) return 0;
    while (i < n && (b[i] == ' ' || b[i] == '\t' || b[i] == '\n' || b[i] == '\r')) i++;
    return i == n ? 1 : 0;
}

// ---- Torrent sniffer ---------------------------------------------------------------------------

// True when the `k`-byte token `tok` stands at `p`, with `left` bytes readable there.
static bool token_at(const unsigned char* p, size_t left, const char* tok, size_t k) {
    return left >= k && memcmp(p, tok, k) == 0;
}

// True when the `k` bytes at `p` are the text `word`.
static bool is_word(const unsigned char* p, size_t k, const char* word) {
    return k == strlen(word) && memcmp(p, word, k) == 0;
}

// True when the dictionary that begins the `n` bytes at `b` holds an "info" dictionary and a
// key that stands in for "announce" in torrents without one: "announce-list" (tiers of
// trackers) or "nodes" (a trackerless torrent's DHT nodes). Its entries are read in order up to
// the first one that is cut short or malformed; the keys read by then decide.
static bool has_info_and_other_trackers(const unsigned char* b, size_t n) {
    bool info = false, trackers = false;
    size_t i = 1;
    while (i < n && b[i] != 'e') {
        const size_t key_at = i;
        if (!skip_string(b, n, &i)) return false;
        const unsigned char* key = (const unsigned char*)memchr(b + key_at, ':', i - key_at) + 1;
        const size_t k = (size_t)(b + i - key);
        info = info || (is_word(key, k, "info") && i < n && b[i] == 'd');
        trackers = trackers || is_word(key, k, "announce-list") || is_word(key, k, "nodes");
        if (info && trackers) return true;
        if (!skip_value(b, n, &i, 1)) return false;
    }
    return false;
}

int hvdl_sniff_torrent(const unsigned char* b, size_t n) {
    if (b == NULL || n < 16 || b[0] != 'd') return 0;
    bool info = false, announce = false, length = false, path = false;
    for (size_t j = 0; j + 6 <= n; j++) {
        const unsigned char* p = b + j;
        size_t left = n - j;
        switch (p[0]) {
            case '4':
                info = info || token_at(p, left, "4:info", 6);
                path = path || token_at(p, left, "4:path", 6);
                break;
            case '6': length = length || token_at(p, left, "6:length", 8); break;
            case '8': announce = announce || token_at(p, left, "8:announce", 10); break;
            default: continue;
        }
        if (info && (announce || (length && path))) return 1;
    }
    return has_info_and_other_trackers(b, n) ? 1 : 0;
}

// ---- Magnet links ----------------------------------------------------------------------------

int hvdl_is_hex(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return 0;
    }
    return 1;
}

static int is_base32(const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '2' && c <= '7'))) return 0;
    }
    return 1;
}

int hvdl_link_is_magnet(const char* link) {
    static const char xt[] = "xt=urn:btih:";
    if (link == NULL || strncmp(link, "magnet:?", 8) != 0) return 0;
    const char* at = strstr(link, xt);
    if (at == NULL) return 0;
    const char* hash = at + sizeof xt - 1;
    size_t n = strcspn(hash, "&");
    if (n == 32) return is_base32(hash, n);
    if (n == 40) return hvdl_is_hex(hash, n);
    return 0;
}
