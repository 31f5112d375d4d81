// terminal_text.h: text from the network made safe to show on a terminal, and measured the way
// a terminal lays it out.
//
// Names, messages and links come from the service or from whoever made a torrent. Written as
// they came, an escape sequence in a name could recolour, retitle or rewrite the user's screen,
// set the clipboard, or hide text behind a bidi override. Everything the reference host shows a
// person goes through terminal_safe() first; the measuring routines expect its output.
#ifndef HVDL_TERMINAL_TEXT_H
#define HVDL_TERMINAL_TEXT_H

#include <cstddef>
#include <string>
#include <vector>

// `s` with every C0 control and DEL written as \xNN, every C1 control, bidi control, line or
// paragraph separator and invisible format character (U+200B, U+00AD, U+2060...) written as
// \uNNNN, and each ill-formed UTF-8 sequence shown as U+FFFD. All other text, backslashes
// included, is kept as it is, except that each character keeps at most 64 bytes of the
// zero-width characters that join it: a flood of combining marks cannot fill a cell.
std::string terminal_safe(const std::string& s);

// The JSON text `json` with the characters a terminal acts on or cannot show (C1 controls, bidi
// controls, the line and paragraph separators, the invisible format characters) written as \u
// escapes, and each ill-formed UTF-8 sequence as
// \ufffd. JSON allows those characters raw inside strings; the escaped text means the same.
std::string json_terminal_safe(const std::string& json);

// Columns that `s` (UTF-8, as terminal_safe() leaves it) takes on a terminal: wide East Asian
// characters count two, combining marks none, and emoji joined by U+200D and the two halves of a
// flag are one emoji of two columns, as tmux and current terminals draw them. Independent of
// the user's locale settings.
size_t display_width(const std::string& s);

// `s` cut to at most `columns` display columns, with an ellipsis as the last column when
// anything was cut. A character is never split; combining marks stay with their base, and a
// flag or a joined emoji stays whole.
std::string cut_to_width(const std::string& s, size_t columns);

// Columns of the terminal on `fd`: its window size, else $COLUMNS, else 80.
size_t terminal_columns(int fd);

// Display columns a line of standard output may take: the terminal's width, or 0 (no limit)
// when the output goes to a pipe or a file, which is never cut.
size_t output_columns();

// `name` made into a file name that is safe to create in a folder: each "/", NUL, other
// control and DEL becomes "_", bidi controls, zero-width characters and the line and paragraph
// separators are dropped, ill-formed UTF-8 becomes U+FFFD, leading "-" and "." are dropped (so
// never "." or "..", a hidden file or an option), and the result is cut to at most `max_bytes`
// bytes without splitting a character. `fallback` (an item's id) made safe the same way stands
// in when nothing is left, and "download" when that is empty too.
std::string safe_file_name(const std::string& name, const std::string& fallback,
                           size_t max_bytes = 255);

// `name`, a file's name inside a torrent that may hold folders ("Extras/Making.Of.mkv"), as the
// folders and the file name to create below the torrent's own folder: each segment between
// slashes made safe as safe_file_name() makes a name, and the segments that are empty, "." or
// ".." (or of which nothing is left) dropped, so that no name leads out of that folder. The
// last segment is the file's name; when none is left, safe_file_name("", fallback) is.
std::vector<std::string> safe_path_segments(const std::string& name, const std::string& fallback,
                                            size_t max_bytes = 255);

#endif  // HVDL_TERMINAL_TEXT_H
