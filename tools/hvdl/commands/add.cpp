#include "commands/commands.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "account/account.h"
#include "account/demo_account.h"
#include "account/episodes.h"
#include "account/key_store.h"
#include "account/listing_cache.h"
#include "account/plugin.h"
#include "account/service_routes.h"
#include "account/store_walk.h"
#include "base/host.h"
#include "base/interrupt.h"
#include "cli/docs.h"
#include "commands/get_list.h"
#include "commands/player.h"
#include "commands/selection.h"
#include "files/files.h"
#include "files/link_list.h"
#include "files/torrent.h"
#include "terminal/json.h"
#include "terminal/key_scrub.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"
#include "transfer/download.h"
#include "transfer/retry.h"

#ifndef HVDL_HOST_VERSION
#error "HVDL_HOST_VERSION must give hvdl's version"
#endif

namespace {

// An API key is a short token; a longer first line is some other file given by mistake.
constexpr size_t key_limit = 4096;

// Spaces and tabs only: what an empty line looks like, and no key either.
bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The key on the first line of `text`, read from what `label` names.
std::string key_on_first_line(const std::string& text, const std::string& label) {
    size_t eol = text.find('\n');
    if (eol == std::string::npos && text.size() > key_limit)
        throw host_error(exit_host, "the first line of " + label + " is longer than " +
                                        std::to_string(key_limit) + " bytes: not an API key");
    std::string key = text.substr(0, eol);
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.find('\0') != std::string::npos)
        throw host_error(exit_host,
                         "the first line of " + label + " holds a NUL byte: not an API key");
    if (is_blank(key))
        throw usage_error("the first line of " + label +
                          (key.empty() ? " is empty" : " holds only blanks") + ": no API key; " +
                          key_hint);
    return key;
}

std::string key_from_file(const std::string& path, long timeout_ms) {
    // Typed at a terminal, the key is asked for, and never shown on the screen.
    return key_on_first_line(read_secret(path, "API key: ", key_limit, timeout_ms),
                             file_label(path));
}

// Where the key comes from: --key-file, else HVDL_API_KEY, else the key `hvdl login` stored.
enum class key_origin { demo, key_file, environment, stored };

key_origin key_origin_of(const cli_options& o) {
    if (o.demo) return key_origin::demo;
    if (!o.key_file.empty()) return key_origin::key_file;
    const char* env = std::getenv("HVDL_API_KEY");
    return env != nullptr && !is_blank(env) ? key_origin::environment : key_origin::stored;
}

std::string stored_key() {
    std::string text;
    if (read_stored_key(&text, key_limit)) return key_on_first_line(text, stored_key_path());
    const char* env = std::getenv("HVDL_API_KEY");
    throw usage_error(std::string("no API key given") +
                      (env != nullptr && *env != '\0' ? " (HVDL_API_KEY holds only blanks)" : "") +
                      "; " + key_hint);
}

// The key is never taken from the command line.
std::string api_key(const cli_options& o) {
    switch (key_origin_of(o)) {
        case key_origin::demo: return demo_api_key;
        case key_origin::key_file: return key_from_file(o.key_file, o.transport.timeout_ms);
        case key_origin::environment: return std::getenv("HVDL_API_KEY");
        case key_origin::stored: return stored_key();
    }
    __builtin_unreachable();
}

// Where api_key() found the key, for validate and for the message when the service refuses it.
std::string key_source(const cli_options& o) {
    switch (key_origin_of(o)) {
        case key_origin::demo: return "the sample account of --demo";
        case key_origin::key_file:
            return o.key_file == "-" ? "standard input (--key-file -)"
                                     : "the first line of --key-file " + o.key_file;
        case key_origin::environment: return "the environment variable HVDL_API_KEY";
        case key_origin::stored: return stored_key_path() + " (stored by hvdl login)";
    }
    __builtin_unreachable();
}

// hvdl always asks for the downloader store page by page; a plug-in too old to page ignores it.
std::string settings_json(const std::string& key) {
    return R"({"RuntimeType":"DEBRIDLINK","ID":"hvdl","Paging":true,"APIKey":)" + json_quote(key) +
           "}";
}

