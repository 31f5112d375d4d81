// share_xml.h: what the share's fuzz targets check of a multistatus answer. pugixml reads it
// back, but pugixml is lenient (it takes ill-formed UTF-8, any entity and names no XML parser
// with namespaces would), so what a strict client refuses is checked here on its own: the text
// is UTF-8 of XML characters only, every "&" starts one of the five references, and every
// element and attribute name is a prefixed or plain name whose prefix is declared.
#ifndef FUZZ_SHARE_XML_H
#define FUZZ_SHARE_XML_H

#include <pugixml.hpp>

#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_support.h"

// The code point of the well-formed UTF-8 sequence at s[*i], passed; -1 when it is ill formed.
inline long next_code_point(const std::string& s, size_t* i) {
    unsigned char c = static_cast<unsigned char>(s[*i]);
    size_t len = c < 0x80                 ? 1
                 : c >= 0xC2 && c <= 0xDF ? 2
                 : (c & 0xF0) == 0xE0     ? 3
                 : c >= 0xF0 && c <= 0xF4 ? 4
                                          : 0;
    if (len == 0 || *i + len > s.size()) return -1;
    long cp = len == 1 ? c : c & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[*i + k]);
        if ((t & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (t & 0x3F);
    }
    static const long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *i += len;
    return cp;
}

inline bool is_xml_char(long cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp != 0xFFFE && cp != 0xFFFF);
}

// A character that may start a name, and one that may follow; ":" is left to the caller.
inline bool is_name_start(long c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C ||
           c == 0x200D || (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
           (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

inline bool is_name_char(long c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// A name without a colon.
inline bool is_local_name(const std::string& s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        bool first = i == 0;
        long c = next_code_point(s, &i);
        if (c < 0 || !(first ? is_name_start(c) : is_name_char(c))) return false;
    }
    return true;
}

// The namespace declared for `prefix` at `node`, or null.
inline const char* declared(pugi::xml_node node, const std::string& prefix) {
    std::string attr = "xmlns:" + prefix;
    for (pugi::xml_node n = node; n; n = n.parent())
        if (pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
    return nullptr;
}

inline bool names_hold(pugi::xml_node node, std::string* why) {
    for (pugi::xml_node n = node; n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        std::string name = n.name();
        size_t colon = name.find(':');
        std::string prefix = colon == std::string::npos ? "" : name.substr(0, colon);
        std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
        if ((colon != std::string::npos && !is_local_name(prefix)) || !is_local_name(local)) {
            *why = "an element named " + name;
            return false;
        }
        if (!prefix.empty()) {
            const char* ns = declared(n, prefix);
            if (ns == nullptr || *ns == '\0') {
                *why = "an element of an undeclared prefix: " + name;
                return false;
            }
        }
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
            std::string an = a.name();
            size_t c = an.find(':');
            bool ok = c == std::string::npos
                          ? is_local_name(an)
                          : is_local_name(an.substr(0, c)) && is_local_name(an.substr(c + 1));
            if (!ok) {
                *why = "an attribute named " + an;
                return false;
            }
        }
        if (!names_hold(n.first_child(), why)) return false;
    }
    return true;
}

// True when `xml` is a well-formed document with namespaces; `why` says what broke it.
inline bool strict_xml(const std::string& xml, pugi::xml_document* doc, std::string* why) {
    for (size_t i = 0; i < xml.size();) {
        long cp = next_code_point(xml, &i);
        if (cp < 0 || !is_xml_char(cp)) {
            *why = "a byte or character XML cannot hold";
            return false;
        }
    }
    static const char* const references[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (size_t at = xml.find('&'); at != std::string::npos; at = xml.find('&', at + 1)) {
        bool known = false;
        for (const char* r : references) known = known || xml.compare(at, strlen(r), r) == 0;
        if (!known) {
            *why = "an entity reference of its own";
            return false;
        }
    }
    pugi::xml_parse_result r = doc->load_buffer(
        xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata, pugi::encoding_utf8);
    if (!r) {
        *why = r.description();
        return false;
    }
    return names_hold(doc->first_child(), why);
}

// Parses the share's answer `xml` into `doc`, stopping the run when it is not well formed.
inline void parse_answer(const std::string& xml, pugi::xml_document* doc) {
    std::string why;
    if (!strict_xml(xml, doc, &why)) {
        fprintf(stderr, "%s\n%s\n", why.c_str(), xml.c_str());
        FUZZ_CHECK(!"the answer is not well formed");
    }
}

#endif  // FUZZ_SHARE_XML_H
