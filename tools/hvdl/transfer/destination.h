// destination.h: where a fetched file goes: the folder, the finished file's name, and the
// names of its part and of the part's resume record beside it.
#ifndef HVDL_DESTINATION_H
#define HVDL_DESTINATION_H

#include <string>

#include "transfer/download_request.h"

// Where the file goes: the finished file, the part being fetched, and the part's resume record
// beside it. The working names are the final name plus a suffix, the name cut first where it
// would not leave room for the suffix. Standard output (-o -) has none of them.
struct destination {
    std::string dir, name;
    bool to_stdout = false;

    std::string in_dir(const std::string& file) const;
    std::string working(const char* suffix) const;
    std::string final_path() const { return in_dir(name); }
    std::string part_path() const { return working(".part"); }
    std::string record_path() const { return working(".part.resume"); }
    // How messages call where the bytes go.
    std::string part_label() const { return to_stdout ? "standard output" : part_path(); }
    // A fresh temporary name for the record: the dot hides it, the random digits keep two
    // writers apart.
    std::string record_temp_path() const;
};

// The names record_temp_path() gives, whatever the file.
bool is_record_temporary(const std::string& name);

// -o names a file, an existing folder or standard output; without it the file goes to the
// current folder. The name the service gives is used only once made safe, and never as a path.
destination destination_for(const download_request& r);

// Removes the record temporaries an earlier run left in the destination's folder.
void remove_stale_records(const destination& dest);

#endif  // HVDL_DESTINATION_H