// The plug-in's message in the user's words where the plug-in speaks of its own interface, and
// for a refused key, where that key came from and how to give another.
std::string user_message(const cli_options& o, const op_result& r) {
    if (r.rc == HVRCH_E_REFUSED_WRITE && !o.allow_writes)
        return "'add' changes the account: pass --allow-writes to let it";
    std::string message = r.error.empty() ? "operation failed" : r.error;
    if (r.rc == HVRCH_E_AUTH)
        message +=
            " (the service refused the API key read from " + key_source(o) + "; " + key_hint + ")";
    // The plug-in names a rate limit and a limit of the account alike; only the former comes
    // with a 429 and passes with time.
    long status = curl_io_last_status();
    if (r.rc == HVRCH_E_RATE && status != 0 && status != 429)
        message += " (a limit of the account, which waiting does not lift)";
    return message;
}

// A failed operation as the user hears of it: its message and exit status, and the result code
// behind them.
struct failure_report {
    std::string message;
    int status;
    int rc;
};

failure_report plugin_failure_report(const cli_options& o, const op_result& r) {
    return {user_message(o, r), exit_for_result(r.rc), r.rc};
}

// Ends a failed operation with its message and exit status.
int report_plugin_failure(const cli_options& o, const op_result& r) {
    failure_report f = plugin_failure_report(o, r);
    return report_failure(o.json, f.message, f.status, f.rc);
}

// Ends an operation: a failure as above; else the plug-in's JSON (made terminal-safe) with
// --json, or the readable form that `readable` prints from the parsed answer.
template <class Readable>
int show(const cli_options& o, const op_result& r, Readable readable) {
    if (r.rc != HVRCH_OK) return report_plugin_failure(o, r);
    if (o.json) {
        std::cout << json_terminal_safe(r.json) << '\n';
    } else {
        json_doc doc(r.json);
        readable(doc.root());
    }
    return exit_ok;
}

void need_args(const cli_options& o, size_t min, size_t max) {
    if (o.args.size() >= min && o.args.size() <= max) return;
    const command_def* c = find_command(o.command);
    throw usage_error(std::string("usage: hvdl ") + c->name + (*c->synopsis ? " " : "") +
                      c->synopsis + " (see hvdl help " + c->name + ")");
}

// A record as lines of a label and its value. On a narrow terminal the value gives way first,
// then the label.
void print_fields(const std::vector<std::vector<std::string>>& fields) {
    text_table t;
    t.rows = fields;
    t.columns = {{false, 6}, {false, 8}};
    t.width = output_columns();
    print_table(std::cout, t);
}

// ---- Account commands ----------------------------------------------------------------------

int cmd_validate(const cli_options& o, const account& a) {
    need_args(o, 0, 0);
    return show(o, a.validate(), [&](yyjson_val* v) {
        auto or_dash = [](const std::string& s) { return s.empty() ? std::string("-") : s; };
        print_fields({{"Runtime type", json_str(v, "RuntimeType")},
                      {"Account e-mail", or_dash(json_str(v, "AccountEmail"))},
                      {"Account name", or_dash(json_str(v, "AccountName"))},
                      {"Premium left",
                       duration_cell(json_int(v, "PremiumLeft", -1), output_columns())},
                      {"Key from", key_source(o)}});
    });
}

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

int cmd_url(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache) {
    need_args(o, 1, 1);
    std::string url = file_url(a, choose_file(o, o.args[0], p, a, cache));
    if (o.json)
        std::cout << json_object().add("url", url).text() << '\n';
    else
        std::cout << terminal_safe(url) << '\n';
    return exit_ok;
}

int cmd_play(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache) {
    need_args(o, 1, 1);
    // The player first: without one, nothing is worth a request.
    std::vector<std::string> player = player_command(o.player);
    std::string url = file_url(a, choose_file(o, o.args[0], p, a, cache));
    int status = run_player(player, url, o.json);
    if (o.json)
        std::cout << json_object()
                         .add("url", url)
                         .add("player", player[0])
                         .add("exit", static_cast<int64_t>(status))
                         .text()
                  << '\n';
    return status;
}

