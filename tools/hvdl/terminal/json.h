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

// A JSON object hvdl writes itself (--json reports, utilities' answers): members in the order
// they are added, numbers as numbers.
class json_object {
public:
    json_object();
    ~json_object() {
        if (owns_) yyjson_mut_doc_free(doc_);
    }
    json_object(const json_object&) = delete;
    json_object& operator=(const json_object&) = delete;

    json_object& add(const char* key, const std::string& value);
    json_object& add(const char* key, int64_t value);
    json_object& add(const char* key, bool value);
    // An array of objects, each built by `fill(index, object)` for index 0 to n-1.
    template <class Fill>
    json_object& add_objects(const char* key, size_t n, Fill fill) {
        yyjson_mut_val* arr = yyjson_mut_arr(doc_);
        for (size_t i = 0; i < n; ++i) {
            json_object item(doc_);
            fill(i, item);
            yyjson_mut_arr_append(arr, item.obj_);
        }
        yyjson_mut_obj_add_val(doc_, obj_, key, arr);
        return *this;
    }
    // The object as compact JSON text.
    std::string text() const;

private:
    explicit json_object(yyjson_mut_doc* shared);
    yyjson_mut_doc* doc_;
    yyjson_mut_val* obj_;
    bool owns_;
};

#endif  // HVDL_JSON_H
