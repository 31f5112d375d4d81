#include "commands.h"

#include <yyjson.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "account.h"
#include "demo_account.h"
#include "host.h"
#include "json.h"
#include "listing_cache.h"
#include "plugin.h"
#include "render.h"
#include "terminal_text.h"

namespace {

using table = std::vector<std::vector<std::string>>;

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw host_error(exit_host, "cannot read " + path);
    std::stringstream text;
    text << f.rdbuf();
    return text.str();
}

// The key comes from --key-file (its first line) or HVDL_API_KEY. An absent key is passed on as
// absent: the plug-in itself answers "APIKey is empty".
std::string api_key(const cli_options& o) {
    if (o.demo) return demo_api_key;
    if (!o.key_file.empty()) {
        std::string text = read_file(o.key_file);
        return text.substr(0, text.find('\n'));
    }
    const char* env = std::getenv("HVDL_API_KEY");
    return env != nullptr ? env : "";
}

std::string settings_json(const cli_options& o) {
    std::string key = api_key(o);
    std::string s = R"({"RuntimeType":"DEBRIDLINK","ID":"hvdl")";
    if (!key.empty()) s += ",\"APIKey\":" + json_quote(key);
    return s + "}";
}

// Ends a failed operation: the plug-in's message on stderr, the exit code of its result code.
int report_failure(const op_result& r) {
    std::cerr << "hvdl: " << (r.error.empty() ? "operation failed" : r.error) << '\n';
    return exit_for_result(r.rc);
}

// Ends an operation: a failure as above, else the plug-in's JSON as it came with --json, or the
// readable form that `readable` prints from the parsed answer.
template <class Readable>
int show(const cli_options& o, const op_result& r, Readable readable) {
    if (r.rc != HVRCH_OK) return report_failure(r);
    if (o.json) {
        std::cout << json_terminal_safe(r.json) << '\n';
    } else {
        json_doc doc(r.json);
        readable(doc.root());
    }
    return exit_ok;
}

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

size_t item_number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 10); }

void need_args(const cli_options& o, size_t min, size_t max, const char* usage) {
    if (o.args.size() < min || o.args.size() > max)
        throw usage_error(std::string("usage: hvdl ") + usage);
}

// ---- Account commands ----------------------------------------------------------------------

int cmd_validate(const cli_options& o, const account& a) {
    need_args(o, 0, 0, "validate");
    return show(o, a.validate(), [](yyjson_val* v) {
        auto or_dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
        print_table(std::cout,
                    {{{"Runtime type", json_str(v, "RuntimeType")},
                      {"Account e-mail", or_dash(json_str(v, "AccountEmail"))},
                      {"Account name", or_dash(json_str(v, "AccountName"))},
                      {"Premium left", human_duration(json_int(v, "PremiumLeft", -1))}}});
    });
}

// The plug-in asks the service for one page of the downloader store, of this many links.
const size_t downloader_page = 50;

bool is_downloader(const std::string& folder) {
    return folder == "downloader" || folder == "/downloader";
}

// A listing as a table that fits the screen: the name gives way when a line is too long. Only
// the seedbox's torrents carry a "status": how much of the torrent the service has fetched, in
// per cent, or -1 when it does not say.
void print_listing(yyjson_val* listing, const std::string& folder) {
    size_t count = yyjson_arr_size(listing);
    if (count == 0) {
        std::cout << "(empty)\n";
        return;
    }
    bool has_progress = false;
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(listing, i, n, item) {
        has_progress = has_progress || yyjson_obj_get(item, "status") != nullptr;
    }
    text_table t;
    t.rows.push_back({"#", "NAME", "KIND", "SIZE"});
    if (has_progress) t.rows[0].push_back("FETCHED");
    yyjson_arr_foreach(listing, i, n, item) {
        t.rows.push_back({std::to_string(i + 1), json_str(item, "name"),
                          json_true(item, "folder") ? "folder" : "file",
                          human_size(json_int(item, "size", -1))});
        int64_t status = json_int(item, "status", -1);
        if (has_progress) t.rows.back().push_back(status < 0 ? "-" : std::to_string(status) + "%");
    }
    t.right_aligned = {0, 3, 4};
    t.shrinkable = 1;
    t.max_width = output_columns();
    print_table(std::cout, t);
    if (is_downloader(folder) && count >= downloader_page)
        std::cout << "Showing the first " << count << " links only; there may be more.\n";
}

// FOLDER is a folder identifier ("", "downloader", "seedbox", "s<id>") or the number of a
// folder in the last listing.
std::string folder_argument(const cli_options& o) {
    if (o.args.empty()) return "";
    if (!is_number(o.args[0])) return o.args[0];
    listed_item item = last_listing_item(item_number(o.args[0]));
    if (!item.folder)
        throw usage_error("item " + o.args[0] + " is a file; play it with: hvdl play " + o.args[0]);
    return item.path;
}

int cmd_ls(const cli_options& o, const account& a) {
    need_args(o, 0, 1, "ls [FOLDER|NUMBER]");
    std::string folder = folder_argument(o);
    op_result r = a.list(folder);
    if (r.rc == HVRCH_OK) save_last_listing(r.json);
    return show(o, r, [&folder](yyjson_val* v) { print_listing(v, folder); });
}

