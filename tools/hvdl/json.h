// json.h: reading the plug-in's JSON answers on the host side (yyjson, read-only).
#ifndef HVDL_JSON_H
#define HVDL_JSON_H

#include <yyjson.h>

#include <cstdint>
#include <string>

// One parsed JSON text; throws host_error when the text is not JSON.
class json_doc {
public:
    explicit json_doc(const std::string& text);
    ~json_doc() { yyjson_doc_free(doc_); }
    json_doc(const json_doc&) = delete;
    json_doc& operator=(const json_doc&) = delete;

    yyjson_val* root() const { return yyjson_doc_get_root(doc_); }

private:
    yyjson_doc* doc_;
};

// Member `key` of object `obj` as text ("" when absent or not a string).
std::string json_str(yyjson_val* obj, const char* key);
// Member `key` as an integer, `fallback` when absent or not an integer. Strings of digits count,
// since the plug-in writes some numbers (PremiumLeft) as strings.
int64_t json_int(yyjson_val* obj, const char* key, int64_t fallback);
// Member `key` is the literal true.
bool json_true(yyjson_val* obj, const char* key);
// `v` written back as compact JSON.
std::string json_text(yyjson_val* v);

#endif  // HVDL_JSON_H
