// output.h: standard output and standard error as hvdl uses them.
#ifndef HVDL_OUTPUT_H
#define HVDL_OUTPUT_H

#include <sstream>
#include <streambuf>

// Gives every one of the descriptors 0, 1 and 2 that the caller left closed to /dev/null, opened
// so that nothing can be written or read through it. Otherwise the next file hvdl opens (the
// listing, the plug-in) would take the number, and standard output would land in that file.
void occupy_closed_standard_fds();

// Everything the command prints on std::cout, held until the command ends and then written in
// one go, so that a failed write (a full disk, a closed descriptor, a reader that went away) is
// seen and reported instead of ending in success.
class stdout_buffer {
public:
    stdout_buffer();
    ~stdout_buffer();
    stdout_buffer(const stdout_buffer&) = delete;
    stdout_buffer& operator=(const stdout_buffer&) = delete;

    // Forgets what was printed so far (a failure replaces it with its own report).
    void discard();
    // Writes what was printed to descriptor 1 and returns `status`; when the write fails, says
    // so in one line on standard error and returns a failure status instead. A reader that went
    // away while SIGPIPE keeps its default action ends the process quietly, as usual.
    int finish(int status);

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

#endif  // HVDL_OUTPUT_H
