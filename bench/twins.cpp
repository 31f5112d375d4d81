/*
 * Loads the tuned library and its twins with dlopen and keeps their entry points in one list. The
 * first call to builds() or find_build() loads the whole list, and later calls reuse it. The
 * libraries are never closed, so the stored pointers stay usable until the program ends.
 */
#include "twins.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {

namespace {

// What each twin replaces, by its name in bench/CMakeLists.txt.
const char* what_twin_does(const std::string& name) {
    if (name == "same") return "the library relinked unchanged (the method's own spread)";
    if (name == "scan_bytes")
        return "string writer: plain runs scanned one byte a step (no 16-byte scan)";
    if (name == "settings") return "settings read into heap memory (no 4 KiB stack area)";
    // An unlisted twin still loads, with an empty description.
    return "";
}

template <class F>
F symbol(void* lib, const char* name, const std::string& file) {
    void* p = dlsym(lib, name);
    if (p == nullptr) {
        std::fprintf(stderr, "%s: no %s\n", file.c_str(), name);
        std::exit(1);
    }
    // Copying the bytes avoids a cast from object to function pointer, which C++ supports only
    // conditionally.
    F f;
    std::memcpy(&f, &p, sizeof f);
    return f;
}

Build load(const std::string& name, const std::string& file) {
    // The builds export the same names, so RTLD_LOCAL keeps them out of each other's symbol
    // lookup; RTLD_NOW makes an unresolved function fail here, not in mid-call.
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(1);
    }
    Build b;
    b.name = name;
    b.what = what_twin_does(name);
    // hvrch_get is called right away and its record kept; the two below are stored uncalled.
    b.handler = symbol<const hvrch_handler* (*)(void)>(lib, "hvrch_get", file)();
    b.result_json = symbol<const char* (*)(void)>(lib, "hvdl_result_json", file);
    b.last_error = symbol<const char* (*)(void)>(lib, "hvdl_last_error", file);
    return b;
}

std::vector<Build> load_all() {
    std::vector<Build> all = {load("tuned", HVDL_TUNED_LIBRARY)};
    // "name=file|name=file|..."
    std::string list = HVDL_TWIN_LIBRARIES;
    // For "a=x|b=y" the first pass loads a from x and moves `at` to 4; the second finds no bar and
    // ends the loop.
    for (size_t at = 0; at < list.size();) {
        size_t bar = list.find('|', at);
        std::string entry =
            list.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        size_t eq = entry.find('=');
        all.push_back(load(entry.substr(0, eq), entry.substr(eq + 1)));
        at = bar == std::string::npos ? list.size() : bar + 1;
    }
    return all;
}

}  // namespace

const std::vector<Build>& builds() {
    static const std::vector<Build> all = load_all();
    return all;
}

// The pointer leads into the static list, so the caller must not free it.
const Build* find_build(const std::string& name) {
    for (const Build& b : builds())
        if (b.name == name) return &b;
    return nullptr;
}

}  // namespace bench