// --episode matched no file or several: the message, then the files to choose from, one a line
// (or with --json, one object holding them).
int report_episode_choice(const cli_options& o, const episode_choice_error& e) {
    if (o.json) {
        auto describe = [&](size_t i, json_object& item) {
            item.add("name", e.candidates[i].name)
                .add("season", static_cast<int64_t>(e.candidates[i].numbers.season))
                .add("episode", static_cast<int64_t>(e.candidates[i].numbers.episode));
        };
        json_object report;
        report.add("error", std::string(e.what()))
            .add("exit", static_cast<int64_t>(e.exit_code))
            .add_objects("candidates", e.candidates.size(), describe);
        print_json_failure(report);
        return e.exit_code;
    }
    print_error(e.what());
    for (const episode_candidate& c : e.candidates)
        print_error_detail(episode_label(c.numbers) + "  " + c.name);
    return e.exit_code;
}

// The file goes through hvdl's own transport to disk; the plug-in only says where it is.
int cmd_get(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache,
            const curl_io_settings& transport) {
    need_args(o, 1, SIZE_MAX);
    if (o.demo)
        throw usage_error("the sample account's files exist nowhere, so --demo cannot get them");
    if (o.output == "-" && o.json)
        throw usage_error("-o - writes the file to standard output, where --json would write too; "
                          "leave one of them out");
    if (o.episode_given && o.args.size() > 1)
        throw usage_error(
            "--episode takes one folder; get the episodes of several folders one "
            "folder at a time");
    if (!o.episode_given && gets_several(o, cache))
        return get_list(o, p, a, cache, transport, [&](const op_result& r) {
            failure_report f = plugin_failure_report(o, r);
            return item_failure{f.message, f.status, f.rc};
        });
    chosen_file file = choose_file(o, o.args[0], p, a, cache);
    std::string url = file_url(a, file);
    download_request d;
    d.url = url;
    d.name = file.name;
    d.id = file.id;
    d.listed_size = file.size;
    d.output = o.output;
    d.force = o.force;
    d.no_restart = o.no_restart;
    download_result got = download_file(transport, d);
    if (got.path.empty()) return exit_ok;  // the file itself went to standard output
    if (o.json)
        std::cout << json_object()
                         .add("file", got.path)
                         .add("size", got.size)
                         .add("resumed_from", got.resumed_from)
                         .text()
                  << '\n';
    else
        std::cout << terminal_safe(got.path) << '\n';
    return exit_ok;
}

// ---- Adding --------------------------------------------------------------------------------

// The plug-in takes links of at most 3 KiB.
constexpr size_t link_limit = 3072;

