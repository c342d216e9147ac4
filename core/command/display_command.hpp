#pragma once
// The one small command language every automation entry speaks: the command socket and
// the command-line client send words, HTTP requests and links send a URL. Parsing only
// checks names and the request's shape; whether a value suits its setting is the
// router's business, through the value readers below. Pure.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/url.hpp"

namespace vistrel {

struct DisplayCommand {
    enum class Verb { get, set, toggle, perform };

    struct Target {
        enum class Kind { name, key, group, main, pointer, builtIn, all };
        Kind kind = Kind::pointer;
        std::string text; // for name, key and group; empty otherwise

        static Target name(std::string t) { return {Kind::name, std::move(t)}; }
        static Target key(std::string t) { return {Kind::key, std::move(t)}; }
        static Target group(std::string t) { return {Kind::group, std::move(t)}; }
        static Target main() { return {Kind::main, {}}; }
        static Target pointer() { return {Kind::pointer, {}}; }
        static Target builtIn() { return {Kind::builtIn, {}}; }
        static Target all() { return {Kind::all, {}}; }

        bool operator==(const Target&) const = default;
    };

    struct Value {
        std::string name;
        std::string value;
        bool operator==(const Value&) const = default;
    };

    // Thrown by the parsers; never a partial command.
    struct ParseError : std::exception {
        enum class Kind { unknownVerb, unknownSetting, wrongForm, noVerb, nothingToDo };
        Kind kind = Kind::noVerb;
        std::string text; // the offending word for the first three kinds

        ParseError() = default;
        ParseError(Kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
        const char* what() const noexcept override { return "display command does not parse"; }
        bool operator==(const ParseError& other) const { return kind == other.kind && text == other.text; }
    };

    Verb verb = Verb::get;
    Target target = Target::pointer();
    std::vector<Value> values;
    std::vector<std::string> names;

    // Member-wise; checks nothing.
    DisplayCommand() = default;
    DisplayCommand(Verb v, Target t, std::vector<Value> vals = {}, std::vector<std::string> ns = {})
        : verb(v), target(std::move(t)), values(std::move(vals)), names(std::move(ns)) {}

    // Words, the first being the verb. Throws ParseError.
    static DisplayCommand fromArguments(const std::vector<std::string>& words);
    // A link "vistrel://display/<verb>?..." or a request target "/display/<verb>?..." behind
    // any host. Throws ParseError.
    static DisplayCommand fromUrl(const Url& url);
    // Reads the text as a URL first; unreadable text throws ParseError noVerb.
    static DisplayCommand fromUrl(std::string_view url);

    // The name tables, lower case, in the order of their source lists.
    static const std::vector<std::string>& settings();
    static const std::vector<std::string>& toggles();
    static const std::vector<std::string>& actions();

    // Value readers; each gives nothing for a text it does not read.
    struct Size {
        std::int64_t width = 0;
        std::int64_t height = 0;
        bool operator==(const Size&) const = default;
    };
    struct VCPWrite {
        std::uint8_t code = 0;
        std::uint16_t value = 0;
        bool operator==(const VCPWrite&) const = default;
    };
    static std::optional<double> fraction(std::string_view text);
    static std::optional<bool> flag(std::string_view text);
    static std::optional<Size> size(std::string_view text);
    static std::optional<VCPWrite> vcp(std::string_view text);

    bool operator==(const DisplayCommand& other) const;
};

std::string_view verbName(DisplayCommand::Verb verb);
std::optional<DisplayCommand::Verb> verbFromName(std::string_view name);

// The English text of a parse error, as every automation entry answers it.
std::string describe(const DisplayCommand::ParseError& error);

// The result of one automation command: "ok", the JSON display report or the first error.
struct AutomationReply {
    bool ok = false;
    std::string text;
    bool operator==(const AutomationReply&) const = default;
};

} // namespace vistrel
