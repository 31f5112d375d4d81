#include "terminal/json.h"

#include <cstdlib>

#include "base/host.h"
#include "terminal/terminal_text.h"

json_doc::json_doc(const std::string& text) : doc_(yyjson_read(text.data(), text.size(), 0)) {
    if (doc_ == nullptr)
        throw host_error(exit_host, "the plug-in answered with text that is not JSON");
}

std::string json_str(yyjson_val* obj, const char* key) {
    const char* s = yyjson_get_str(yyjson_obj_get(obj, key));
    return s != nullptr ? s : "";
}

int64_t json_int(yyjson_val* obj, const char* key, int64_t fallback) {
    yyjson_val* v = yyjson_obj_get(obj, key);
    if (yyjson_is_int(v)) return yyjson_get_sint(v);
    if (yyjson_is_str(v)) {
        const char* s = yyjson_get_str(v);
        char* end = nullptr;
        long long n = std::strtoll(s, &end, 10);
        if (end != s && *end == '\0') return n;
    }
    return fallback;
}

bool json_true(yyjson_val* obj, const char* key) {
    return yyjson_is_true(yyjson_obj_get(obj, key));
}

std::string json_text(yyjson_val* v) {
    size_t len = 0;
    char* p = yyjson_val_write(v, 0, &len);
    if (p == nullptr) throw host_error(exit_host, "out of memory");
    std::string s(p, len);
    std::free(p);
    return s;
}

json_object::json_object() : doc_(yyjson_mut_doc_new(nullptr)), obj_(nullptr), owns_(true) {
    if (doc_ == nullptr || (obj_ = yyjson_mut_obj(doc_)) == nullptr)
        throw host_error(exit_host, "out of memory");
    yyjson_mut_doc_set_root(doc_, obj_);
}

json_object::json_object(yyjson_mut_doc* shared)
    : doc_(shared), obj_(yyjson_mut_obj(shared)), owns_(false) {
    if (obj_ == nullptr) throw host_error(exit_host, "out of memory");
}

json_object& json_object::add(const char* key, const std::string& value) {
    yyjson_mut_obj_add_strncpy(doc_, obj_, key, value.data(), value.size());
    return *this;
}

json_object& json_object::add(const char* key, int64_t value) {
    yyjson_mut_obj_add_sint(doc_, obj_, key, value);
    return *this;
}

json_object& json_object::add(const char* key, bool value) {
    yyjson_mut_obj_add_bool(doc_, obj_, key, value);
    return *this;
}

std::string json_object::text() const {
    size_t len = 0;
    // Text from the user (a file name, a link) may be any bytes; they are written as they are
    // rather than losing the whole report, and then made safe for a terminal like every JSON
    // text hvdl prints.
    char* p = yyjson_mut_val_write(obj_, YYJSON_WRITE_ALLOW_INVALID_UNICODE, &len);
    if (p == nullptr) throw host_error(exit_host, "out of memory");
    std::string s(p, len);
    std::free(p);
    return json_terminal_safe(s);
}
