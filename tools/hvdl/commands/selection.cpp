#include "commands/selection.h"

#include <yyjson.h>

#include <cstdlib>
#include <memory>

#include "terminal/json.h"
#include "terminal/terminal_text.h"

namespace {

bool is_number(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// A number too large for any listing reads as 0, which no listing has either.
size_t item_number(const std::string& s) {
    return s.size() > 9 ? 0 : std::strtoul(s.c_str(), nullptr, 10);
}

chosen_file file_from(yyjson_val* item) {
    return {json_text(item), json_str(item, "name"), json_int(item, "size", -1),
            json_str(item, "id")};
}

// The user's text read as JSON; its root is null when it is none.
using user_json = std::unique_ptr<yyjson_doc, void (*)(yyjson_doc*)>;

user_json read_user_json(const std::string& text) {
    return user_json(yyjson_read(text.data(), text.size(), 0), yyjson_doc_free);
}

// ENTRY given as JSON. Text that is no JSON object goes to the plug-in as it is, which says
// what is wrong with it.
chosen_file entry_from_json(const std::string& arg) {
    user_json doc = read_user_json(arg);
    yyjson_val* item = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(item)) return {arg, "", -1, ""};
    if (json_true(item, "folder"))
        throw usage_error("the entry is a folder; open it with: hvdl ls " + json_str(item, "path") +
                          ", or take one episode of it with --episode");
    // The plug-in reads the user's text itself, exactly as given.
    return {arg, json_str(item, "name"), json_int(item, "size", -1), json_str(item, "id")};
}

chosen_file listed_file(const std::string& arg, const listing_cache& cache) {
    listed_item item = cache.item(item_number(arg));
    if (item.folder)
        throw usage_error("item " + arg + " is a folder; open it with: hvdl ls " + arg +
                          ", or take one episode of it with --episode");
    json_doc doc(item.json);
    return file_from(doc.root());
}

// The one file of `folder` whose name reads as `wanted`.
chosen_file episode_in_folder(const episode_numbers& wanted, const std::string& folder,
                              const plugin& p, const account& a) {
    op_result r = a.list(folder);
    if (r.rc != HVRCH_OK) throw plugin_failure(r);
    json_doc doc(r.json);
    std::vector<yyjson_val*> matches;
    std::vector<episode_candidate> numbered, matching;
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(doc.root(), i, n, item) {
        episode_candidate c{json_str(item, "name"), {}};
        if (json_true(item, "folder") || !episode_of(p, c.name, &c.numbers)) continue;
        numbered.push_back(c);
        if (!(c.numbers == wanted)) continue;
        matches.push_back(item);
        matching.push_back(c);
    }
    if (matches.size() == 1) return file_from(matches[0]);
    const std::string label = episode_label(wanted);
    if (!matches.empty())
        throw episode_choice_error(std::to_string(matches.size()) + " files in " + folder +
                                       " are " + label + "; list them with 'hvdl ls " + folder +
                                       "' and take one by its number:",
                                   matching);
    throw episode_choice_error(
        "no file in " + folder + " is " + label +
            (numbered.empty() ? "; none of its files has season and episode numbers"
                              : "; its files with season and episode numbers:"),
        numbered);
}

std::string lower_case(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Why `url` is not handed on, or "" when it may be.
std::string url_refusal(const std::string& url) {
    size_t colon = url.find(':');
    std::string scheme = lower_case(url.substr(0, colon));
    if (colon == std::string::npos || (scheme != "http" && scheme != "https"))
        return "it is not an http or https URL";
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return "it holds a blank or a control character";
    if (url.compare(colon + 1, 2, "//") != 0) return "it names no host";
    size_t start = colon + 3;
    std::string authority = url.substr(start, url.find_first_of("/?#", start) - start);
    std::string host = authority.substr(authority.rfind('@') + 1);  // after any user:password@
    host = host[0] == '[' ? host.substr(0, host.find(']') + 1) : host.substr(0, host.find(':'));
    if (host.empty() || host == "[]") return "it names no host";
    return "";
}

// The folder that --episode looks in: numbered in the last listing, given as its entry (as
// ls --json shows it), or named by its identifier.
std::string episode_folder(const std::string& arg, const listing_cache& cache) {
    const std::string takes_folder =
        ", and --episode takes a folder; leave --episode out to take the file itself";
    if (is_number(arg)) {
        listed_item item = cache.item(item_number(arg));
        if (!item.folder) throw usage_error("item " + arg + " is a file" + takes_folder);
        return item.path;
    }
    user_json doc = read_user_json(arg);
    yyjson_val* entry = yyjson_doc_get_root(doc.get());
    if (!yyjson_is_obj(entry)) return arg;
    if (!json_true(entry, "folder")) throw usage_error("the entry is a file" + takes_folder);
    return json_str(entry, "path");
}

}  // namespace

bool is_torrent_folder(const std::string& folder) {
    return folder.size() > 1 && folder[0] == 's' && folder != "seedbox";
}

bool torrent_folder_named(const std::string& arg, const listing_cache& cache, torrent_folder* out) {
    if (is_torrent_folder(arg)) {
        *out = {arg, ""};
        return true;
    }
    std::string entry = arg;
    if (is_number(arg)) {
        listed_item item = cache.item(item_number(arg));
        if (!item.folder) return false;
        entry = item.json;
    }
    user_json doc = read_user_json(entry);
    yyjson_val* root = yyjson_doc_get_root(doc.get());
    if (!json_true(root, "folder") || !is_torrent_folder(json_str(root, "path"))) return false;
    *out = {json_str(root, "path"), json_str(root, "name")};
    return true;
}

std::string folder_named(const std::string& arg, const listing_cache& cache) {
    if (!is_number(arg)) return arg;
    listed_item item = cache.item(item_number(arg));
    if (!item.folder)
        throw usage_error("item " + arg + " is a file; play it with: hvdl play " + arg);
    return item.path;
}

chosen_file choose_file(const cli_options& o, const std::string& arg, const plugin& p,
                        const account& a, const listing_cache& cache) {
    if (o.episode_given) return episode_in_folder(o.episode, episode_folder(arg, cache), p, a);
    return is_number(arg) ? listed_file(arg, cache) : entry_from_json(arg);
}

std::string file_url(const account& a, const chosen_file& file) {
    op_result r = a.stream_url(file.json);
    if (r.rc != HVRCH_OK) throw plugin_failure(r);
    json_doc doc(r.json);
    std::string url = json_str(doc.root(), "url");
    std::string why = url_refusal(url);
    if (!why.empty())
        throw host_error(exit_not_playable,
                         "not handing on the link '" + cut_to_width(terminal_safe(url), 60) +
                             "': " + why + "; hvdl hands on only http and https links with a host");
    return url;
}
