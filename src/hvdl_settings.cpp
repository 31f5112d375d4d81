// hvdl_settings: the parser of the settings a host hands to every operation.
#include <stdlib.h>
#include <string.h>

#include "hvdl_settings.h"
#include "hvdl_text.h"

// ---- Settings parser ---------------------------------------------------------------------------

static bool is_trim_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// `s` without the blanks around it: where it begins, with its length in `*n`.
static const char* trimmed(const char* s, size_t* n) {
    while (is_trim_byte(*s)) s++;
    *n = strlen(s);
    while (*n > 0 && is_trim_byte(s[*n - 1])) (*n)--;
    return s;
}

// The member `key` of `root` as text: a string as it is, an integer in decimal (written into
// `tmp`), a boolean as "true" or "false"; NULL for anything else or when it is missing.
static const char* sval(yyjson_val* root, const char* key, char* tmp, size_t tn) {
    if (root == NULL || key == NULL || !yyjson_is_obj(root)) return NULL;
    yyjson_val* v = yyjson_obj_get(root, key);
    if (yyjson_is_str(v)) return yyjson_get_str(v);
    if (yyjson_is_bool(v)) return yyjson_get_bool(v) ? "true" : "false";
    if (yyjson_is_uint(v)) {
        snprintf(tmp, tn, "%llu", (unsigned long long)yyjson_get_uint(v));
        return tmp;
    }
    if (yyjson_is_sint(v)) {
        snprintf(tmp, tn, "%lld", (long long)yyjson_get_sint(v));
        return tmp;
    }
    return NULL;
}

// True when the value of `key`, trimmed, is exactly "true": JSON true or that text. Anything
// else, a missing member included, leaves the switch off.
static bool cfg_switch(yyjson_val* root, const char* key, char* tmp, size_t tn) {
    const char* s = sval(root, key, tmp, tn);
    if (s == NULL) return false;
    size_t n;
    s = trimmed(s, &n);
    return n == 4 && memcmp(s, "true", 4) == 0;
}

// The trimmed value of `key`, else of `fallback` when that is given; NULL when neither has one.
// A trimmed text ends where its trailing blanks begin: the reader copied every string into the
// document's own memory, which the record owns, and the texts it does not copy (digits, "true",
// "false") have no blanks, so the one byte written is always the record's.
static const char* cfg_text(yyjson_val* root, const char* key, const char* fallback, char* digits,
                            size_t dn) {
    const char* s = sval(root, key, digits, dn);
    size_t n = 0;
    if (s != NULL) s = trimmed(s, &n);
    if (n == 0) return fallback != NULL ? cfg_text(root, fallback, NULL, digits, dn) : NULL;
    if (s[n] != '\0') ((char*)s)[n] = '\0';
    return s;
}

// Settings that fit `area` are read there; larger ones, and any the area turns out too small
// for, use the heap.
static int read_settings(hvdl_op* op, const char* text, size_t len, char* area, size_t n,
                         yyjson_doc** doc) {
    size_t need = yyjson_read_max_memory_usage(len, 0);
    yyjson_alc alc;
    if (need != 0 && need <= n && yyjson_alc_pool_init(&alc, area, n)) {
        // The area running short is no lack of memory: the heap takes over.
        yyjson_read_err err;
        *doc = yyjson_read_opts((char*)text, len, 0, &alc, &err);
        if (*doc != NULL || err.code != YYJSON_READ_ERROR_MEMORY_ALLOCATION) return HVRCH_OK;
    }
    return hvdl_json_read(op, text, len, 0, NULL, doc);
}

int hvdl_cfg_parse(hvdl_op* op, const char* settings_json, hvdl_cfg* c) {
    c->apikey = NULL;
    c->id = NULL;
    c->paging = false;
    c->doc = NULL;
    if (settings_json == NULL) return hvdl_fail(op, HVRCH_E_CONFIG, "settings are NULL");
    size_t len = strnlen(settings_json, HVDL_MAX_SETTINGS + 1);
    if (len > HVDL_MAX_SETTINGS)
        return hvdl_fail(op, HVRCH_E_CONFIG, "settings are larger than 1 MiB");
    int rc = read_settings(op, settings_json, len, c->area, sizeof c->area, &c->doc);
    if (rc != HVRCH_OK) return rc;
    bool complete = false;
    auto drop_cfg = scope_exit([&] {
        if (!complete) hvdl_cfg_free(c);
    });
    yyjson_val* root = yyjson_doc_get_root(c->doc);
    if (!yyjson_is_obj(root))
        return hvdl_fail(op, HVRCH_E_CONFIG, "settings are not a JSON object");
    char tmp[24];
    const char* rt = sval(root, "RuntimeType", tmp, sizeof tmp);
    if (rt != NULL && rt[0] != '\0' && strcmp(rt, "DEBRIDLINK") != 0)
        return hvdl_fail(op, HVRCH_E_CONFIG,
                         "RuntimeType is \"%s\", this handler is \"DEBRIDLINK\"", rt);
    c->apikey = cfg_text(root, "APIKey", "ClientSecret", c->digits[0], sizeof c->digits[0]);
    if (c->apikey == NULL) return hvdl_fail(op, HVRCH_E_CONFIG, "APIKey is empty");
    c->id = cfg_text(root, "ID", NULL, c->digits[1], sizeof c->digits[1]);
    c->paging = cfg_switch(root, "Paging", tmp, sizeof tmp);
    complete = true;
    return HVRCH_OK;
}

void hvdl_cfg_free(hvdl_cfg* c) {
    if (c == NULL) return;
    yyjson_doc_free(c->doc);
    c->doc = NULL;
    c->apikey = NULL;
    c->id = NULL;
    c->paging = false;
}
