// libFuzzer harness for the command words: the command socket's request (a JSON array of
// strings) and the words themselves. Parse errors are expected; anything else escaping,
// a crash or an overread is a finding. Every parse error must describe itself.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/command/display_command.hpp"
#include "core/common/json.hpp"
#include "fuzz/fuzz_check.hpp"

using vistrel::DisplayCommand;

namespace {

void parseWords(const std::vector<std::string>& words) {
    try {
        const DisplayCommand command = DisplayCommand::fromArguments(words);
        (void)command;
    } catch (const DisplayCommand::ParseError& error) {
        check(!vistrel::describe(error).empty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As the socket reads it: a JSON array of strings.
    if (auto parsed = vistrel::json::parse(text); parsed && parsed->is_array()) {
        std::vector<std::string> words;
        bool strings = true;
        for (const auto& item : *parsed) {
            if (!item.is_string()) {
                strings = false;
                break;
            }
            words.push_back(item.get<std::string>());
        }
        if (strings) parseWords(words);
    }

    // As the command line gives them: words split at zero bytes.
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find('\0', start);
        words.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    parseWords(words);
    return 0;
}
