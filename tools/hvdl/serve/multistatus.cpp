#include "serve/multistatus.h"

#include <pugixml.hpp>

#include "serve/names.h"

namespace {

// The length of the well-formed UTF-8 sequence at s[i], and its code point; 0 when ill formed.
size_t utf8_sequence(const std::string& s, size_t i, unsigned* cp) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    unsigned v = len == 1 ? c : c & (0x7f >> len);
    for (size_t k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xc0) != 0x80) return 0;
        v = (v << 6) | (t & 0x3f);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
    *cp = v;
    return len;
}

bool xml_char(unsigned cp) {
    return cp == 0x9 || cp == 0xa || cp == 0xd || (cp >= 0x20 && cp != 0xfffe && cp != 0xffff);
}

// A character that may start a name in XML, and one that may follow; ":" is not among them, as
// it only parts a prefix from its local name.
bool name_start(unsigned c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           (c >= 0xc0 && c <= 0xd6) || (c >= 0xd8 && c <= 0xf6) || (c >= 0xf8 && c <= 0x2ff) ||
           (c >= 0x370 && c <= 0x37d) || (c >= 0x37f && c <= 0x1fff) || c == 0x200c ||
           c == 0x200d || (c >= 0x2070 && c <= 0x218f) || (c >= 0x2c00 && c <= 0x2fef) ||
           (c >= 0x3001 && c <= 0xd7ff) || (c >= 0xf900 && c <= 0xfdcf) ||
           (c >= 0xfdf0 && c <= 0xfffd) || (c >= 0x10000 && c <= 0xeffff);
}

bool name_char(unsigned c) {
    return name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xb7 ||
           (c >= 0x300 && c <= 0x36f) || c == 0x203f || c == 0x2040;
}

// `s` is a name without a colon, as a prefix or a local name must be.
bool local_name(const std::string& s) {
    if (s.empty()) return false;
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t len = utf8_sequence(s, i, &cp);
        if (len == 0 || !(i == 0 ? name_start(cp) : name_char(cp))) return false;
        i += len;
    }
    return true;
}

// `s` is UTF-8 of characters an XML document may hold, as a body must be to be read at all.
bool xml_text(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        unsigned cp = 0;
        size_t len = utf8_sequence(s, i, &cp);
        if (len == 0 || !xml_char(cp)) return false;
        i += len;
    }
    return true;
}

}  // namespace

std::string xml_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        unsigned cp = 0;
        size_t len = utf8_sequence(text, i, &cp);
        if (len == 0 || !xml_char(cp)) {
            out += "\xEF\xBF\xBD";  // U+FFFD
            i += len == 0 ? 1 : len;
            continue;
        }
        switch (text[i]) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

namespace {

const char* const dav_ns = "DAV:";

// The namespace URI prefix `prefix` stands for at `node` ("" for none).
std::string namespace_of(pugi::xml_node node, const std::string& prefix) {
    std::string attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix;
    for (pugi::xml_node n = node; n; n = n.parent()) {
        pugi::xml_attribute a = n.attribute(attr.c_str());
        if (a) return a.value();
    }
    return "";
}

// An element's name as "NAMESPACE LOCAL"; "" when it is not a name with namespaces (one
// colon at most, with a name on each side). The XML parser takes any bytes in a name, and a
// property's name is written back into the answer.
std::string expanded_name(pugi::xml_node node) {
    std::string qname = node.name();
    size_t colon = qname.find(':');
    std::string prefix = colon == std::string::npos ? "" : qname.substr(0, colon);
    std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
    if ((colon != std::string::npos && !local_name(prefix)) || !local_name(local)) return "";
    return namespace_of(node, prefix) + ' ' + local;
}

bool is_dav(pugi::xml_node node, const char* local) {
    return expanded_name(node) == std::string(dav_ns) + ' ' + local;
}

}  // namespace

