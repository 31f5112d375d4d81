#include "account/plugin.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/host.h"
#include "hvdl_version.h"

#if !defined(HVDL_PLUGIN_FILE) || !defined(HVDL_LIBDIR_FROM_BINDIR) || !defined(HVDL_BUILD_DIR) || \
    !defined(HVDL_BUILD_PLUGIN)
#error "the plug-in's file name, its install folder and the build folder must be defined"
#endif

namespace {

struct candidate {
    std::string origin;  // where the path came from, for the message
    std::string path;
};

// The folder holding this very binary, "" when it cannot be told.
std::string own_folder() {
    std::string path;
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) {
        path.assign(buf, static_cast<size_t>(n));
    } else {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&own_folder), &info) != 0 && info.dli_fname != nullptr) {
            char* real = realpath(info.dli_fname, nullptr);
            if (real != nullptr) path = real;
            std::free(real);
        }
    }
    return path.substr(0, path.find_last_of('/'));
}

// `dir` without its "..", when it exists.
std::string tidy_folder(const std::string& dir) {
    char* real = realpath(dir.c_str(), nullptr);
    std::string out = real != nullptr ? real : dir;
    std::free(real);
    return out;
}

// The major version at the start of a plug-in's version text ("1" of "1.4.2"), or -1 when the
// text does not start with one.
long major_of(const char* version) {
    if (version == nullptr || *version < '0' || *version > '9') return -1;
    char* end = nullptr;
    long major = std::strtol(version, &end, 10);
    return *end == '.' || *end == '\0' ? major : -1;
}

// The minor version of a plug-in's version text ("4" of "1.4.2"), or -1 when it has none.
long minor_of(const char* version) {
    const char* dot = version != nullptr ? std::strchr(version, '.') : nullptr;
    if (dot == nullptr || dot[1] < '0' || dot[1] > '9') return -1;
    return std::strtol(dot + 1, nullptr, 10);
}

// The first minor version of this major that pages the downloader store.
constexpr long paging_minor = 1;

// dlopen searches the system's library folders for a name without a slash; a path the user
// gives means a file, so a bare name is the one in the current folder.
std::string as_file_path(const std::string& path) {
    return path.find('/') == std::string::npos ? "./" + path : path;
}

std::vector<candidate> plugin_candidates(const std::string& explicit_path) {
    if (!explicit_path.empty()) return {{"--plugin", as_file_path(explicit_path)}};
    const char* env = std::getenv("HVDL_PLUGIN");
    if (env != nullptr && *env != '\0') return {{"HVDL_PLUGIN", as_file_path(env)}};
    std::vector<candidate> out;
    std::string here = own_folder();
    if (!here.empty())
        out.push_back({"beside hvdl",
                       tidy_folder(here + "/" HVDL_LIBDIR_FROM_BINDIR) + "/" HVDL_PLUGIN_FILE});
    // An installed hvdl never reaches back into a build folder, which may hold anything by now.
    if (!here.empty() && tidy_folder(here) == tidy_folder(HVDL_BUILD_DIR))
        out.push_back({"build folder", HVDL_BUILD_PLUGIN});
    return out;
}

}  // namespace

std::unique_ptr<plugin> open_plugin(const std::string& explicit_path) {
    std::string tried;
    for (const candidate& c : plugin_candidates(explicit_path)) {
        try {
            return std::make_unique<plugin>(c.path);
        } catch (const host_error& e) {
            tried += (tried.empty() ? "" : "; ") + c.origin + ": " + e.what();
        }
    }
    if (tried.empty()) tried = "hvdl cannot tell where it was installed";
    throw host_error(
        exit_host,
        "cannot load the plug-in (give it with --plugin PATH or HVDL_PLUGIN); tried " + tried);
}

plugin::plugin(const std::string& path) : path_(path) {
    // RTLD_NOW: a plug-in with an unresolved symbol is refused here, not halfway through a call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw host_error(exit_host, dlerror());
    try {
        bind(get, "hvrch_get");
        bind(version, "hvdl_version");
        check_identity();
        bind(allow_writes, "hvdl_allow_writes");
        bind(result_json, "hvdl_result_json");
        bind(last_error, "hvdl_last_error");
        bind(validate, "hvdl_validate");
        bind(list, "hvdl_list");
        bind(stream_url, "hvdl_stream_url");
        bind(download, "hvdl_download");
        bind(base_url, "hvdl_base_url");
        bind(parse_season_episode, "hvdl_parse_season_episode");
        bind(is_torrent_file, "hvdl_is_torrent_file");
        bind(is_magnet_link, "hvdl_is_magnet_link");
        bind(redact, "hvdl_redact");
        bind(use_fake, "hvdl_use_fake");
        bind(fake_set, "hvdl_fake_set");
        bind(fake_reset, "hvdl_fake_reset");
    } catch (...) {
        dlclose(handle_);
        throw;
    }
}

// The fake's scripted routes live until they are reset, even across an unload, so they are
// released first.
plugin::~plugin() {
    fake_reset();
    dlclose(handle_);
}

const hvrch_handler& plugin::record() const {
    const hvrch_handler* h = get();
    if (h == nullptr) throw host_error(exit_host, path_ + " returned no handler record");
    return *h;
}

bool plugin::lists_pages() const { return minor_of(version()) >= paging_minor; }

// The key goes only to a plug-in that keeps this hvdl's contract (the same major version) for
// the service hvdl speaks to; anything else would be handed an account it was not made for.
void plugin::check_identity() const {
    const char* v = version();
    if (major_of(v) != HVDL_VERSION_MAJOR)
        throw host_error(exit_host, path_ + " is plug-in version '" + (v != nullptr ? v : "") +
                                        "'; this hvdl works only with major version " +
                                        std::to_string(HVDL_VERSION_MAJOR));
    const char* type = record().runtime_type;
    if (type == nullptr || std::string(type) != "DEBRIDLINK")
        throw host_error(exit_host, path_ + " is a plug-in for runtime type '" +
                                        (type != nullptr ? type : "") +
                                        "'; this hvdl works only with DEBRIDLINK");
}

template <class F>
void plugin::bind(F& fn, const char* name) {
    void* sym = dlsym(handle_, name);
    if (sym == nullptr) throw host_error(exit_host, path_ + " does not export " + name);
    fn = reinterpret_cast<F>(sym);
}
