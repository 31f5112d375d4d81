// store_pages.h: the downloader store's pages, as the plug-in lists them, read into one list of
// links. Each page ends with a folder item that opens the next one.
#ifndef HVDL_STORE_PAGES_H
#define HVDL_STORE_PAGES_H

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

class store_pages {
public:
    explicit store_pages(std::size_t limit) : limit_(limit) {}

    // Reads page `page` (counted from 1), the JSON array the plug-in answered with, and returns
    // the folder that opens the next page: "" when the walk is over, at the last page, at a page
    // that brings no link not seen before, or at the limit. Throws host_error when it is not
    // JSON.
    std::string take(const std::string& json, std::size_t page);

    std::vector<std::string> items;  // the links' items as the plug-in wrote them, each once
    bool more = false;               // the limit was reached with links left behind
    std::string next_label;          // "page 3 of 5": how the page `take` returned is called
    std::size_t page_count = 0;      // the store's pages, as the last next-page item gives them;
                                     // 0 when it does not say

    // The folder that opens page `page` (counted from 1, the first being "downloader").
    static std::string folder_of(std::size_t page);

private:
    std::size_t limit_;
    std::unordered_set<std::string> seen_;
};

#endif  // HVDL_STORE_PAGES_H
