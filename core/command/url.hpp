#pragma once
// A strict, small URL reader for the two URL forms automation takes: links
// "vistrel://display/<verb>?<query>" and HTTP request targets put behind
// "http://localhost". Percent escapes are decoded per path component and per query
// item; a "%" that does not start an escape, a control character, a blank, or an escape
// that decodes to invalid UTF-8 makes the whole URL unreadable.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel {

struct Url {
    struct QueryItem {
        std::string name;
        std::optional<std::string> value; // none for an item written without "="
        bool operator==(const QueryItem&) const = default;
    };

    std::optional<std::string> scheme;       // as written
    std::optional<std::string> host;         // as written, without user and port
    std::string path;                        // percent-decoded
    std::vector<std::string> pathComponents; // percent-decoded, empty components dropped
    std::vector<QueryItem> queryItems;       // percent-decoded, in order; "+" stays "+"
    bool hasQuery = false;

    static std::optional<Url> parse(std::string_view text);
};

// Percent-decodes `text`; nothing when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text);

} // namespace vistrel
