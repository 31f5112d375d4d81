// store_walk.h: the whole downloader store as one listing. The plug-in hands it out a page at a
// time, each page ending with a folder item that opens the next; hvdl follows them to the end.
#ifndef HVDL_STORE_WALK_H
#define HVDL_STORE_WALK_H

#include <cstddef>
#include <string>
#include <vector>

#include "account/account.h"

struct store_listing {
    std::vector<std::string> items;  // the links' items as the plug-in wrote them, each once
    bool more = false;               // the walk stopped at its limit with links left behind
    bool first_page_only = false;    // the plug-in is too old to page
    std::size_t failed_page = 0;     // the page (counted from 1) that failed; 0 when none did
    op_result failure;               // that page's failure

    // The items as one JSON array.
    std::string json() const;
};

// Lists the downloader store from its first page on, at most `limit` links. A page that brings
// no link not seen before ends the walk, so a store that changes under it, or pages that lead
// back, cannot keep it going. When the first page says how many the store holds, the pages
// after it are fetched a few at a time (one at a time once the service answers HTTP 429), and
// read in their order all the same. With `progress`, "page 2 of 3" shows on stderr while it
// fetches.
//
// A listing whose `failed_page` is not 0 holds the pages before that one alone, never one after
// it: a caller that wants the whole store or nothing takes it as the failure of the whole, with
// `failure` as its reason. Any thread may walk, and several walks may run at once.
store_listing walk_downloader(const plugin& p, const account& a, std::size_t limit, bool progress);

#endif  // HVDL_STORE_WALK_H
