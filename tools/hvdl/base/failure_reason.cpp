#include "base/failure_reason.h"

namespace {

const failure_reason_doc reason_table[] = {
    {failure_reason::changed_on_server, "changed-on-server",
     "get: the file on the server is not the one the .part began with (another ETag or "
     "Last-Modified, another size), and --no-restart (or -o -) keeps hvdl from starting over"},
    {failure_reason::resume_refused, "resume-refused",
     "get: the server would not send the rest of the .part (the whole file again, another "
     "range), and --no-restart keeps hvdl from starting over"},
    {failure_reason::unrequested_range, "unrequested-range",
     "get: the server answered a request for the whole file with a part of it (HTTP 206)"},
    {failure_reason::size_differs, "size-differs",
     "get: the server offers the file at another size than the listing gives"},
    {failure_reason::too_long, "too-long",
     "get: the server sent more bytes than the file has (its Content-Length, else the "
     "listed size); the extra bytes were not written"},
    {failure_reason::header_too_long, "header-too-long",
     "get: the file server sent a header line longer than libcurl takes"},
    {failure_reason::no_space, "no-space",
     "get: the target's file system has less free space than what is left to fetch"},
    {failure_reason::not_regular_file, "not-regular-file",
     "get: the target, its .part or its resume record is a FIFO, socket, device, folder or "
     "symbolic link; nothing was changed"},
    {failure_reason::hard_linked, "hard-linked",
     "get: the .part or its resume record has another name (a hard link); nothing was changed"},
    {failure_reason::not_owned, "not-owned",
     "get: the .part or its resume record belongs to another user; nothing was changed"},
    {failure_reason::locked, "locked",
     "get: another hvdl get is fetching the same file"},
    {failure_reason::not_a_folder, "not-a-folder",
     "get: a file or a symbolic link stands where a torrent's folder, or a folder inside it, "
     "goes; nothing was changed"},
    {failure_reason::stdout_is_terminal, "stdout-is-terminal",
     "get -o -: standard output is a terminal, which a file's bytes would garble"},
    {failure_reason::key_file_folder, "key-file-folder", "--key-file names a folder"},
    {failure_reason::key_file_device, "key-file-device",
     "--key-file names a device that is no terminal, such as /dev/null or /dev/zero"},
    {failure_reason::key_file_timeout, "key-file-timeout",
     "--key-file names a pipe or a FIFO that gave no line within --timeout"},
};

constexpr std::size_t reason_count = sizeof reason_table / sizeof reason_table[0];

}  // namespace

const char* reason_word(failure_reason r) {
    for (const failure_reason_doc& d : reason_table)
        if (d.reason == r) return d.word;
    return "";
}

const failure_reason_doc* failure_reason_docs(std::size_t* count) {
    *count = reason_count;
    return reason_table;
}
