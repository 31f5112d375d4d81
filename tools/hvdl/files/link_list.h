// link_list.h: the lines of a list of links to add (`hvdl add -`), one link or file a line.
#ifndef HVDL_LINK_LIST_H
#define HVDL_LINK_LIST_H

#include <cstddef>
#include <string>
#include <vector>

// The longest line of a list of links: the plug-in takes links of 3 KiB, and a torrent file's
// path may be longer.
constexpr size_t list_line_limit = 4096;

// One line of the list that holds a link or a file name, or a line that cannot be one.
struct listed_link {
    std::string text;               // the line without the blanks around it
    size_t line = 0;                // its number, counted from 1
    const char* problem = nullptr;  // why it cannot be a link ("holds a NUL byte"), or none
};

// The links and files of `text`, one a line; blank lines and those that begin with "#" are
// skipped, and a line that cannot be one (too long, a NUL byte, a carriage return inside it) is
// kept with its problem.
std::vector<listed_link> read_link_list(const std::string& text);

#endif  // HVDL_LINK_LIST_H
