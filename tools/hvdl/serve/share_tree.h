// share_tree.h: the account as the share's folders: the root with the two stores, the
// downloader's links, the seedbox's torrents and each torrent's files, and a path's way through
// them.
#ifndef HVDL_SERVE_SHARE_TREE_H
#define HVDL_SERVE_SHARE_TREE_H

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct share_item {
    std::string segment;  // its name in its folder, unique there
    bool folder = false;
    int64_t size = -1;  // -1: unknown
    std::string id;     // the service's identifier, "" when it gives none
    // A file: its item as the plug-in listed it, resolved when it is fetched. A folder the
    // service lists (a store, a torrent): the plug-in's identifier of it; "" for a folder made of
    // a torrent's file paths, whose children are here.
    std::string entry;
    std::string etag;        // stable while the identifier and the size are
    std::time_t first_seen;  // when the share first listed it
    std::vector<share_item> children;
};

using share_listing = std::vector<share_item>;

// When the share first saw each item, kept for as long as it runs: the listings carry no date,
// and a client that saw a time change would think the file did.
class first_seen_book {
public:
    std::time_t first_seen(const std::string& key, std::time_t now);

private:
    std::map<std::string, std::time_t> seen_;
};

// A strong entity tag made of an item's identifier and size.
std::string item_etag(const std::string& id, int64_t size);

// The folder the plug-in listed as `items_json` (a JSON array of its items) as the share's
// listing of `folder` (its identifier): names made safe and unique, a torrent's file whose name
// holds "/" placed in folders made of those segments, as deep as a request path can reach (a
// link of "downloader" stays one file),
// first-seen times from `book`. Throws
// host_error when the text is not a JSON array.
share_listing listing_of(const std::string& folder, const std::string& items_json,
                         first_seen_book& book, std::time_t now);

// What a failed listing said: the plug-in's result code, the service's HTTP status (0 when
// unknown) and its message.
struct listing_failure {
    int rc = 0;
    long http_status = 0;
    std::string message;
};

// A folder's listing, or why there is none.
struct folder_answer {
    std::shared_ptr<const share_listing> listing;  // null on failure
    listing_failure failure;
};

// Where the tree's listings come from (the cache, in the server).
class listing_source {
public:
    virtual ~listing_source() = default;
    virtual folder_answer folder(const std::string& entry) = 0;
};

// What a path leads to.
struct share_view {
    enum outcome { found, not_found, failed } result = not_found;
    const share_item* self = nullptr;
    const share_listing* children = nullptr;  // a folder's, when asked for; null for a file
    listing_failure failure;                  // when failed
    // Keeps the listings `self` and `children` point into alive.
    std::vector<std::shared_ptr<const share_listing>> held;
};

// Follows `segments` (decoded) from the root. With `want_children`, a folder's children are
// listed too.
share_view look_up(const std::vector<std::string>& segments, listing_source& source,
                   bool want_children, std::time_t started);

#endif  // HVDL_SERVE_SHARE_TREE_H
