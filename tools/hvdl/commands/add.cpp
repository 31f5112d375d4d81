#include "commands/add.h"

#include <strings.h>
#include <sys/stat.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "account/demo_account.h"
#include "base/interrupt.h"
#include "commands/command_report.h"
#include "files/files.h"
#include "files/link_list.h"
#include "files/torrent.h"
#include "terminal/json.h"
#include "terminal/key_scrub.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"

namespace {

// The plug-in takes links of at most 3 KiB.
constexpr size_t link_limit = 3072;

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

}  // namespace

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
