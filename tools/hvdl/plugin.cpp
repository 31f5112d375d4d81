#include "plugin.h"

#include <dlfcn.h>

#include "host.h"

plugin::plugin(const std::string& path) : path_(path) {
    // RTLD_NOW: a plug-in with an unresolved symbol is refused here, not halfway through a call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr)
        throw host_error(exit_host, std::string("cannot load plug-in: ") + dlerror());
    try {
        bind(get, "hvrch_get");
        bind(allow_writes, "hvdl_allow_writes");
        bind(result_json, "hvdl_result_json");
        bind(last_error, "hvdl_last_error");
        bind(validate, "hvdl_validate");
        bind(list, "hvdl_list");
        bind(stream_url, "hvdl_stream_url");
        bind(download, "hvdl_download");
        bind(version, "hvdl_version");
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

template <class F>
void plugin::bind(F& fn, const char* name) {
    void* sym = dlsym(handle_, name);
    if (sym == nullptr) throw host_error(exit_host, path_ + " does not export " + name);
    fn = reinterpret_cast<F>(sym);
}