// ENTRY is an item's JSON, or the number of a file in the last listing.
std::string entry_argument(const std::string& arg) {
    if (!is_number(arg)) return arg;
    listed_item item = last_listing_item(item_number(arg));
    if (item.folder)
        throw usage_error("item " + arg + " is a folder; open it with: hvdl ls " + arg);
    return item.json;
}

int cmd_play(const cli_options& o, const account& a) {
    need_args(o, 1, 1, "play ENTRY|NUMBER");
    return show(o, a.stream_url(entry_argument(o.args[0])),
                [](yyjson_val* v) { std::cout << terminal_safe(json_str(v, "url")) << '\n'; });
}

int cmd_add(const cli_options& o, const plugin& p, const account& a) {
    need_args(o, 1, 1, "add LINK [--allow-writes]");
    const std::string& link = o.args[0];
    // Without --allow-writes the switch stays off and the plug-in itself refuses the change.
    if (o.allow_writes) p.allow_writes(1);
    if (o.demo) script_demo_add(p, link);
    return show(o, a.download("{\"Link\":" + json_quote(link) + "}"), [&link](yyjson_val* v) {
        // The service's record of the new item: the payload's first file, or the first of the
        // list it holds when the service answered with one.
        yyjson_val* files = yyjson_obj_get(yyjson_obj_get(v, "Payload"), "Files");
        yyjson_val* added = yyjson_arr_get_first(files);
        if (yyjson_is_arr(added)) added = yyjson_arr_get_first(added);
        std::string name = json_str(v, "InstantName"), id = json_str(added, "id"),
                    url = json_str(v, "InstantURL");
        int64_t size = json_int(v, "InstantSize", -1);
        print_table(std::cout, {{{"Added", name.empty() ? "- (no name yet)" : name},
                                 {"ID", id.empty() ? "-" : id},
                                 {"Size", size < 0 ? "unknown" : human_size(size)},
                                 {"URL", url.empty() ? "- (not ready yet)" : url},
                                 {"Link", link}}});
    });
}

// ---- Plug-in facts and utilities -----------------------------------------------------------

int cmd_info(const cli_options& o, const plugin& p) {
    need_args(o, 0, 0, "info");
    const hvrch_handler& h = p.record();
    char caps[32];
    std::snprintf(caps, sizeof caps, "%u (0x%02x)", static_cast<unsigned>(h.caps),
                  static_cast<unsigned>(h.caps));
    print_table(std::cout, {{{"Plug-in", p.path()},
                             {"Version", p.version()},
                             {"Runtime type", h.runtime_type},
                             {"Capabilities", caps},
                             {"Service", p.base_url()}}});
    return exit_ok;
}

int cmd_episode(const cli_options& o, const plugin& p) {
    need_args(o, 1, SIZE_MAX, "episode NAME...");
    table rows = {{"SEASON", "EPISODE", "NAME"}};
    bool all_found = true;
    for (const std::string& name : o.args) {
        int season = 0, episode = 0;
        bool found = p.parse_season_episode(name.c_str(), &season, &episode) == 1;
        all_found = all_found && found;
        rows.push_back(
            {found ? std::to_string(season) : "-", found ? std::to_string(episode) : "-", name});
    }
    text_table t{rows, {}, 2, output_columns()};
    print_table(std::cout, t);
    return all_found ? exit_ok : exit_no;
}

int yes_no(bool yes) {
    std::cout << (yes ? "yes" : "no") << '\n';
    return yes ? exit_ok : exit_no;
}

int cmd_is_torrent(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1, "is-torrent FILE");
    std::string bytes = read_file(o.args[0]);
    return yes_no(p.is_torrent_file(bytes.data(), bytes.size()) == 1);
}

int cmd_is_magnet(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1, "is-magnet LINK");
    return yes_no(p.is_magnet_link(o.args[0].c_str()) == 1);
}

int cmd_redact(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1, "redact URL");
    std::cout << p.redact(o.args[0].c_str()) << '\n';
    return exit_ok;
}

int run_account_command(const cli_options& o, const plugin& p) {
    halvex_io io{};
    if (o.demo) {
        script_demo_account(p);
    } else {
        curl_io_startup();
        io = curl_io(&o.transport);
    }
    // Demo mode runs the flat operations on the fake; otherwise the record gets our transport.
    account a(p, o.demo ? nullptr : &io, settings_json(o));
    if (o.command == "validate") return cmd_validate(o, a);
    if (o.command == "ls") return cmd_ls(o, a);
    if (o.command == "play") return cmd_play(o, a);
    return cmd_add(o, p, a);
}

}  // namespace

int run_command(const cli_options& o) {
    static const std::map<std::string, int (*)(const cli_options&, const plugin&)> utilities = {
        {"info", cmd_info},           {"episode", cmd_episode}, {"is-torrent", cmd_is_torrent},
        {"is-magnet", cmd_is_magnet}, {"redact", cmd_redact},
    };
    bool account_command =
        o.command == "validate" || o.command == "ls" || o.command == "play" || o.command == "add";
    auto utility = utilities.find(o.command);
    if (!account_command && utility == utilities.end())
        throw usage_error("unknown command '" + o.command + "' (see hvdl --help)");
    plugin p(o.plugin_path);
    return account_command ? run_account_command(o, p) : utility->second(o, p);
}
