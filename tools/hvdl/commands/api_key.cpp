#include "commands/api_key.h"

#include <cstdlib>
#include <string>

#include "account/demo_account.h"
#include "account/key_store.h"
#include "base/host.h"
#include "cli/command_table.h"
#include "files/files.h"
#include "terminal/output.h"

namespace {

// An API key is a short token; a longer first line is some other file given by mistake.
constexpr size_t key_limit = 4096;

// Spaces and tabs only: what an empty line looks like, and no key either.
bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// The key on the first line of `text`, read from what `label` names.
std::string key_on_first_line(const std::string& text, const std::string& label) {
    size_t eol = text.find('\n');
    if (eol == std::string::npos && text.size() > key_limit)
        throw host_error(exit_host, "the first line of " + label + " is longer than " +
                                        std::to_string(key_limit) + " bytes: not an API key");
    std::string key = text.substr(0, eol);
    if (!key.empty() && key.back() == '\r') key.pop_back();
    if (key.find('\0') != std::string::npos)
        throw host_error(exit_host,
                         "the first line of " + label + " holds a NUL byte: not an API key");
    if (is_blank(key))
        throw usage_error("the first line of " + label +
                          (key.empty() ? " is empty" : " holds only blanks") + ": no API key; " +
                          key_hint);
    return key;
}

std::string key_from_file(const std::string& path, long timeout_ms) {
    // Typed at a terminal, the key is asked for, and never shown on the screen.
    return key_on_first_line(read_secret(path, "API key: ", key_limit, timeout_ms),
                             file_label(path));
}

// Where the key comes from: --key-file, else HVDL_API_KEY, else the key `hvdl login` stored.
enum class key_origin { demo, key_file, environment, stored };

key_origin key_origin_of(const cli_options& o) {
    if (o.demo) return key_origin::demo;
    if (!o.key_file.empty()) return key_origin::key_file;
    const char* env = std::getenv("HVDL_API_KEY");
    return env != nullptr && !is_blank(env) ? key_origin::environment : key_origin::stored;
}

std::string stored_key() {
    std::string text;
    if (read_stored_key(&text, key_limit)) return key_on_first_line(text, stored_key_path());
    const char* env = std::getenv("HVDL_API_KEY");
    throw usage_error(std::string("no API key given") +
                      (env != nullptr && *env != '\0' ? " (HVDL_API_KEY holds only blanks)" : "") +
                      "; " + key_hint);
}

}  // namespace

// The key is never taken from the command line.
std::string api_key(const cli_options& o) {
    switch (key_origin_of(o)) {
        case key_origin::demo: return demo_api_key;
        case key_origin::key_file: return key_from_file(o.key_file, o.transport.timeout_ms);
        case key_origin::environment: return std::getenv("HVDL_API_KEY");
        case key_origin::stored: return stored_key();
    }
    __builtin_unreachable();
}

// Where api_key() found the key, for validate and for the message when the service refuses it.
std::string key_source(const cli_options& o) {
    switch (key_origin_of(o)) {
        case key_origin::demo: return "the sample account of --demo";
        case key_origin::key_file:
            return o.key_file == "-" ? "standard input (--key-file -)"
                                     : "the first line of --key-file " + o.key_file;
        case key_origin::environment: return "the environment variable HVDL_API_KEY";
        case key_origin::stored: return stored_key_path() + " (stored by hvdl login)";
    }
    __builtin_unreachable();
}

// A key in HVDL_API_KEY comes before the stored one, so a login or a logout alone changes
// nothing while it is set.
void note_environment_key() {
    const char* env = std::getenv("HVDL_API_KEY");
    if (env != nullptr && !is_blank(env))
        print_error("HVDL_API_KEY is set, and hvdl uses the key in it before the stored one");
}