// A whole file of at most --max-body bytes: a torrent larger than that could never be fetched
// for an add either.
std::string read_bounded(const cli_options& o, const std::string& path) {
    std::string bytes = read_at_most(path, o.transport.max_body);
    if (bytes.size() > o.transport.max_body)
        throw host_error(exit_host, file_label(path) + " is larger than " +
                                        std::to_string(o.transport.max_body) +
                                        " bytes, the most hvdl reads (see --max-body)");
    return bytes;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// "https:", "magnet:", "ftp:": a letter, then letters, digits, "+", "-" or ".", then a colon.
bool has_scheme(const std::string& s) {
    size_t colon = s.find(':');
    if (colon == std::string::npos || colon == 0 || !is_alpha(s[0])) return false;
    for (size_t i = 1; i < colon; ++i)
        if (!is_alpha(s[i]) && !(s[i] >= '0' && s[i] <= '9') && s[i] != '+' && s[i] != '-' &&
            s[i] != '.')
            return false;
    return true;
}

// Every link begins with its scheme, so an argument without one is a torrent file to read here.
// Sent as a link, a path (or a mistyped one) would only tell the service where the user keeps
// the file, and the plug-in would then fetch it as a web address, a DNS look-up of its name.
bool names_torrent_file(const std::string& arg) { return !has_scheme(arg); }

struct torrent_link {
    std::string magnet, info_hash;
};

// The magnet link that stands for the torrent in `bytes`. A damaged torrent ends the command
// with `exit_code`, before anything is added.
torrent_link magnet_for(const std::string& bytes, const std::string& source, int exit_code) {
    torrent_facts t;
    try {
        t = read_torrent(bytes);
    } catch (const torrent_error& e) {
        throw host_error(exit_code,
                         source + " is no whole torrent file: " + e.what() + "; nothing was added");
    }
    magnet_link m = make_magnet(t, link_limit);
    if (m.name_left_out)
        print_error("the magnet link leaves out the torrent's name, too long for the " +
                    std::to_string(link_limit) + " bytes a link may take");
    if (m.trackers_left_out > 0)
        print_error("the magnet link leaves out " + std::to_string(m.trackers_left_out) + " of " +
                    std::to_string(t.trackers.size()) + " trackers, to fit the " +
                    std::to_string(link_limit) + " bytes a link may take");
    return {m.link, t.info_hash};
}

op_result add_link(const cli_options& o, const plugin& p, const account& a,
                   const std::string& link) {
    if (o.demo) script_demo_add(p, link);
    return a.download("{\"Link\":" + json_quote(link) + "}");
}

bool is_magnet_scheme(const std::string& link) {
    const char scheme[] = "magnet:";
    return link.size() >= sizeof scheme - 1 &&
           strncasecmp(link.c_str(), scheme, sizeof scheme - 1) == 0;
}

// The torrent file at `path` as its magnet link. hvdl reads the torrent whole; the plug-in's
// own test (is-torrent) must also call it one, so that add never takes what is-torrent refuses.
torrent_link magnet_of_file(const cli_options& o, const plugin& p, const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
        throw host_error(exit_host, "cannot read " + path +
                                        ": no such file (a link to add begins with its "
                                        "scheme, as in https://)");
    std::string bytes = read_bounded(o, path);
    torrent_link t = magnet_for(bytes, path, exit_host);
    if (p.is_torrent_file(bytes.data(), bytes.size()) != 1)
        throw host_error(exit_host, path +
                                        " is not a torrent file as the plug-in tells them (hvdl "
                                        "is-torrent says no); nothing was added");
    return t;
}

// Adds one link or torrent file. `info_hash` receives a torrent's. hvdl's own refusals (a file
// it cannot read or that is no torrent, a magnet the plug-in's test refuses) are thrown as
// host_error before anything is sent; the plug-in's answer is returned.
op_result add_one(const cli_options& o, const plugin& p, const account& a, const binary_body& kept,
                  const std::string& link, std::string* info_hash) {
    if (names_torrent_file(link)) {
        torrent_link t = magnet_of_file(o, p, link);
        *info_hash = t.info_hash;
        return add_link(o, p, a, t.magnet);
    }
    // Sent on, a magnet the plug-in cannot read would go to the service as a hoster's link.
    if (is_magnet_scheme(link) && p.is_magnet_link(link.c_str()) != 1)
        throw usage_error(
            "not a magnet link with a BitTorrent info-hash (magnet:? then xt=urn:btih: and 40 "
            "hexadecimal or 32 base32 characters), as hvdl is-magnet tells; nothing was sent");
    op_result r = add_link(o, p, a, link);
    // The plug-in refuses a torrent file that reached it cut short; the bytes are here whole.
    if (r.rc == HVRCH_E_PROTOCOL && kept.url == link &&
        p.is_torrent_file(kept.bytes.data(), kept.bytes.size()) == 1) {
        torrent_link t =
            magnet_for(kept.bytes, "the file behind " + link, exit_for_result(HVRCH_E_PROTOCOL));
        *info_hash = t.info_hash;
        r = add_link(o, p, a, t.magnet);
    }
    return r;
}

// What the service reports of the new item: the payload's first file, or the first of the list
// it holds when the service answered with one.
struct added_item {
    std::string name, id, url;
    int64_t size;
};

added_item read_added(yyjson_val* v) {
    yyjson_val* files = yyjson_obj_get(yyjson_obj_get(v, "Payload"), "Files");
    yyjson_val* added = yyjson_arr_get_first(files);
    if (yyjson_is_arr(added)) added = yyjson_arr_get_first(added);
    return {json_str(v, "InstantName"), json_str(added, "id"), json_str(v, "InstantURL"),
            json_int(v, "InstantSize", -1)};
}

// One link or file of a list to add, and what became of it.
struct add_outcome {
    std::string given;  // as the user gave it ("line N" when the line itself was refused)
    int status = exit_ok;
    std::string json;   // the plug-in's answer, when added
    std::string error;  // the message, when not
    int rc = 0;         // the plug-in's result code behind the failure; 0 for hvdl's own
    failure_reason reason = failure_reason::none;
};

// A line of standard input that cannot be a link, as its row says so.
add_outcome refused_line(const listed_link& l) {
    add_outcome item;
    item.given = "line " + std::to_string(l.line);
    item.status = exit_usage;
    item.error = item.given + " of standard input " + l.problem + ": not a link or a file name";
    return item;
}

// The links and files to add, in order: the arguments, with "-" standing for the lines of
// standard input.
std::vector<add_outcome> links_to_add(const cli_options& o) {
    std::vector<add_outcome> out;
    for (const std::string& arg : o.args) {
        if (arg != "-") {
            out.push_back({arg});
            continue;
        }
        for (const listed_link& l : read_link_list(read_bounded(o, "-")))
            out.push_back(l.problem == nullptr ? add_outcome{l.text} : refused_line(l));
    }
    return out;
}

void add_each(const cli_options& o, const plugin& p, const account& a, const binary_body& kept,
              std::vector<add_outcome>& items) {
    for (add_outcome& item : items) {
        if (item.status != exit_ok) {
            if (!o.json) print_error(item.error);
            continue;
        }
        std::string info_hash;
        try {
            op_result r = add_one(o, p, a, kept, item.given, &info_hash);
            if (r.rc == HVRCH_OK) {
                item.json = r.json;
                continue;
            }
            failure_report f = plugin_failure_report(o, r);
            item.status = f.status;
            item.error = f.message;
            item.rc = f.rc;
        } catch (const host_error& e) {
            item.status = e.exit_code;
            item.error = e.what();
            item.reason = e.reason;
        }
        if (!o.json) print_error(p.redact(item.given.c_str()) + std::string(": ") + item.error);
        // Once the user has asked hvdl to stop, the rest is not sent.
        if (interrupt_signal() != 0) {
            size_t left = static_cast<size_t>(items.data() + items.size() - &item) - 1;
            if (left > 0) print_error(std::to_string(left) + " more not tried");
            return;
        }
    }
}

// One row per link: its number in the list, its exit status, then what the service added (its
// identifier and name) or why it was not, and the link as messages show one. With --json, one
// array of the plug-in's answers and error objects.
void print_add_rows(const cli_options& o, const plugin& p, const std::vector<add_outcome>& items) {
    if (o.json) {
        std::string out = "[";
        for (const add_outcome& item : items) {
            if (out.size() > 1) out += ',';
            if (item.status == exit_ok && !item.json.empty()) {
                out += item.json;
                continue;
            }
            json_object error;
            describe_failure(error, item.error, item.status, item.rc, item.reason);
            out += error.add("link", std::string(p.redact(item.given.c_str()))).text();
        }
        // The rows hold failures, which may quote the key back.
        std::cout << json_terminal_safe(json_without_key(out + "]", remembered_key())) << '\n';
        return;
    }
    text_table t;
    t.header = {"#", "EXIT", "ID", "NAME", "LINK"};
    t.columns = {{true}, {true}, {false, 0, 1}, {false, 10}, {false, 10}};
    for (size_t i = 0; i < items.size(); ++i) {
        const add_outcome& item = items[i];
        std::string id = "-", name = item.error;
        if (item.status == exit_ok && !item.json.empty()) {
            json_doc doc(item.json);
            added_item added = read_added(doc.root());
            id = added.id.empty() ? "-" : added.id;
            name = added.name.empty() ? "- (no name yet)" : added.name;
        }
        t.rows.push_back({std::to_string(i + 1), std::to_string(item.status), id, name,
                          p.redact(item.given.c_str())});
    }
    t.width = output_columns();
    print_table(std::cout, t);
}

// Several links and files, or "-": every one is tried, whatever became of the others, and the
// command ends with the highest of their statuses.
int add_list(const cli_options& o, const plugin& p, const account& a, const binary_body& kept) {
    std::vector<add_outcome> items = links_to_add(o);
    if (items.empty()) throw usage_error("nothing to add: standard input held no link");
    add_each(o, p, a, kept, items);
    // What was not tried after an interruption is left out of the report.
    while (!items.empty() && items.back().status == exit_ok && items.back().json.empty())
        items.pop_back();
    print_add_rows(o, p, items);
    int status = exit_ok;
    for (const add_outcome& item : items) status = std::max(status, item.status);
    return status;
}

// A torrent, whether a file here or behind a link, goes to the plug-in as its magnet link.
// `kept` holds the last body the transport could not hand the plug-in whole.
int cmd_add(const cli_options& o, const plugin& p, const account& a, const binary_body& kept) {
    need_args(o, 1, SIZE_MAX);
    // Refused once, before a list is read or anything is sent.
    if (!o.allow_writes)
        return report_failure(o.json, "'add' changes the account: pass --allow-writes to let it",
                              exit_for_result(HVRCH_E_REFUSED_WRITE), HVRCH_E_REFUSED_WRITE);
    p.allow_writes(1);
    if (o.args.size() > 1 || o.args[0] == "-") return add_list(o, p, a, kept);
    const std::string& link = o.args[0];
    std::string info_hash;
    op_result r = add_one(o, p, a, kept, link, &info_hash);
    return show(o, r, [&](yyjson_val* v) {
        added_item added = read_added(v);
        std::vector<std::vector<std::string>> fields = {
            {"Added", added.name.empty() ? "- (no name yet)" : added.name},
            {"ID", added.id.empty() ? "-" : added.id},
            {"Size", added.size < 0 ? "unknown" : size_cell(added.size, output_columns())},
            {"URL", added.url.empty() ? "- (not ready yet)" : added.url},
            // Shown as every message shows a URL: it may carry a password.
            {"Link", p.redact(link.c_str())}};
        if (!info_hash.empty()) fields.push_back({"Info-hash", info_hash});
        print_fields(fields);
    });
}

// ---- The stored key ------------------------------------------------------------------------

// A key in HVDL_API_KEY comes before the stored one, so a login or a logout alone changes
// nothing while it is set.
void note_environment_key() {
    const char* env = std::getenv("HVDL_API_KEY");
    if (env != nullptr && !is_blank(env))
        print_error("HVDL_API_KEY is set, and hvdl uses the key in it before the stored one");
}

// The key is checked with the service before it is kept, so a mistyped key is never stored.
int cmd_login(const cli_options& o, const account& a, const std::string& key) {
    need_args(o, 0, 0);
    op_result r = a.validate();
    if (r.rc != HVRCH_OK)
        return report_failure(o.json, user_message(o, r) + "; no key was stored",
                              exit_for_result(r.rc), r.rc);
    std::string path = store_key(key);
    note_environment_key();
    if (o.json) {
        std::cout << json_terminal_safe("{\"file\":" + json_quote(path) +
                                        ",\"account\":" + r.json + "}")
                  << '\n';
        return exit_ok;
    }
    json_doc doc(r.json);
    std::string email = json_str(doc.root(), "AccountEmail");
    print_fields({{"Logged in", email.empty() ? "-" : email}, {"Key stored in", path}});
    return exit_ok;
}

int cmd_logout(const cli_options& o) {
    need_args(o, 0, 0);
    std::string path = stored_key_path();
    bool removed = forget_stored_key();
    note_environment_key();
    if (o.json)
        std::cout << json_object().add("file", path).add("removed", removed).text() << '\n';
    else
        print_note(removed ? "Removed the stored key " + path + "."
                           : "No key was stored (there is no " + path + "); nothing to remove.");
    return exit_ok;
}

// ---- Plug-in facts and utilities -----------------------------------------------------------

int cmd_info(const cli_options& o, const plugin& p) {
    need_args(o, 0, 0);
    const hvrch_handler& h = p.record();
    char caps[32];
    std::snprintf(caps, sizeof caps, "%u (0x%02x)", static_cast<unsigned>(h.caps),
                  static_cast<unsigned>(h.caps));
    if (o.json) {
        std::cout << json_object()
                         .add("plugin", p.path())
                         .add("plugin_version", std::string(p.version()))
                         .add("runtime_type", std::string(h.runtime_type))
                         .add("caps", static_cast<int64_t>(h.caps))
                         .add("service", std::string(p.base_url()))
                         .text()
                  << '\n';
        return exit_ok;
    }
    print_fields({{"Plug-in", p.path()},
                  {"Version", p.version()},
                  {"Runtime type", h.runtime_type},
                  {"Capabilities", caps},
                  {"Service", p.base_url()}});
    return exit_ok;
}

int cmd_episode(const cli_options& o, const plugin& p) {
    need_args(o, 1, SIZE_MAX);
    struct numbers {
        bool found;
        int season, episode;
    };
    std::vector<numbers> read;
    bool all_found = true;
    for (const std::string& name : o.args) {
        numbers n{false, 0, 0};
        n.found = p.parse_season_episode(name.c_str(), &n.season, &n.episode) == 1;
        all_found = all_found && n.found;
        read.push_back(n);
    }
    if (o.json) {
        auto describe = [&](size_t i, json_object& item) {
            item.add("name", o.args[i]).add("found", read[i].found);
            if (read[i].found)
                item.add("season", static_cast<int64_t>(read[i].season))
                    .add("episode", static_cast<int64_t>(read[i].episode));
        };
        std::cout << json_object().add_objects("names", read.size(), describe).text() << '\n';
        return all_found ? exit_ok : exit_no;
    }
    text_table t;
    t.header = {"SEASON", "EPISODE", "NAME"};
    t.columns = {{}, {}, {false, 8}};
    for (size_t i = 0; i < read.size(); ++i) {
        const numbers& n = read[i];
        t.rows.push_back({n.found ? std::to_string(n.season) : "-",
                          n.found ? std::to_string(n.episode) : "-", o.args[i]});
    }
    t.width = output_columns();
    print_table(std::cout, t);
    return all_found ? exit_ok : exit_no;
}

// A yes/no answer: the exit code says it, and so does the output ({"KEY":true} with --json).
int yes_no(const cli_options& o, const char* key, bool yes) {
    if (o.json)
        std::cout << json_object().add(key, yes).text() << '\n';
    else
        std::cout << (yes ? "yes" : "no") << '\n';
    return yes ? exit_ok : exit_no;
}

int cmd_is_torrent(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    std::string bytes = read_bounded(o, o.args[0]);
    return yes_no(o, "torrent", p.is_torrent_file(bytes.data(), bytes.size()) == 1);
}

int cmd_is_magnet(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    return yes_no(o, "magnet", p.is_magnet_link(o.args[0].c_str()) == 1);
}

int cmd_redact(const cli_options& o, const plugin& p) {
    need_args(o, 1, 1);
    std::string url = p.redact(o.args[0].c_str());
    if (o.json)
        std::cout << json_object().add("url", url).text() << '\n';
    else
        std::cout << terminal_safe(url) << '\n';
    return exit_ok;
}

// What an account command works with, made ready by on_account().
struct account_run {
    const std::string& key;
    const plugin& p;
    const account& a;
    const listing_cache& cache;
    const binary_body& kept;  // the last body the transport could not hand the plug-in whole
    const curl_io_settings& transport;  // hvdl's transport settings, the plug-in's redaction set
};

// Runs `command` (called with an account_run) on the account, on the sample one with --demo.
template <class Command>
int on_account(const cli_options& o, Command command) {
    // The key is read first: a missing one is the user's to fix, whatever the plug-in. From
    // then on Ctrl-C ends the command with its own report (a prompt for the key puts the
    // terminal back and lets it end hvdl at once).
    std::string key = api_key(o);
    interrupt_catcher interrupts;
    remember_key(key);
    std::unique_ptr<plugin> p = open_plugin(o.plugin_path);
    halvex_io io{};
    binary_body kept;
    curl_io_settings transport = o.transport;
    transport.keep_binary = &kept;
    transport.redact = p->redact;
    if (o.demo) {
        script_demo_account(*p);
    } else {
        curl_io_startup();
        io = curl_io(&transport);
    }
    // Demo mode runs the flat operations on the fake; otherwise the record gets our transport.
    account a(*p, o.demo ? nullptr : &io, settings_json(key));
    listing_cache cache(o.demo, key);
    try {
        int status = command(account_run{key, *p, a, cache, kept, transport});
        stop_if_interrupted();
        return status;
    } catch (const plugin_failure& e) {
        return report_plugin_failure(o, e.result);
    } catch (const episode_choice_error& e) {
        return report_episode_choice(o, e);
    }
}

int cmd_help(const cli_options& o) {
    need_args(o, 0, 1);
    if (o.args.empty())
        print_help(std::cout);
    else
        print_command_help(std::cout, o.args[0]);
    return exit_ok;
}

// The host's version comes first, so that it shows even when the plug-in will not load.
int cmd_version(const cli_options& o) {
    if (!o.json) std::cout << "hvdl " HVDL_HOST_VERSION "\n";
    std::unique_ptr<plugin> p = open_plugin(o.plugin_path);
    if (o.json)
        std::cout << json_object()
                         .add("hvdl", std::string(HVDL_HOST_VERSION))
                         .add("plugin_version", std::string(p->version()))
                         .add("plugin", p->path())
                         .text()
                  << '\n';
    else
        std::cout << "plug-in " << p->version() << " (" << terminal_safe(p->path()) << ")\n";
    return exit_ok;
}

// The options account command `c` runs with, checked before the key is read: standard input
// cannot give both the key and add's links, and login reads the key from standard input unless
// --key-file says where it is.
cli_options account_command_line(const cli_options& o, const command_def& c) {
    cli_options run = o;
    if (c.id == command_id::add && o.key_file == "-" &&
        std::find(o.args.begin(), o.args.end(), "-") != o.args.end())
        throw usage_error(
            "standard input cannot give both the API key (--key-file -) and the links "
            "to add (add -); give the key another way: " +
            std::string(key_hint));
    if (c.id == command_id::login) {
        if (o.demo) throw usage_error("the sample account of --demo needs no login");
        if (run.key_file.empty()) run.key_file = "-";
    }
    return run;
}

// A command run as an account command while the table calls it a utility, or the other way
// round: a fault of hvdl's own, never of the command line.
host_error not_of_this_kind(const command_def& c) {
    return host_error(exit_host, std::string("hvdl cannot run '") + c.name + "' this way");
}

// Runs account command `c` on the account made ready in `r`. Every command has a case and there
// is no default, so that a command added without one fails the build (-Werror=switch).
int run_on_account(const cli_options& o, const command_def& c, const account_run& r) {
    switch (c.id) {
        case command_id::validate: return cmd_validate(o, r.a);
        case command_id::ls: return cmd_ls(o, r.p, r.a, r.cache);
        case command_id::play: return cmd_play(o, r.p, r.a, r.cache);
        case command_id::url: return cmd_url(o, r.p, r.a, r.cache);
        case command_id::get: return cmd_get(o, r.p, r.a, r.cache, r.transport);
        case command_id::add: return cmd_add(o, r.p, r.a, r.kept);
        case command_id::login: return cmd_login(o, r.a, r.key);
        case command_id::logout:
        case command_id::info:
        case command_id::episode:
        case command_id::is_torrent:
        case command_id::is_magnet:
        case command_id::redact:
        case command_id::help: break;
    }
    throw not_of_this_kind(c);
}

// Runs utility `c`, which reaches neither the account nor the network.
int run_utility(const cli_options& o, const command_def& c) {
    switch (c.id) {
        case command_id::logout: return cmd_logout(o);
        case command_id::info: return cmd_info(o, *open_plugin(o.plugin_path));
        case command_id::episode: return cmd_episode(o, *open_plugin(o.plugin_path));
        case command_id::is_torrent: return cmd_is_torrent(o, *open_plugin(o.plugin_path));
        case command_id::is_magnet: return cmd_is_magnet(o, *open_plugin(o.plugin_path));
        case command_id::redact: return cmd_redact(o, *open_plugin(o.plugin_path));
        case command_id::help: return cmd_help(o);
        case command_id::validate:
        case command_id::ls:
        case command_id::play:
        case command_id::url:
        case command_id::get:
        case command_id::add:
        case command_id::login: break;
    }
    throw not_of_this_kind(c);
}

}  // namespace

int run_command(const cli_options& o) {
    switch (o.generate) {
        case generated_doc::none: break;
        case generated_doc::man_page: write_man_page(std::cout); return exit_ok;
        case generated_doc::bash_completion: write_bash_completion(std::cout); return exit_ok;
        case generated_doc::zsh_completion: write_zsh_completion(std::cout); return exit_ok;
        case generated_doc::fish_completion: write_fish_completion(std::cout); return exit_ok;
    }
    const command_def* c = o.command.empty() ? nullptr : find_command(o.command);
    if (o.help) {
        if (c != nullptr && c->id != command_id::help)
            print_command_help(std::cout, c->name);
        else
            print_help(std::cout);
        return exit_ok;
    }
    if (o.version) return cmd_version(o);
    // The command table alone says which commands reach the account.
    if (!c->account) return run_utility(o, *c);
    cli_options run = account_command_line(o, *c);
    return on_account(run, [&](const account_run& r) { return run_on_account(run, *c, r); });
}
