#include "commands/ls.h"

#include <unistd.h>
#include <yyjson.h>

#include <iostream>
#include <string>

#include "account/episodes.h"
#include "account/service_routes.h"
#include "account/store_walk.h"
#include "cli/parser.h"
#include "commands/command_report.h"
#include "commands/selection.h"
#include "terminal/json.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

namespace {

bool is_downloader(const std::string& folder) {
    return folder == "downloader" || folder == "/downloader";
}

// The season and episode a torrent's file names, when its name gives them.
bool listed_episode(const plugin& p, const std::string& folder, yyjson_val* item,
                    episode_numbers* out) {
    return is_torrent_folder(folder) && !json_true(item, "folder") &&
           episode_of(p, json_str(item, "name"), out);
}

// A listing as a table that fits the screen, or one line per item for a script, with sizes in
// bytes. Only the seedbox's torrents carry a "status": the service's own code for the torrent,
// passed on as it came, or -1 when it gives none; a script's rows end with the torrent's
// identifier too. A torrent's files show the season and episode their names give.
void print_listing(const plugin& p, yyjson_val* listing, const std::string& folder) {
    size_t count = yyjson_arr_size(listing);
    if (count == 0) {
        print_note("The folder is empty.");
        return;
    }
    bool has_status = false, has_episodes = is_torrent_folder(folder);
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(listing, i, n, item) {
        has_status = has_status || yyjson_obj_get(item, "status") != nullptr;
    }
    text_table t;
    t.header = {"#", "NAME", "KIND", "SIZE"};
    // The name gives way first; then the status, the kind, the episode and the size go, in that
    // order.
    t.columns = {{true}, {false, 10}, {false, 0, 3}, {true, 0, 1}};
    if (has_status) {
        t.header.push_back("STATUS");
        t.columns.push_back({true, 0, 4});
    }
    if (has_episodes) {
        t.header.push_back("EPISODE");
        t.columns.push_back({true, 0, 2});
    }
    t.width = output_columns();
    yyjson_arr_foreach(listing, i, n, item) {
        t.rows.push_back({std::to_string(i + 1), json_str(item, "name"),
                          json_true(item, "folder") ? "folder" : "file",
                          size_cell(json_int(item, "size", -1), t.width)});
        int64_t status = json_int(item, "status", -1);
        if (has_status) t.rows.back().push_back(status == -1 ? "-" : std::to_string(status));
        episode_numbers e;
        if (has_episodes)
            t.rows.back().push_back(listed_episode(p, folder, item, &e) ? episode_label(e) : "-");
        std::string id = json_str(item, "id");
        if (has_status && t.width == 0) t.rows.back().push_back(id.empty() ? "-" : id);
    }
    print_table(std::cout, t);
}

// The listing for a script: each item with the number that later commands take, the service's
// identifier (null when it gives none), a torrent file's season and episode when its name gives
// them, and the item exactly as the plug-in wrote it.
std::string numbered_listing_json(const plugin& p, const std::string& listing_json,
                                  const std::string& folder) {
    json_doc doc(listing_json);
    std::string out = "[";
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(doc.root(), i, n, item) {
        std::string id = json_str(item, "id");
        out += (i > 0 ? ",{\"number\":" : "{\"number\":") + std::to_string(i + 1) +
               ",\"id\":" + (id.empty() ? "null" : json_quote(id));
        episode_numbers e;
        if (listed_episode(p, folder, item, &e))
            out += ",\"season\":" + std::to_string(e.season) +
                   ",\"episode\":" + std::to_string(e.episode);
        out += ",\"entry\":" + json_text(item) + "}";
    }
    return json_terminal_safe(out + "]");
}

// A folder the service does not know, named close to one of the two stores, was most likely
// meant to be that store.
void hint_at_store(op_result& r, const std::string& folder) {
    if (r.rc != HVRCH_E_NOTFOUND) return;
    std::string name = folder.substr(folder[0] == '/' ? 1 : 0);
    std::string guess = nearest(name, {"downloader", "seedbox"});
    if (!guess.empty() && guess != name) r.error += "; did you mean 'hvdl ls " + guess + "'?";
}

// What ends the listing of the downloader store early, as a note; "" when nothing did.
std::string store_note(const plugin& p, const cli_options& o, const store_listing& l) {
    std::string count = std::to_string(l.items.size());
    if (l.first_page_only && l.items.size() >= downloader_page_size)
        return "Showing the first " + count + " links only: plug-in " + p.version() +
               " lists the first page of the store alone (version 1.1 or later lists it all).";
    if (!l.more) return "";
    if (o.limit == 0)
        return "First " + count + " links shown, the most hvdl lists; there may be more.";
    return "First " + count + " links shown (--limit); there may be more.";
}

// The downloader store, every page of it, as one listing numbered from 1. When a later page
// fails, what was listed is shown and kept (marked as cut) and hvdl ends with that failure.
int ls_downloader(const cli_options& o, const plugin& p, const account& a,
                  const listing_cache& cache, const std::string& folder) {
    size_t limit = o.limit != 0 ? o.limit : max_listed_links;
    store_listing l = walk_downloader(p, a, limit, !o.json && isatty(STDERR_FILENO) == 1);
    if (l.failed_page == 1) return report_plugin_failure(o, l.failure);
    const std::string listing = l.json();
    std::string failure;
    if (l.failed_page > 1)
        failure = "page " + std::to_string(l.failed_page) +
                  " of the downloader store failed: " + user_message(o, l.failure);
    const std::string cut =
        l.failed_page > 1 ? "page " + std::to_string(l.failed_page) + " failed" : "";
    cache.save(listing, cut);
    if (o.json && !failure.empty())
        return report_failure(true, failure + "; the links listed before it are kept",
                              exit_for_result(l.failure.rc), l.failure.rc, failure_reason::none,
                              numbered_listing_json(p, listing, folder));
    if (o.json) {
        std::cout << numbered_listing_json(p, listing, folder) << '\n';
        return exit_ok;
    }
    json_doc doc(listing);
    print_listing(p, doc.root(), folder);
    std::string note = store_note(p, o, l);
    if (!note.empty()) print_note(note);
    if (failure.empty()) return exit_ok;
    // After the rows on a terminal, as a person reads it; on stderr for a script.
    print_note(failure + "; the " + std::to_string(l.items.size()) +
               " links above are kept for numbered commands, cut short there");
    return exit_for_result(l.failure.rc);
}

}  // namespace

int cmd_ls(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache) {
    need_args(o, 0, 1);
    // FOLDER is a folder identifier ("", "downloader", "seedbox", "s<id>") or the number of a
    // folder in the last listing.
    std::string folder = o.args.empty() ? "" : folder_named(o.args[0], cache);
    if (is_downloader(folder)) return ls_downloader(o, p, a, cache, folder);
    op_result r = a.list(folder);
    if (r.rc == HVRCH_OK) cache.save(r.json);
    if (r.rc == HVRCH_OK && o.json) {
        std::cout << numbered_listing_json(p, r.json, folder) << '\n';
        return exit_ok;
    }
    if (!o.args.empty() && o.args[0] == folder) hint_at_store(r, folder);
    return show(o, r, [&](yyjson_val* v) { print_listing(p, v, folder); });
}
