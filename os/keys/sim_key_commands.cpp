/*
 * Lets control requests drive the simulated keyboard. Each command parses its JSON arguments with
 * the helpers below, calls the shared SimGlobalKeys and answers with a small JSON object or an
 * empty value. Bad arguments are reported by throwing ControlError, and parsing comes before the
 * press, so a rejected request presses nothing.
 */
#include "os/keys/sim_key_commands.hpp"

#include <map>

namespace vistrel::os::sim {

namespace {

using Json = nlohmann::json;

// Accepts a number, one of the listed names or a single printable character, tried in that order.
// The presence check must come first, because indexing a const JSON object with a missing key is
// undefined.
KeyCode keyArg(const Json& request) {
    if (!request.contains("key")) {
        throw ControlError("key: missing");
    }
    const Json& key = request["key"];
    // A number is used as the symbol itself, without a check that it names a known key. Negative
    // numbers are not unsigned and end in the error below.
    if (key.is_number_unsigned()) {
        return key.get<KeyCode>();
    }
    if (!key.is_string()) {
        throw ControlError("key: a name, a character or a number");
    }
    static const std::map<std::string, KeyCode> names{
        {"Escape", keys::escape}, {"Return", keys::returnKey}, {"Enter", keys::keypadEnter},
        {"Tab", keys::tab},       {"Space", keys::space},
    };
    const std::string text = key.get<std::string>();
    if (const auto it = names.find(text); it != names.end()) {
        return it->second;
    }
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) > 0x20 && static_cast<unsigned char>(text[0]) < 0x7f) {
        char c = text[0];
        // Symbols for letters are lower case, so "A" and "a" both give 0x61. Shift is not implied
        // and has to be listed in the modifiers.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        return static_cast<KeyCode>(c);
    }
    throw ControlError("key: unknown key " + text);
}

// A missing list means no modifiers, the same as an empty one.
Modifiers modifiersArg(const Json& request) {
    Modifiers mods = modifiers::none;
    if (!request.contains("modifiers")) {
        return mods;
    }
    if (!request["modifiers"].is_array()) {
        throw ControlError("modifiers: a list");
    }
    static const std::map<std::string, Modifiers> names{
        {"shift", modifiers::shift}, {"control", modifiers::control}, {"alt", modifiers::alt}, {"super", modifiers::super}};
    for (const auto& item : request["modifiers"]) {
        // An item that is not a string takes the same path as an unknown name, so one check
        // rejects both.
        const auto it = item.is_string() ? names.find(item.get<std::string>()) : names.end();
        if (it == names.end()) {
            throw ControlError("modifiers: shift, control, alt or super");
        }
        mods |= it->second;
    }
    return mods;
}

} // namespace

void addKeyCommands(ControlCommands& commands, const std::shared_ptr<SimGlobalKeys>& keys) {
    // The commands hold only a weak reference, so registering them does not keep the keyboard
    // alive. Each call locks it afresh, and the returned shared pointer keeps it alive until the
    // call is done.
    std::weak_ptr<SimGlobalKeys> weak = keys;
    const auto live = [weak] {
        auto k = weak.lock();
        if (!k) {
            throw ControlError("the keyboard is gone");
        }
        return k;
    };
    commands.add("key", [live](const Json& request) {
        const KeyCode key = keyArg(request);
        const Modifiers mods = modifiersArg(request);
        return Json{{"taken", live()->press(key, mods)}};
    });
    commands.add("holdModifiers", [live](const Json& request) {
        // The list replaces the held set rather than adding to it; a request without one lets go
        // of everything.
        live()->setHeldModifiers(modifiersArg(request));
        return Json();
    });
    commands.add("mediaKey", [live](const Json& request) {
        static const std::map<std::string, MediaKey> names{{"soundUp", MediaKey::soundUp},
                                                           {"soundDown", MediaKey::soundDown},
                                                           {"brightnessUp", MediaKey::brightnessUp},
                                                           {"brightnessDown", MediaKey::brightnessDown},
                                                           {"mute", MediaKey::mute}};
        const auto it = request.contains("key") && request["key"].is_string()
                            ? names.find(request["key"].get<std::string>())
                            : names.end();
        if (it == names.end()) throw ControlError("key: soundUp, soundDown, brightnessUp, brightnessDown or mute");
        if (request.contains("down") && !request["down"].is_boolean()) throw ControlError("down: true or false");
        const bool down = request.value("down", true);
        auto k = live();
        // Read before the press, because the handler may release the media keys while it runs.
        const bool held = k->holdsMediaKeys();
        return Json{{"held", held}, {"taken", k->pressMedia(it->second, down, modifiersArg(request))}};
    });
    commands.add("hotKeys", [live](const Json&) {
        auto k = live();
        Json ids = Json::array();
        for (HotKeyId id : k->registeredIds()) {
            ids.push_back(id);
        }
        return Json{{"registered", ids}};
    });
}

} // namespace vistrel::os::sim
