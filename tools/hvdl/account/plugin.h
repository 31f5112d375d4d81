// plugin.h: the plug-in as a player sees it: a shared object opened with dlopen, its handler
// record and its flat exports, bound by name. Nothing of the library is linked in.
#ifndef HVDL_PLUGIN_H
#define HVDL_PLUGIN_H

#include <memory>
#include <string>

#include "hvrch.h"

class plugin {
public:
    // Opens the shared object at `path`, checks that it is a plug-in of this hvdl's major
    // version for DEBRIDLINK, and binds every export the host uses; throws host_error when the
    // file cannot be loaded, is another plug-in, or an export is missing.
    explicit plugin(const std::string& path);
    ~plugin();
    plugin(const plugin&) = delete;
    plugin& operator=(const plugin&) = delete;

    const std::string& path() const { return path_; }
    // The handler record from hvrch_get; throws host_error when the plug-in gives none.
    const hvrch_handler& record() const;
    // Whether the plug-in hands the downloader store out page by page when asked (version 1.1
    // on); an older one lists its first page only.
    bool lists_pages() const;

    decltype(&hvrch_get) get = nullptr;
    decltype(&hvdl_allow_writes) allow_writes = nullptr;
    decltype(&hvdl_result_json) result_json = nullptr;
    decltype(&hvdl_last_error) last_error = nullptr;
    decltype(&hvdl_validate) validate = nullptr;
    decltype(&hvdl_list) list = nullptr;
    decltype(&hvdl_stream_url) stream_url = nullptr;
    decltype(&hvdl_download) download = nullptr;
    decltype(&hvdl_version) version = nullptr;
    decltype(&hvdl_base_url) base_url = nullptr;
    decltype(&hvdl_parse_season_episode) parse_season_episode = nullptr;
    decltype(&hvdl_is_torrent_file) is_torrent_file = nullptr;
    decltype(&hvdl_is_magnet_link) is_magnet_link = nullptr;
    decltype(&hvdl_redact) redact = nullptr;
    decltype(&hvdl_use_fake) use_fake = nullptr;
    decltype(&hvdl_fake_set) fake_set = nullptr;
    decltype(&hvdl_fake_reset) fake_reset = nullptr;

private:
    template <class F>
    void bind(F& fn, const char* name);
    void check_identity() const;

    std::string path_;
    void* handle_ = nullptr;
};

// Finds and opens the plug-in: `explicit_path` (--plugin) when given, else the environment
// variable HVDL_PLUGIN, either way that one only; else the plug-in installed beside this binary
// (its prefix's library folder, found from the binary's own location, so a moved prefix still
// works), then, for a binary that runs from its build folder, the one built with it. Throws
// host_error naming every path tried and why each failed.
std::unique_ptr<plugin> open_plugin(const std::string& explicit_path);

#endif  // HVDL_PLUGIN_H
