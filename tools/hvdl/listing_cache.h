// listing_cache.h: the last listing shown, kept between runs so that a person can say
// "play 3" or "ls 2" instead of pasting an item's JSON.
//
// It lives in $XDG_CACHE_HOME/hvdl/last-listing.json (else ~/.cache/hvdl/...). It holds what the
// plug-in answered: names and download links, never the API key.
#ifndef HVDL_LISTING_CACHE_H
#define HVDL_LISTING_CACHE_H

#include <cstddef>
#include <string>

// Keeps `listing_json` (a JSON array of items) as the last listing. A cache that cannot be
// written costs only the numbers, so it is reported on stderr and not treated as a failure.
void save_last_listing(const std::string& listing_json);

struct listed_item {
    std::string json;  // the item exactly as listed
    bool folder;
    std::string path;  // a folder's identifier, or a file's download link
};

// Item `number` (counted from 1) of the last listing; throws usage_error when there is none.
listed_item last_listing_item(std::size_t number);

#endif  // HVDL_LISTING_CACHE_H
