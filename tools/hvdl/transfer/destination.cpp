#include "transfer/destination.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "base/host.h"
#include "files/files.h"
#include "terminal/terminal_text.h"

namespace {

// The most a file name may take on the common Linux file systems.
constexpr size_t name_max = 255;
// A record is written under a temporary name ".NAME.part.resume-<16 hex digits>.tmp", then
// renamed into place.
const char* const record_temp_infix = ".part.resume-";
constexpr size_t record_temp_digits = 16;

// `s` cut to at most `n` bytes without splitting a UTF-8 character.
std::string cut_on_char(const std::string& s, size_t n) {
    if (s.size() <= n) return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

bool is_folder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string destination::in_dir(const std::string& file) const {
    return dir.back() == '/' ? dir + file : dir + "/" + file;
}
std::string destination::working(const char* suffix) const {
    return in_dir(cut_on_char(name, name_max - std::strlen(suffix)) + suffix);
}

std::string destination::record_temp_path() const {
    unsigned char bytes[record_temp_digits / 2] = {};
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        unsigned pid = static_cast<unsigned>(getpid());
        std::memcpy(bytes, &pid, sizeof pid);
    }
    static const char digits[] = "0123456789abcdef";
    std::string tag;
    for (unsigned char b : bytes) tag += {digits[b >> 4], digits[b & 15]};
    const size_t extra = 1 + std::strlen(record_temp_infix) + record_temp_digits + 4;
    return in_dir("." + cut_on_char(name, name_max - extra) + record_temp_infix + tag + ".tmp");
}

// The names record_temp_path() gives, whatever the file.
bool is_record_temporary(const std::string& name) {
    const size_t tail = std::strlen(record_temp_infix) + record_temp_digits + 4;
    if (name.size() <= tail + 1 || name[0] != '.') return false;
    const size_t at = name.size() - tail;
    return name.compare(at, std::strlen(record_temp_infix), record_temp_infix) == 0 &&
           hex_run(name, at + std::strlen(record_temp_infix), record_temp_digits) &&
           name.compare(name.size() - 4, 4, ".tmp") == 0;
}

// -o names a file, an existing folder or standard output; without it the file goes to the
// current folder. The name the service gives is used only once made safe, and never as a path.
destination destination_for(const download_request& r) {
    if (r.output == "-") {
        if (isatty(STDOUT_FILENO) == 1)
            throw usage_error(
                "-o - writes the file to standard output, which is a terminal here; redirect "
                "it to a file or a pipe, or give -o a file name",
                failure_reason::stdout_is_terminal);
        return {"", "", true};
    }
    std::string safe = safe_file_name(r.name, r.id, name_max);
    if (r.output.empty()) return {".", safe};
    if (is_folder(r.output)) return {r.output, safe};
    size_t slash = r.output.rfind('/');
    if (slash == std::string::npos) return {".", r.output};
    std::string dir = slash == 0 ? "/" : r.output.substr(0, slash);
    std::string name = r.output.substr(slash + 1);
    if (name.empty() || !is_folder(dir))
        throw usage_error("-o " + r.output + ": no such folder (-o takes a file or a folder)");
    return {dir, name};
}

void remove_stale_records(const destination& dest) {
    int dir = open(dest.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    remove_stale_temporaries(dir, is_record_temporary);
    close(dir);
}
