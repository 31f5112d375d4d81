// hvdl's reader of a list of links (`hvdl add -`) against a plain reading of it: every line
// that is not blank and does not begin with "#" comes out, in order and with its number, cut of
// the blanks and carriage returns around it; one longer than 4096 bytes or holding a NUL byte
// or a line break comes out refused. A link that is not refused is never empty, never begins
// with "#" and holds no line break and no NUL.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/link_list.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "link_list: %s\n", what);
    std::abort();
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

struct line {
    std::string text;
    size_t number;
    bool refused;
};

std::vector<line> reference(const std::string& text) {
    std::vector<line> out;
    std::string current;
    size_t number = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n') {
            current += text[i];
            continue;
        }
        if (i == text.size() && current.empty()) break;  // the end of the last line
        ++number;
        while (!current.empty() && is_blank(current.back())) current.pop_back();
        size_t first = 0;
        while (first < current.size() && is_blank(current[first])) ++first;
        current.erase(0, first);
        if (!current.empty() && current[0] != '#') {
            bool refused = current.size() > 4096 ||
                           current.find_first_of(std::string("\r\0", 2)) != std::string::npos;
            out.push_back({current, number, refused});
        }
        current.clear();
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<listed_link> got = read_link_list(text);
    const std::vector<line> want = reference(text);
    check(got.size() == want.size(), "another number of lines");
    for (size_t i = 0; i < got.size(); ++i) {
        check(got[i].text == want[i].text, "another line's text");
        check(got[i].line == want[i].number, "another line number");
        check((got[i].problem != nullptr) == want[i].refused, "another line refused");
        if (got[i].problem != nullptr) continue;
        const std::string& link = got[i].text;
        check(!link.empty() && link[0] != '#', "a blank line or a comment taken as a link");
        check(!is_blank(link.front()) && !is_blank(link.back()), "a link with blanks around it");
        check(link.find_first_of(std::string("\n\r\0", 3)) == std::string::npos,
              "a link holding a line break or a NUL byte");
    }
    return 0;
}
