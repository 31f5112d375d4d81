// listing_cache.h: the last listing shown, kept between runs so that a person can say
// "play 3" or "ls 2" instead of pasting an item's JSON.
//
// It lives in $XDG_CACHE_HOME/hvdl/ (else ~/.cache/hvdl/), one file per account and mode, named
// after a hash of the key: the demo's numbers never mix with a real account's, and the key
// itself is never written. The file holds what the plug-in answered: names and download links,
// which reach the user's files, so it is private to the user.
#ifndef HVDL_LISTING_CACHE_H
#define HVDL_LISTING_CACHE_H

#include <yyjson.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct listed_item {
    std::string json;  // the item exactly as listed
    bool folder;
    std::string path;  // a folder's identifier, or a file's download link
};

class listing_cache {
public:
    listing_cache(bool demo, const std::string& api_key);

    // Keeps `listing_json` (a JSON array of items) as the last listing, replacing the previous
    // one whole or not at all. A listing that cannot be kept costs only the numbers, so it is
    // reported on stderr and not treated as a failure; the previous listing stays. `cut` says
    // why a listing ended early ("" for a whole one), so that a number beyond it is told from
    // one beyond the folder.
    void save(const std::string& listing_json, const std::string& cut = "") const;

    // Item `number` (counted from 1) of the last listing. Throws usage_error when there is no
    // listing or no such item (saying so when the listing was cut short), and host_error when
    // the kept listing cannot be used. The file is read once, at the first item asked for, so
    // that a range of numbers costs one reading of it.
    listed_item item(std::size_t number) const;

private:
    void load() const;

    std::string dir_;   // "" when there is no home for it
    std::string name_;  // the file's name inside dir_
    // The kept listing as item() read it: its items in order, and why it was cut ("" if whole).
    mutable std::unique_ptr<yyjson_doc, void (*)(yyjson_doc*)> doc_{nullptr, yyjson_doc_free};
    mutable std::vector<yyjson_val*> items_;
    mutable std::string cut_;
};

#endif  // HVDL_LISTING_CACHE_H
