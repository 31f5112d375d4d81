// docs.h: the man page and the bash, zsh and fish completion scripts, written from the option
// and command tables at build time (hvdl --generate-doc=KIND), so that they always match the
// parser.
#ifndef HVDL_DOCS_H
#define HVDL_DOCS_H

#include <iosfwd>

void write_man_page(std::ostream& os);
void write_bash_completion(std::ostream& os);
void write_zsh_completion(std::ostream& os);
void write_fish_completion(std::ostream& os);

#endif  // HVDL_DOCS_H
