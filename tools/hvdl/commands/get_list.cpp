#include "commands/get_list.h"

#include <sys/stat.h>
#include <yyjson.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include "base/host.h"
#include "base/interrupt.h"
#include "commands/selection.h"
#include "files/files.h"
#include "terminal/json.h"
#include "terminal/key_scrub.h"
#include "terminal/output.h"
#include "terminal/render.h"
#include "terminal/terminal_text.h"
#include "transfer/download.h"

namespace {

// What one argument names, once read: a file, a torrent's folder, or nothing it can fetch.
struct get_target {
    std::string label;  // as the user named it: "7", "ssb-204", an entry's name
    bool is_folder = false;
    chosen_file file;       // !is_folder: the file
    torrent_folder folder;  // is_folder: the torrent
    bool failed = false;    // the argument named nothing to fetch: `failure` says why
    item_failure failure;
};

// What became of one file.
struct get_outcome {
    std::string item;  // the target's label
    std::string file;  // where it went (or would have gone); "" when that is not known
    download_result got;
    item_failure failure;  // status exit_ok when fetched or already complete
};

bool digits_only(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// "7-9": two numbers of the last listing and the ones between.
bool is_item_range(const std::string& arg) {
    size_t dash = arg.find('-');
    return dash != std::string::npos && digits_only(arg.substr(0, dash)) &&
           digits_only(arg.substr(dash + 1));
}

// The numbers of the range `arg`; throws usage_error for one that runs backwards, starts at 0
// or spans more than any listing holds.
std::vector<std::string> range_numbers(const std::string& arg) {
    size_t dash = arg.find('-');
    std::string from = arg.substr(0, dash), to = arg.substr(dash + 1);
    size_t first = from.size() > 9 ? 0 : std::strtoul(from.c_str(), nullptr, 10);
    size_t last = to.size() > 9 ? 0 : std::strtoul(to.c_str(), nullptr, 10);
    if (first == 0 || last < first || last - first >= max_listed_links)
        throw usage_error("get " + arg +
                          ": a range runs from a number of the last listing to a "
                          "later one, as in get 7-9, and spans at most " +
                          std::to_string(max_listed_links) + " items");
    std::vector<std::string> out;
    for (size_t n = first; n <= last; ++n) out.push_back(std::to_string(n));
    return out;
}

// "item 7", "ssb-204": a target's label in a message.
std::string item_shown(const std::string& label) {
    return (digits_only(label) ? "item " : "") + label;
}

item_failure failure_of(const host_error& e) { return {e.what(), e.exit_code, 0, e.reason}; }

// What `arg` (a number, an identifier or an entry, never a range) names; what it cannot name
// is a failed target, so that the other arguments are still fetched.
get_target target_named(const cli_options& o, const std::string& arg, const plugin& p,
                        const account& a, const listing_cache& cache) {
    get_target t;
    t.label = arg;
    try {
        if (torrent_folder_named(arg, cache, &t.folder)) {
            t.is_folder = true;
        } else {
            t.file = choose_file(o, arg, p, a, cache);
        }
    } catch (const host_error& e) {
        t.failed = true;
        t.failure = failure_of(e);
    }
    // An entry is long: the row names it by the item's name.
    if (arg[0] == '{' && !t.file.name.empty()) t.label = t.file.name;
    if (arg[0] == '{' && !t.folder.name.empty()) t.label = t.folder.name;
    return t;
}

std::vector<get_target> targets_named(const cli_options& o, const plugin& p, const account& a,
                                      const listing_cache& cache) {
    std::vector<get_target> out;
    for (const std::string& arg : o.args) {
        std::vector<std::string> named =
            is_item_range(arg) ? range_numbers(arg) : std::vector<std::string>{arg};
        for (const std::string& one : named) out.push_back(target_named(o, one, p, a, cache));
    }
    return out;
}

// A file goes into -o's folder, or the current one; with several there is no one file name
// for -o to give, and standard output cannot hold several files apart.
void check_output(const cli_options& o) {
    if (o.output == "-")
        throw usage_error(
            "-o - writes one file to standard output; to get several, give -o a "
            "folder or leave it out");
    struct stat st {};
    if (!o.output.empty() && (stat(o.output.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        throw usage_error("-o " + o.output +
                          " is no folder: to get several files (or a "
                          "torrent's), give -o an existing folder or leave it out");
}

std::string in_folder(const std::string& dir, const std::string& name) {
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Makes the folder `path` as any folder of the user's (the umask gives its mode), or takes the
// folder already there. Anything else there, a symbolic link included, is refused: the names
// inside a torrent come from its maker, and a link would take its files elsewhere.
void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return;
    int err = errno;
    struct stat st {};
    if (err == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    if (err == EEXIST)
        throw host_error(exit_host,
                         path + " is " + file_kind(st) +
                             ": get puts a torrent's files only into a folder, so it changed "
                             "nothing there; move it away and run the same hvdl get again",
                         failure_reason::not_a_folder);
    throw host_error(exit_host, "cannot create the folder " + path + ": " + std::strerror(err));
}

// The folders of `segments` but the last, one inside the other below `top`.
void make_folders(const std::string& top, const std::vector<std::string>& segments) {
    std::string dir = top;
    for (size_t k = 0; k + 1 < segments.size(); ++k) {
        dir = in_folder(dir, segments[k]);
        make_folder(dir);
    }
}

// The torrent's name, for the folder its files go into: an identifier alone gets it from the
// seedbox, so that the torrent lands in the same folder however it was named.
std::string torrent_name(const account& a, const torrent_folder& folder) {
    if (!folder.name.empty()) return folder.name;
    op_result r = a.list("seedbox");
    if (r.rc != HVRCH_OK) throw plugin_failure(r);
    json_doc doc(r.json);
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(doc.root(), i, n, item) {
        if (json_str(item, "path") == folder.path) return json_str(item, "name");
    }
    return "";
}

class get_run {
public:
    get_run(const cli_options& o, const account& a, const curl_io_settings& transport,
            const plugin_failure_words& words)
        : o_(o), a_(a), transport_(transport), words_(words) {}

    void fetch(const std::vector<get_target>& targets) {
        for (size_t i = 0; i < targets.size() && !stopped_; ++i) {
            const get_target& t = targets[i];
            if (t.failed)
                note({t.label, "", {}, t.failure});
            else if (t.is_folder)
                fetch_folder(t);
            else
                fetch_file(t.label, t.file, o_.output);
            if (stopped_ && targets.size() - i - 1 + left_in_folder_ > 0)
                print_error(std::to_string(targets.size() - i - 1 + left_in_folder_) +
                            " more not tried");
        }
    }

    const std::vector<get_outcome>& outcomes() const { return outcomes_; }

private:
    void fetch_file(const std::string& label, const chosen_file& file, const std::string& dir,
                    const std::string& path = "") {
        get_outcome out{label, path, {}, {}};
        try {
            download_request d;
            d.url = file_url(a_, file);
            d.name = file.name;
            d.id = file.id;
            d.listed_size = file.size;
            d.output = dir;
            d.force = o_.force;
            d.no_restart = o_.no_restart;
            d.keep_complete = true;
            out.got = download_file(transport_, d);
            out.file = out.got.path;
        } catch (const plugin_failure& e) {
            out.failure = words_(e.result);
        } catch (const host_error& e) {
            out.failure = failure_of(e);
        }
        note(out);
    }

    // The torrent's files, each into the torrent's folder (or a folder of the torrent's inside
    // it, made as it is named).
    void fetch_folder(const get_target& t) {
        op_result listed = a_.list(t.folder.path);
        if (listed.rc != HVRCH_OK) return note({t.label, "", {}, words_(listed)});
        json_doc doc(listed.json);
        std::vector<yyjson_val*> files;
        size_t i, n;
        yyjson_val* item;
        yyjson_arr_foreach(doc.root(), i, n, item) files.push_back(item);
        if (files.empty())
            return print_error(item_shown(t.label) + ": the torrent's folder " + t.folder.path +
                               " is empty (the torrent may not be ready yet); nothing to get");
        std::string top;
        try {
            top = in_folder(o_.output,
                            safe_file_name(torrent_name(a_, t.folder), t.folder.path.substr(1)));
            make_folder(top);
        } catch (const plugin_failure& e) {
            return note({t.label, "", {}, words_(e.result)});
        } catch (const host_error& e) {
            return note({t.label, top, {}, failure_of(e)});
        }
        for (size_t k = 0; k < files.size() && !stopped_; ++k) {
            left_in_folder_ = files.size() - k - 1;
            fetch_torrent_file(t.label, files[k], top);
        }
        if (!stopped_) left_in_folder_ = 0;
    }

    void fetch_torrent_file(const std::string& label, yyjson_val* item, const std::string& top) {
        const std::string id = json_str(item, "id");
        std::vector<std::string> segments = safe_path_segments(json_str(item, "name"), id);
        std::string dir = top;
        for (size_t k = 0; k + 1 < segments.size(); ++k) dir = in_folder(dir, segments[k]);
        const std::string path = in_folder(dir, segments.back());
        if (json_true(item, "folder"))
            return note({label,
                         path,
                         {},
                         {"a folder inside the torrent, which get does not open", exit_usage}});
        try {
            make_folders(top, segments);
        } catch (const host_error& e) {
            return note({label, path, {}, failure_of(e)});
        }
        fetch_file(label, {json_text(item), segments.back(), json_int(item, "size", -1), id}, dir,
                   path);
    }

    // Keeps what became of a file, says at once why it failed, and stops the run once the user
    // has asked hvdl to stop.
    void note(const get_outcome& out) {
        outcomes_.push_back(out);
        if (out.failure.status != exit_ok && !o_.json)
            print_error(item_shown(out.item) + (out.file.empty() ? "" : " (" + out.file + ")") +
                        ": " + out.failure.message);
        stopped_ = interrupt_signal() != 0;
    }

    const cli_options& o_;
    const account& a_;
    const curl_io_settings& transport_;
    const plugin_failure_words& words_;
    std::vector<get_outcome> outcomes_;
    bool stopped_ = false;
    size_t left_in_folder_ = 0;  // files of the torrent under way not yet tried
};

bool fetched(const get_outcome& out) { return out.failure.status == exit_ok; }

// "3 fetched, 1 already complete, 1 failed", the counts that are not 0.
std::string summary(const std::vector<get_outcome>& outcomes) {
    size_t complete = 0, failed = 0;
    for (const get_outcome& out : outcomes) {
        if (!fetched(out))
            ++failed;
        else if (out.got.already_complete)
            ++complete;
    }
    size_t got = outcomes.size() - complete - failed;
    std::string text;
    auto part = [&](size_t count, const char* what) {
        if (count == 0) return;
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    part(got, "fetched");
    part(complete, "already complete");
    part(failed, "failed");
    return text.empty() ? "nothing fetched" : text;
}

// One JSON array: each file's object as a single get prints it (a file found complete has its
// "resumed_from" equal to its "size"), or the error object with the item and, when known, the
// file.
void print_json(const std::vector<get_outcome>& outcomes) {
    std::string out = "[";
    for (const get_outcome& o : outcomes) {
        if (out.size() > 1) out += ',';
        json_object item;
        if (fetched(o)) {
            item.add("file", o.got.path)
                .add("size", o.got.size)
                .add("resumed_from", o.got.resumed_from);
        } else {
            describe_failure(item, o.failure.message, o.failure.status, o.failure.rc,
                             o.failure.reason);
            item.add("item", o.item);
            if (!o.file.empty()) item.add("file", o.file);
        }
        out += item.text();
    }
    std::cout << json_without_key(json_terminal_safe(out + "]"), remembered_key()) << '\n';
}

// One row per file: the item it came from, its exit status, where it went and what became of
// it (tab-separated in a pipe). On a narrow terminal the result gives way first, then the file.
void print_rows(const std::vector<get_outcome>& outcomes) {
    text_table t;
    t.header = {"ITEM", "EXIT", "FILE", "RESULT"};
    t.columns = {{false, 4}, {true}, {false, 20}, {false, 10}};
    for (const get_outcome& o : outcomes) {
        std::string result = !fetched(o)              ? o.failure.message
                             : o.got.already_complete ? "already complete"
                                                      : "fetched";
        t.rows.push_back({o.item, std::to_string(o.failure.status), o.file.empty() ? "-" : o.file,
                          without_key(result, remembered_key())});
    }
    t.width = output_columns();
    print_table(std::cout, t);
}

}  // namespace

bool gets_several(const cli_options& o, const listing_cache& cache) {
    torrent_folder folder;
    return o.args.size() > 1 || is_item_range(o.args[0]) ||
           torrent_folder_named(o.args[0], cache, &folder);
}

int get_list(const cli_options& o, const plugin& p, const account& a, const listing_cache& cache,
             const curl_io_settings& transport, const plugin_failure_words& words) {
    check_output(o);
    std::vector<get_target> targets = targets_named(o, p, a, cache);
    get_run run(o, a, transport, words);
    run.fetch(targets);
    if (o.json) {
        print_json(run.outcomes());
    } else {
        print_rows(run.outcomes());
        print_note(summary(run.outcomes()));
    }
    int status = exit_ok;
    for (const get_outcome& out : run.outcomes()) status = std::max(status, out.failure.status);
    return status;
}
