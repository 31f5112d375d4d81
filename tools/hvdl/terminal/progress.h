// progress.h: the one-line progress indicator hvdl draws on standard error while a transfer
// runs, for a person watching it.
#ifndef HVDL_PROGRESS_H
#define HVDL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// It stays silent for quick exchanges and appears only once a transfer has run for a second,
// so ordinary listings never flicker. The line is kept shorter than the terminal, since a line
// that wrapped could not be erased from its last row, and it is erased when the object goes.
// On a terminal without escape sequences (TERM dumb or unset) it is redrawn and erased with
// spaces alone.
class progress_line {
public:
    // Draws nothing at all unless `enabled` (standard error is a terminal).
    explicit progress_line(bool enabled);
    ~progress_line();
    progress_line(const progress_line&) = delete;
    progress_line& operator=(const progress_line&) = delete;

    // "42% 0:07 receiving 12.3 MiB of 1.0 GiB, 4.5 MiB/s, 3:40 left", down to "42% 3:40 left"
    // on a narrow terminal. `done` < 0 shows only `what`; `total` <= 0 is unknown, and leaves
    // out the percentage, the total and the time left. `from` of the `done` bytes were there
    // before this transfer began (a part being resumed): they count towards the total but not
    // towards the rate.
    void show(const char* what, int64_t done, int64_t total, int64_t from = 0);

    // Takes the line off the screen (it comes back with the next show).
    void erase();

private:
    void draw(const std::string& text);

    bool enabled_;
    bool plain_;                // no escape sequences: the terminal may not know them
    size_t shown_columns_ = 0;  // what the line took on screen, 0 when nothing shows
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

#endif  // HVDL_PROGRESS_H
