#include "serve/share_tree.h"

#include <yyjson.h>

#include <cinttypes>
#include <cstdio>

#include "base/host.h"
#include "serve/names.h"
#include "terminal/json.h"
#include "terminal/terminal_text.h"

std::time_t first_seen_book::first_seen(const std::string& key, std::time_t now) {
    return seen_.emplace(key, now).first->second;
}

std::string item_etag(const std::string& id, int64_t size) {
    // FNV-1a over the identifier and the size: the same item listed again gets the same tag.
    uint64_t h = 1469598103934665603ull;
    std::string text = id + '\n' + std::to_string(size);
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    char tag[24];
    std::snprintf(tag, sizeof tag, "\"%016" PRIx64 "\"", h);
    return tag;
}

namespace {

// The folder of `in` called `segment` that a torrent's file paths made, added when missing.
share_item& path_folder(share_listing& in, const std::string& segment, const std::string& key,
                        first_seen_book& book, std::time_t now) {
    for (share_item& i : in)
        if (i.folder && i.entry.empty() && i.segment == segment) return i;
    share_item f;
    f.segment = segment;
    f.folder = true;
    f.id = segment;
    f.etag = item_etag(key, -1);
    f.first_seen = book.first_seen(key, now);
    in.push_back(std::move(f));
    return in.back();
}

// A file's href must be one the share reads back. "/seedbox/", the torrent's segment and the
// file's own take at most this much of a path, each segment percent-encoded at three bytes a
// byte; the folders inside the torrent have the rest.
constexpr size_t segment_href_room = 1 + 3 * 255;
constexpr size_t inner_folders_room =
    longest_share_path - (sizeof "/seedbox" - 1) - 2 * segment_href_room;

// Places the file `item` of folder `folder`. In a torrent a name with "/" inside is a path, and
// goes into folders; a link of the downloader store is one file whatever its name holds.
void place_file(share_listing& top, const std::string& folder, yyjson_val* item,
                first_seen_book& book, std::time_t now) {
    share_item f;
    f.id = json_str(item, "id");
    f.size = json_int(item, "size", -1);
    f.entry = json_text(item);
    std::string key = folder + '\n' + (f.id.empty() ? json_str(item, "path") : f.id);
    f.etag = item_etag(key, f.size);
    f.first_seen = book.first_seen(key, now);
    std::string name = json_str(item, "name");
    std::vector<std::string> path = folder == "downloader"
                                        ? std::vector<std::string>{segment_name(name, f.id)}
                                        : safe_path_segments(name, f.id);
    share_listing* in = &top;
    std::string prefix = folder + '\n';
    // A file deeper than a path can reach is shown in the deepest folder one can.
    size_t href_bytes = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        href_bytes += 1 + percent_encode(path[i]).size();
        if (href_bytes > inner_folders_room) break;
        prefix += path[i] + '/';
        in = &path_folder(*in, path[i], prefix, book, now).children;
    }
    f.segment = path.back();
    in->push_back(std::move(f));
}

void make_listing_unique(share_listing& l) {
    std::vector<name_claim> claims;
    for (const share_item& i : l) claims.push_back({i.segment, i.id});
    make_unique(claims);
    for (size_t k = 0; k < l.size(); ++k) {
        l[k].segment = claims[k].segment;
        make_listing_unique(l[k].children);
    }
}

}  // namespace

share_listing listing_of(const std::string& folder, const std::string& items_json,
                         first_seen_book& book, std::time_t now) {
    json_doc doc(items_json);
    if (!yyjson_is_arr(doc.root())) throw host_error(exit_host, "a listing is not a JSON array");
    share_listing out;
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(doc.root(), i, n, item) {
        if (!json_true(item, "folder")) {
            place_file(out, folder, item, book, now);
            continue;
        }
        share_item f;
        f.folder = true;
        f.id = json_str(item, "id");
        f.size = json_int(item, "size", -1);
        f.entry = json_str(item, "path");
        f.segment = segment_name(json_str(item, "name"), f.id.empty() ? f.entry : f.id);
        std::string key = folder + '\n' + (f.id.empty() ? f.entry : f.id);
        f.etag = item_etag(key, f.size);
        f.first_seen = book.first_seen(key, now);
        // A folder the plug-in cannot name opens nothing.
        if (!f.entry.empty()) out.push_back(std::move(f));
    }
    make_listing_unique(out);
    return out;
}

namespace {

std::shared_ptr<const share_listing> root_listing(std::time_t started) {
    share_item root;
    root.folder = true;
    root.etag = item_etag("/", -1);
    root.first_seen = started;
    for (const char* store : {"downloader", "seedbox"}) {
        share_item s;
        s.segment = store;
        s.folder = true;
        s.entry = store;
        s.etag = item_etag(store, -1);
        s.first_seen = started;
        root.children.push_back(std::move(s));
    }
    return std::make_shared<const share_listing>(share_listing{std::move(root)});
}

// The children of folder `f`: its own, or the listing of the folder the service knows it by.
bool children_of(const share_item& f, listing_source& source, share_view& v,
                 const share_listing** out) {
    if (f.entry.empty()) {
        *out = &f.children;
        return true;
    }
    folder_answer a = source.folder(f.entry);
    if (a.listing == nullptr) {
        v.result = share_view::failed;
        v.failure = a.failure;
        return false;
    }
    *out = a.listing.get();
    v.held.push_back(std::move(a.listing));
    return true;
}

}  // namespace

share_view look_up(const std::vector<std::string>& segments, listing_source& source,
                   bool want_children, std::time_t started) {
    share_view v;
    v.held.push_back(root_listing(started));
    const share_item* at = &v.held.back()->front();
    for (const std::string& segment : segments) {
        const share_listing* kids = nullptr;
        if (!at->folder) return v;
        if (!children_of(*at, source, v, &kids)) return v;
        const share_item* next = nullptr;
        for (const share_item& k : *kids)
            if (k.segment == segment) next = &k;
        if (next == nullptr) return v;
        at = next;
    }
    if (want_children && at->folder && !children_of(*at, source, v, &v.children)) return v;
    v.self = at;
    v.result = share_view::found;
    return v;
}
