// download_request.h: what a get asks of one file: where it is, what it is called and listed as,
// where it goes, and what may be replaced or started over.
#ifndef HVDL_DOWNLOAD_REQUEST_H
#define HVDL_DOWNLOAD_REQUEST_H

#include <cstdint>
#include <string>

struct download_request {
    std::string url;           // where the file is, as the plug-in gave it
    std::string name;          // the item's name as listed ("" when none)
    std::string id;            // the item's id: the file's name when its own name leaves none
    int64_t listed_size = -1;  // the size the listing gives, -1 when unknown
    std::string output;        // -o: a file, an existing folder, "-" for standard output, or ""
                               // for the current folder
    bool force = false;        // replace an existing regular file of that name
    bool no_restart = false;   // fail rather than discard a part the server will not continue
    // Take a regular file of the listed size at the target as this file, fetched by an earlier
    // run, rather than refuse it as a file in the way.
    bool keep_complete = false;
};

#endif  // HVDL_DOWNLOAD_REQUEST_H
