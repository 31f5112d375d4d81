#include "episodes.h"

#include <yyjson.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host.h"
#include "json.h"
#include "plugin.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letter `lower` in either case: setting bit 5 maps only its capital onto it.
bool is_letter(char c, char lower) { return (c | 0x20) == lower; }

// One to four digits at `s[*at]`: no season or episode needs more.
bool read_number(const std::string& s, size_t* at, int* value) {
    size_t start = *at;
    while (*at < s.size() && is_digit(s[*at])) ++*at;
    if (*at == start || *at - start > 4) return false;
    *value = std::atoi(s.substr(start, *at - start).c_str());
    return true;
}

}  // namespace

episode_numbers parse_episode_option(const std::string& value) {
    episode_numbers n;
    bool marked = !value.empty() && is_letter(value[0], 's');  // S01E02, else 1x02
    size_t at = marked ? 1 : 0;
    bool ok = read_number(value, &at, &n.season) && at < value.size() &&
              is_letter(value[at], marked ? 'e' : 'x');
    ++at;
    if (!ok || !read_number(value, &at, &n.episode) || at != value.size())
        throw usage_error("--episode wants a season and an episode as S01E02 or 1x02, got '" +
                          value + "'");
    return n;
}

bool episode_of(const plugin& p, const std::string& name, episode_numbers* out) {
    return p.parse_season_episode(name.c_str(), &out->season, &out->episode) == 1;
}

std::string episode_label(const episode_numbers& n) {
    char text[32];
    std::snprintf(text, sizeof text, "S%02dE%02d", n.season, n.episode);
    return text;
}

std::string with_episode_numbers(const plugin& p, const std::string& listing_json) {
    json_doc doc(listing_json);
    std::unique_ptr<yyjson_mut_doc, void (*)(yyjson_mut_doc*)> copy(yyjson_mut_doc_new(nullptr),
                                                                    yyjson_mut_doc_free);
    yyjson_mut_val* root = copy ? yyjson_val_mut_copy(copy.get(), doc.root()) : nullptr;
    if (root == nullptr) throw host_error(exit_host, "out of memory");
    yyjson_mut_doc_set_root(copy.get(), root);
    size_t i, n;
    yyjson_mut_val* item;
    yyjson_mut_arr_foreach(root, i, n, item) {
        const char* name = yyjson_mut_get_str(yyjson_mut_obj_get(item, "name"));
        episode_numbers e;
        if (yyjson_mut_is_true(yyjson_mut_obj_get(item, "folder")) || name == nullptr ||
            !episode_of(p, name, &e))
            continue;
        yyjson_mut_obj_add_int(copy.get(), item, "season", e.season);
        yyjson_mut_obj_add_int(copy.get(), item, "episode", e.episode);
    }
    size_t len = 0;
    char* text = yyjson_mut_write(copy.get(), YYJSON_WRITE_ALLOW_INVALID_UNICODE, &len);
    if (text == nullptr) throw host_error(exit_host, "out of memory");
    std::string out(text, len);
    std::free(text);
    return out;
}
