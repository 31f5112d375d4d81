// names.h: the share's paths, made of the account's names and read back from a client.
//
// A name the service lists is anybody's text: it may hold "/", control characters, or be "..".
// Each becomes one safe path segment, unique within its folder, and is percent-encoded where a
// client reads it as a URL. A path a client asks for is decoded segment by segment and matched
// against those names alone, never against a file system.
#ifndef HVDL_SERVE_NAMES_H
#define HVDL_SERVE_NAMES_H

#include <cstddef>
#include <string>
#include <vector>

// The longest request path the share reads; anything longer names nothing in it.
constexpr std::size_t longest_share_path = 4096;

// `name` made into one path segment: no "/", no control character, never "", "." or "..",
// at most 255 bytes; `id` (made safe the same way) stands in when nothing of the name is left.
std::string segment_name(const std::string& name, const std::string& id);

// One child of a folder to be named: its segment so far and the identifier that tells it apart.
struct name_claim {
    std::string segment;
    std::string id;
};

// Makes the segments of one folder's children unique, in place. A segment that more than one
// child claims is given to none of them as it is: each takes "name (ID).ext" instead, so that
// which child comes first in a listing never decides who keeps the plain name. A clash that
// survives that (two children with one identifier) gets " 2", " 3"... after the identifier.
// A segment stays at most 255 bytes: the name is shortened to make room for its suffix, and an
// identifier shows at most its first 64 bytes there.
void make_unique(std::vector<name_claim>& children);

// `segment` percent-encoded for an href: every byte but the unreserved ones of RFC 3986
// (letters, digits, "-", ".", "_", "~") as %XX.
std::string percent_encode(const std::string& segment);

// The href of the item at `segments` (decoded): each segment percent-encoded after a "/", and a
// folder's ending with "/" ("/" for the root).
std::string share_href(const std::vector<std::string>& segments, bool folder);

// The segments of `raw_path`, a request's path as it came (still percent-encoded), decoded; false
// when it cannot name anything in the share: it does not start with "/", is longer than
// longest_share_path, holds a malformed escape, or a segment that decodes to "." or "..", or
// holds "/" (%2F) or NUL. Empty segments ("//") are skipped; `*folder_form` says whether the
// path ends with "/", as only a folder's may.
bool split_share_path(const std::string& raw_path, std::vector<std::string>* segments,
                      bool* folder_form);

// The media type a client may expect from a file called `name`, read from its extension;
// application/octet-stream when it says nothing known.
const char* content_type_for(const std::string& name);

#endif  // HVDL_SERVE_NAMES_H
