#include "listing_cache.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "host.h"
#include "json.h"

namespace {

std::string cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg != nullptr && *xdg != '\0') return std::string(xdg) + "/hvdl";
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/hvdl";
    return "";
}

bool make_dirs(const std::string& dir) {
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        if (mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

void save_last_listing(const std::string& listing_json) {
    std::string dir = cache_dir();
    if (dir.empty() || !make_dirs(dir)) {
        std::cerr << "hvdl: cannot keep this listing for later numbers: no cache folder\n";
        return;
    }
    std::ofstream f(dir + "/last-listing.json", std::ios::trunc);
    f << listing_json;
    if (!f)
        std::cerr << "hvdl: cannot keep this listing for later numbers: " << std::strerror(errno)
                  << '\n';
}

listed_item last_listing_item(std::size_t number) {
    std::ifstream f(cache_dir() + "/last-listing.json");
    std::stringstream text;
    text << f.rdbuf();
    if (!f || text.str().empty()) throw usage_error("no listing yet: run 'hvdl ls' first");
    json_doc doc(text.str());
    yyjson_val* item = yyjson_arr_get(doc.root(), number - 1);
    if (number == 0 || !yyjson_is_obj(item))
        throw usage_error("the last listing has no item " + std::to_string(number));
    return {json_text(item), json_true(item, "folder"), json_str(item, "path")};
}
