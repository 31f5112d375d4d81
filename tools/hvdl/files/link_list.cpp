#include "files/link_list.h"

#include <algorithm>

std::vector<listed_link> read_link_list(const std::string& text) {
    std::vector<listed_link> out;
    size_t at = 0, number = 0;
    while (at < text.size()) {
        size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        listed_link item;
        item.text = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
        item.line = number;
        // A carriage return inside a line would make one link of two lines of another
        // system's text.
        item.problem = item.text.size() > list_line_limit          ? "is longer than 4096 bytes"
                       : item.text.find('\0') != std::string::npos ? "holds a NUL byte"
                       : item.text.find('\r') != std::string::npos ? "holds a carriage return"
                                                                   : nullptr;
        out.push_back(item);
    }
    return out;
}
