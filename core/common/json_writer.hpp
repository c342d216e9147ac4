#pragma once
// Writes JSON text straight into a string, without building a document first, in exactly
// the layout nlohmann's `dump(indent, ' ', false, error_handler_t::replace)` gives the same
// document: one member or element per line indented by `indent` spaces, ": " after a key,
// empty objects and arrays as "{}" and "[]", numbers as nlohmann prints them (doubles in
// their shortest round-trip form with ".0" on whole values), strings with '"', '\\' and
// control characters escaped, other text as it is, and each invalid UTF-8 sequence replaced
// by one U+FFFD. nlohmann sorts the members of an object by key; here the caller writes
// them in that order (ascending byte order), which debug builds check.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::json {

class Writer {
public:
    explicit Writer(std::string& out, int indent = 2) : out_(out), indent_(indent) {}

    void beginObject() { open('{', true); }
    void endObject() { close('}'); }
    void beginArray() { open('[', false); }
    void endArray() { close(']'); }

    // The next member's key, in ascending byte order within its object.
    void key(std::string_view name);

    void string(std::string_view text);
    void boolean(bool value);
    void integer(std::int64_t value);
    // NaN and infinities are written as null, as nlohmann does, and clear allFinite().
    void number(double value);

    // Members of one call each.
    template <typename T>
    void member(std::string_view name, const T& value) {
        key(name);
        write(value);
    }

    // False once a NaN or an infinity was written.
    bool allFinite() const { return allFinite_; }

private:
    struct Level {
        bool object = false;
        bool empty = true;
#ifndef NDEBUG
        std::string lastKey; // for the order check
#endif
    };

    void write(std::string_view text) { string(text); }
    void write(const std::string& text) { string(text); }
    void write(const char* text) { string(text); }
    void write(bool value) { boolean(value); }
    void write(double value) { number(value); }
    void write(std::int64_t value) { integer(value); }
    void write(int value) { integer(value); }

    void open(char bracket, bool object);
    void close(char bracket);
    // Before a value: the separator and indentation an array element needs (a member's
    // were written with its key).
    void beforeValue();
    void newline(std::size_t depth);

    std::string& out_;
    int indent_;
    std::vector<Level> levels_;
    bool allFinite_ = true;
};

// `text` as the contents of a JSON string (no quotes around it), escaped as above.
void appendEscaped(std::string& out, std::string_view text);

} // namespace vistrel::json