bool read_propfind(const std::string& body, propfind_request* out) {
    *out = propfind_request{};
    if (body.find_first_not_of(" \t\r\n") == std::string::npos) return true;
    if (!xml_text(body)) return false;
    pugi::xml_document doc;
    if (!doc.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_utf8))
        return false;
    pugi::xml_node root = doc.document_element();
    if (!is_dav(root, "propfind")) return false;
    for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        if (is_dav(c, "allprop")) return true;
        if (is_dav(c, "propname")) {
            out->what = propfind_request::prop_names;
            return true;
        }
        if (is_dav(c, "prop")) {
            out->what = propfind_request::named_props;
            for (pugi::xml_node p = c.first_child(); p; p = p.next_sibling()) {
                if (p.type() != pugi::node_element) continue;
                std::string name = expanded_name(p);
                if (name.empty()) return false;
                out->names.push_back(name);
            }
            return true;
        }
    }
    return false;
}

std::string http_date(std::time_t t) {
    struct tm tm {};
    gmtime_r(&t, &tm);
    char out[40];
    std::strftime(out, sizeof out, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return out;
}

namespace {

// One property of `item`, as its element with its value; "" when the item has none.
std::string property(const share_item& item, const std::string& local, bool value) {
    auto element = [&](const std::string& v) {
        return value && !v.empty() ? "<D:" + local + ">" + v + "</D:" + local + ">"
                                   : "<D:" + local + "/>";
    };
    if (local == "displayname") return element(xml_escape(item.segment));
    if (local == "resourcetype") return element(item.folder ? "<D:collection/>" : "");
    if (local == "getetag") return element(xml_escape(item.etag));
    if (local == "getlastmodified") return element(http_date(item.first_seen));
    if (item.folder) return "";
    if (local == "getcontentlength" && item.size >= 0) return element(std::to_string(item.size));
    if (local == "getcontenttype") return element(content_type_for(item.segment));
    return "";
}

const char* const live_properties[] = {"displayname",    "resourcetype", "getcontentlength",
                                       "getcontenttype", "getetag",      "getlastmodified"};

std::string propstat(const std::string& props, const char* status) {
    return "<D:propstat><D:prop>" + props + "</D:prop><D:status>HTTP/1.1 " + status +
           "</D:status></D:propstat>";
}

// An element for a property the share does not have, in its own namespace. The local name is
// one the XML parser read as a name, so it needs no escape.
std::string missing_element(const std::string& expanded) {
    size_t space = expanded.rfind(' ');
    std::string ns = expanded.substr(0, space), local = expanded.substr(space + 1);
    if (ns.empty()) return "<" + local + " xmlns=\"\"/>";
    return "<R:" + local + " xmlns:R=\"" + xml_escape(ns) + "\"/>";
}

std::string response_props(const share_item& item, const propfind_request& req) {
    std::string found, missing;
    if (req.what != propfind_request::named_props) {
        for (const char* p : live_properties)
            found += property(item, p, req.what == propfind_request::all_props);
        return propstat(found, "200 OK");
    }
    for (const std::string& name : req.names) {
        // A namespace may hold spaces; the local name never does.
        size_t space = name.rfind(' ');
        bool dav = name.compare(0, space, dav_ns) == 0;
        std::string p = dav ? property(item, name.substr(space + 1), true) : "";
        if (p.empty())
            missing += missing_element(name);
        else
            found += p;
    }
    std::string out;
    if (!found.empty()) out += propstat(found, "200 OK");
    if (!missing.empty()) out += propstat(missing, "404 Not Found");
    return out;
}

}  // namespace

std::string multistatus(const std::vector<dav_resource>& resources, const propfind_request& req) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">";
    // A folder of ten thousand links answers in one text of several megabytes: grown once.
    out.reserve(out.size() + resources.size() * 512);
    for (const dav_resource& r : resources) {
        out += "<D:response><D:href>";
        out += xml_escape(r.href);
        out += "</D:href>";
        out += response_props(*r.item, req);
        out += "</D:response>";
    }
    out += "</D:multistatus>\n";
    return out;
}
