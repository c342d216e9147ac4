/*
 * Turns the text of one whole HTTP request into the whole text of its response. The request line
 * is checked first, then the token, and only after both does the URL become a command for the
 * runner, so a request refused early runs nothing. Each outcome, from 404 to 200, goes through the
 * same response builder, and no state is kept between requests.
 */
#include "services/automation/http_request.hpp"

#include "core/command/constant_time.hpp"
#include "core/common/text.hpp"
#include "core/command/url.hpp"

namespace vistrel {
namespace {

std::string responseText(std::string_view status, std::string_view type, std::string_view body) {
    std::string out;
    out.reserve(body.size() + 128);
    out += "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: ";
    out += type;
    out += "; charset=utf-8\r\nContent-Length: ";
    // The length counts bytes, not characters, and includes the newline the caller added: a reply
    // of "ok" is sent as 3 bytes.
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

std::string notFound() { return responseText("404 Not Found", "text/plain", "not found\n"); }

// Cuts at "\r\n" pairs only. Even empty text gives one line, which is why the caller may use
// lines.front() unchecked. The pieces are views into the request.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string_view> splitSpaces(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= line.size()) {
        std::size_t end = line.find(' ', start);
        std::string_view piece = line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Runs of spaces count as one separator, because empty pieces are dropped.
        if (!piece.empty()) pieces.push_back(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return pieces;
}

} // namespace

std::string httpResponse(std::string_view status, std::string_view type, std::string_view body) {
    return responseText(status, type, body);
}

std::string respondToHttpRequest(std::string_view request, std::string_view token, CommandRunner& runner) {
    const auto lines = splitLines(request);
    const auto pieces = splitSpaces(lines.front());
    if (pieces.size() < 2) return notFound();
    if (pieces[0] != "GET" && pieces[0] != "POST") return notFound();
    auto url = Url::parse("http://localhost" + std::string(pieces[1]));
    if (!url || !url->path.starts_with("/display/")) return notFound();

    std::string given;
    // The first "token" item decides; later ones are not looked at.
    for (const auto& item : url->queryItems) {
        if (item.name == "token") {
            given = item.value.value_or("");
            break;
        }
    }
    static constexpr std::string_view prefix = "authorization: bearer ";
    // Starts after the request line. A bearer line replaces a token from the query, and the last
    // bearer line wins.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Only the prefix's letter case is ignored; the token stays exactly as sent.
        if (lines[i].size() >= prefix.size() && text::lowercased(lines[i].substr(0, prefix.size())) == prefix)
            given = std::string(lines[i].substr(prefix.size()));
    }
    // The empty check comes first, or a request without a token would match an empty expected one.
    if (token.empty() || !ConstantTime::equal(given, token))
        return responseText("401 Unauthorized", "text/plain", "a valid token is required\n");

    AutomationReply reply;
    try {
        reply = runner.run(DisplayCommand::fromUrl(*url));
    } catch (const DisplayCommand::ParseError& error) {
        reply = {false, describe(error)};
    }
    const std::string type = reply.text.starts_with("{") ? "application/json" : "text/plain";
    return responseText(reply.ok ? "200 OK" : "400 Bad Request", type, reply.text + "\n");
}

} // namespace vistrel
