// failure_reason.h: the stable words a script reads in the "reason" member of --json's error
// object, for the refusals it may want to tell apart without reading messages.
//
// One table holds each reason with its word and meaning: a failure carries the enumerator (see
// host_error), the JSON error writer asks reason_word(), and the man page lists the table.
#ifndef HVDL_FAILURE_REASON_H
#define HVDL_FAILURE_REASON_H

#include <cstddef>

enum class failure_reason {
    none,
    changed_on_server,
    resume_refused,
    unrequested_range,
    size_differs,
    too_long,
    header_too_long,
    no_space,
    not_regular_file,
    hard_linked,
    not_owned,
    locked,
    not_a_folder,
    stdout_is_terminal,
    key_file_folder,
    key_file_device,
    key_file_timeout,
};

struct failure_reason_doc {
    failure_reason reason;
    const char* word;     // "changed-on-server": lower case, words joined by hyphens
    const char* meaning;  // for the man page
};

// The word of `r` ("" for none).
const char* reason_word(failure_reason r);

// Every reason but none, in the man page's order.
const failure_reason_doc* failure_reason_docs(std::size_t* count);

#endif  // HVDL_FAILURE_REASON_H
