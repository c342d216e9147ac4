#pragma once
// Whether the database took the latest write of one owner (the display tables, the
// settings). A refused write (a full disk, a read-only folder) is logged and counted; the
// state stays failed until a later write of the same owner goes through, so that the
// window can say what would be lost at quit.

#include <cstdint>
#include <exception>
#include <string_view>

namespace vistrel {

class SaveState {
public:
    // A write that threw `error`; `what` names the record ("profile", "settings").
    // Each answers whether failed() changed.
    bool refused(std::string_view what, const std::exception& error);
    bool took();

    struct Outcome {
        bool took = true;     // the write went through
        bool changed = false; // failed() changed with it
    };
    // Runs `write`, which throws when the database refuses it.
    template <typename Write>
    Outcome attempt(std::string_view what, Write&& write) {
        try {
            write();
            return {true, took()};
        } catch (const std::exception& error) {
            return {false, refused(what, error)};
        }
    }

    bool failed() const { return failed_; }
    // Every refused write so far: a command during which this grows was not stored.
    std::uint64_t refusals() const { return refusals_; }

private:
    bool failed_ = false;
    std::uint64_t refusals_ = 0;
};

} // namespace vistrel
