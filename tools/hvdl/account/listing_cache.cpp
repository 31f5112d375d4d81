#include "account/listing_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/host.h"
#include "files/files.h"
#include "files/private_files.h"
#include "terminal/json.h"
#include "terminal/output.h"
#include "terminal/render.h"

namespace {

// Far above any listing the service sends; a larger file is not one hvdl wrote.
constexpr size_t listing_limit = 64u << 20;

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The first 16 hexadecimal digits of the key's SHA-256: enough to keep accounts apart, and
// nothing that gives the key back.
std::string key_tag(const std::string& key) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(key.data(), key.size(), md, &len, EVP_sha256(), nullptr) != 1 || len < 8)
        throw host_error(exit_host, "cannot hash the API key for the listing's file name");
    return hex(md, 8);
}

std::string errno_text() { return std::strerror(errno); }

// What tells the file `st` describes from a listing hvdl wrote, or "" when nothing does:
// hvdl writes only regular files of the user's own with mode 0600. Anything else in the cache
// folder was put there by someone else (a folder once open to all, another user) or by mistake,
// and its links would reach the user's media player.
std::string not_written_by_hvdl(const struct stat& st) {
    file_fault f = secret_file_fault(st);
    if (f.what == file_fault::not_a_file || f.what == file_fault::not_yours) return f.description;
    if ((st.st_mode & 07777) != 0600)
        return "has mode " + octal_mode(st.st_mode) + " (hvdl writes 0600)";
    return "";
}

// The temporary files save() writes, which a killed run may have left in the folder.
bool is_listing_temporary(const std::string& name) {
    return name.rfind(".listing-", 0) == 0 && is_replace_temporary(name);
}

// A whole listing is kept as its array; one cut short as {"cut":WHY,"items":ARRAY}.
std::string kept_text(const std::string& listing_json, const std::string& cut) {
    if (cut.empty()) return listing_json;
    return "{\"cut\":" + json_quote(cut) + ",\"items\":" + listing_json + "}";
}

}  // namespace

listing_cache::listing_cache(bool demo, const std::string& api_key)
    : dir_(xdg_hvdl_dir("XDG_CACHE_HOME", ".cache")),
      name_(std::string("listing-") + (demo ? "demo-" : "account-") + key_tag(api_key) + ".json") {}

void listing_cache::save(const std::string& listing_json, const std::string& cut) const {
    doc_.reset();
    items_.clear();
    const char* lost = "this listing is not kept for numbered commands (the previous one stays): ";
    if (dir_.empty()) {
        print_error(std::string(lost) + "neither XDG_CACHE_HOME nor HOME is an absolute path");
        return;
    }
    std::string why;
    if (!make_private_dirs(dir_)) {
        print_error(lost + dir_ + ": " + errno_text());
        return;
    }
    int err = 0;
    fd_guard dir(open_private_dir(dir_, why, &err));
    if (dir.fd >= 0) {
        remove_stale_temporaries(dir.fd, is_listing_temporary);
        why = replace_file(dir.fd, name_, kept_text(listing_json, cut));
    }
    if (!why.empty()) print_error(lost + (dir.fd >= 0 ? dir_ + ": " : "") + why);
}

void listing_cache::load() const {
    const std::string path = dir_ + "/" + name_;
    const usage_error none("no listing yet: run 'hvdl ls' first");
    if (dir_.empty()) throw none;
    std::string why;
    int err = 0;
    fd_guard dir(open_private_dir(dir_, why, &err));
    if (dir.fd < 0 && err == ENOENT) throw none;
    if (dir.fd < 0) throw host_error(exit_host, "cannot read the last listing: " + why);
    // O_NONBLOCK: a FIFO planted here must not hold the command up until someone writes to it.
    fd_guard f(
        openat(dir.fd, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    err = f.fd < 0 ? errno : 0;
    if (err == ENOENT) throw none;
    if (err == ELOOP)
        throw host_error(exit_host, path +
                                        " is a symbolic link, which hvdl does not follow; "
                                        "remove it and run 'hvdl ls'");
    if (err != 0) throw host_error(exit_host, "cannot read " + path + ": " + std::strerror(err));
    struct stat st {};
    if (fstat(f.fd, &st) != 0)
        throw host_error(exit_host, "cannot read " + path + ": " + errno_text());
    std::string foreign = not_written_by_hvdl(st);
    if (!foreign.empty())
        throw host_error(exit_host, path + " " + foreign +
                                        ", not a listing hvdl kept, so it is not read; remove it "
                                        "and run 'hvdl ls'");
    std::string text = read_fd_at_most(f.fd, listing_limit, &err);
    if (err != 0) throw host_error(exit_host, "cannot read " + path + ": " + std::strerror(err));
    doc_.reset(text.size() <= listing_limit ? yyjson_read(text.data(), text.size(), 0) : nullptr);
    yyjson_val* root = yyjson_doc_get_root(doc_.get());
    yyjson_val* items = yyjson_is_obj(root) ? yyjson_obj_get(root, "items") : root;
    if (!yyjson_is_arr(items)) {
        doc_.reset();
        throw host_error(exit_host, "the last listing (" + path +
                                        ") is damaged; run 'hvdl ls' to list the folder again");
    }
    size_t i, n;
    yyjson_val* item;
    yyjson_arr_foreach(items, i, n, item) items_.push_back(item);
    cut_ = json_str(root, "cut");
}

listed_item listing_cache::item(std::size_t number) const {
    if (!doc_) load();
    if (number > items_.size() && !cut_.empty())
        throw usage_error("the last listing was cut short after " +
                          std::to_string(items_.size()) + " items (" + cut_ +
                          "), so it has no item " + std::to_string(number) +
                          "; run 'hvdl ls' on the folder again to list the rest");
    yyjson_val* item = number > 0 && number <= items_.size() ? items_[number - 1] : nullptr;
    if (!yyjson_is_obj(item))
        throw usage_error("the last listing has no item " + std::to_string(number));
    return {json_text(item), json_true(item, "folder"), json_str(item, "path")};
}
