/*
 * Splits a URL at its raw delimiters first and percent-decodes the pieces afterwards, so an
 * escaped "/", "&" or "=" ends up as plain text inside a component or item. Url::parse works from
 * the front, with `rest` holding what is still unread: the fragment is cut off, then scheme,
 * authority, path and query are taken in turn. percentDecoded serves the path, its components and
 * the query items, and one refusal from it refuses the whole URL. Scheme and host are not decoded.
 */
#include "core/command/url.hpp"

#include "core/common/text.hpp"

namespace vistrel {
namespace {

// The digit's value, 0 to 15, in either case; -1 tells percentDecoded that the escape is
// malformed.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSchemeChar(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

} // namespace

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie within the text: for "%4", i + 2 equals the size 2, so it is
        // refused before text[i + 2] is read.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hexValue(text[i + 1]);
        int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked on the joined result because one character may need several escapes: neither half of
    // "%C3%A9" is valid UTF-8 alone.
    if (!text::isValidUtf8(out)) return std::nullopt;
    return out;
}

std::optional<Url> Url::parse(std::string_view text) {
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and
        // non-ASCII text would be refused as control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return std::nullopt;
    }
    if (!text::isValidUtf8(text)) return std::nullopt;

    Url url;
    std::string_view rest = text;

    // Fragment: never used, but it must not leak into the query.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);

    // Scheme: letters first, then letters, digits, "+", "-", "." up to ":" before any "/", "?".
    if (auto colon = rest.find(':'); colon != std::string_view::npos && colon > 0) {
        std::string_view candidate = rest.substr(0, colon);
        bool ok = true;
        // In "/a:b" the "/" fails this test, so the colon stays part of the path.
        for (std::size_t i = 0; i < candidate.size(); ++i) ok = ok && isSchemeChar(candidate[i], i == 0);
        if (ok) {
            url.scheme = std::string(candidate);
            rest.remove_prefix(colon + 1);
        }
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t end = rest.find_first_of("/?");
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        // A bracketed host keeps its brackets, and the colons inside it are not taken for the
        // start of a port.
        if (host.starts_with('[')) {
            auto close = host.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = host.substr(0, close + 1);
        } else if (auto portColon = host.rfind(':'); portColon != std::string_view::npos) {
            std::string_view port = host.substr(portColon + 1);
            // An empty port passes: "localhost:" gives the host "localhost".
            for (char c : port)
                if (c < '0' || c > '9') return std::nullopt;
            host = host.substr(0, portColon);
        }
        if (!host.empty()) url.host = std::string(host);
    }

    std::string_view rawPath = rest;
    std::string_view rawQuery;
    // Only the first "?" splits; later ones belong to the query. "/a?" sets hasQuery but yields no
    // items.
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        rawPath = rest.substr(0, question);
        rawQuery = rest.substr(question + 1);
        url.hasQuery = true;
    }

    auto decodedPath = percentDecoded(rawPath);
    if (!decodedPath) return std::nullopt;
    url.path = std::move(*decodedPath);

    // Components are cut from the raw path, not the decoded one: "/a%2Fb/c" gives "a/b" and "c",
    // while `path` reads "/a/b/c".
    std::size_t start = 0;
    while (start <= rawPath.size()) {
        std::size_t slash = rawPath.find('/', start);
        std::string_view piece = rawPath.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!piece.empty()) {
            auto decoded = percentDecoded(piece);
            if (!decoded) return std::nullopt;
            url.pathComponents.push_back(std::move(*decoded));
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }

    if (!rawQuery.empty()) {
        std::size_t itemStart = 0;
        // With `<=` a trailing "&" still yields an item: "a=1&" gives `a` with value "1", then one
        // with an empty name and no value.
        while (itemStart <= rawQuery.size()) {
            std::size_t amp = rawQuery.find('&', itemStart);
            std::string_view item =
                rawQuery.substr(itemStart, amp == std::string_view::npos ? std::string_view::npos : amp - itemStart);
            QueryItem q;
            // The first "=" separates, so "k=a=b" has the value "a=b".
            if (auto eq = item.find('='); eq != std::string_view::npos) {
                auto name = percentDecoded(item.substr(0, eq));
                auto value = percentDecoded(item.substr(eq + 1));
                if (!name || !value) return std::nullopt;
                q.name = std::move(*name);
                q.value = std::move(*value);
            } else {
                auto name = percentDecoded(item);
                if (!name) return std::nullopt;
                q.name = std::move(*name);
            }
            url.queryItems.push_back(std::move(q));
            if (amp == std::string_view::npos) break;
            itemStart = amp + 1;
        }
    }
    return url;
}

} // namespace vistrel
