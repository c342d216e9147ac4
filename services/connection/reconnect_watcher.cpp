#include "services/connection/reconnect_watcher.hpp"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>


#include "core/common/json.hpp"
#include "os/common/paths.hpp"
#include "os/common/private_file.hpp"
#include "os/process/process.hpp"

namespace vistrel::ReconnectWatcher {
namespace {

bool allDigits(const std::string& text, std::size_t from) {
    if (from >= text.size()) return false;
    for (std::size_t i = from; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::optional<pid_t> parsePid(const std::string& text) {
    if (text.empty()) return std::nullopt;
    const std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (!allDigits(text, start)) return std::nullopt;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(value);
}

std::optional<std::uint32_t> parseId(const std::string& text) {
    if (!allDigits(text, 0)) return std::nullopt;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

} // namespace

std::optional<Request> parse(const std::vector<std::string>& arguments) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] != kFlag) continue;
        if (arguments.size() - i - 1 < 2) return std::nullopt;
        const auto pid = parsePid(arguments[i + 1]);
        if (!pid) return std::nullopt;
        Request request;
        request.owner = *pid;
        const std::string& list = arguments[i + 2];
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(',', start);
            if (end == std::string::npos) end = list.size();
            if (auto id = parseId(list.substr(start, end - start))) request.displays.push_back(*id);
            start = end + 1;
        }
        return request;
    }
    return std::nullopt;
}

std::vector<std::string> arguments(pid_t owner, const std::vector<std::uint32_t>& displays) {
    std::string list;
    for (auto id : displays) {
        if (!list.empty()) list += ',';
        list += std::to_string(id);
    }
    return {kFlag, std::to_string(owner), list};
}

void waitForExit(pid_t pid) { os::process::waitForExit(pid); }

std::optional<std::string> placesFilePath(pid_t owner) {
    auto folder = os::runtimeDirectory();
    if (!folder) return std::nullopt;
    return *folder + "/" + os::kAppFolder + ".reconnect-" + std::to_string(owner) + ".json";
}

int removeOrphanedPlaces() {
    const auto folder = os::runtimeDirectory();
    if (!folder) return 0;
    const std::string prefix = std::string(os::kAppFolder) + ".reconnect-";
    int removed = 0;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const auto owner = parsePid(name.substr(prefix.size(), name.size() - prefix.size() - 5));
        if (!owner || *owner <= 0 || os::process::exists(*owner)) continue;
        if (std::filesystem::remove(item.path(), error)) ++removed;
    }
    return removed;
}

bool writePlaces(const std::string& path, const std::map<std::uint32_t, Place>& places) {
    if (places.empty()) return os::removeFile(path);
    json::Json list = json::Json::array();
    for (const auto& [id, place] : places) {
        json::Json entry = {{"id", id}, {"x", place.origin.x}, {"y", place.origin.y}};
        if (place.mode) entry["mode"] = *place.mode;
        list.push_back(std::move(entry));
    }
    auto text = json::dump(list);
    if (!text) return false;
    return os::writePrivateFile(path, *text);
}

std::map<std::uint32_t, Place> readPlaces(const std::string& path) {
    std::map<std::uint32_t, Place> places;
    // Only a regular file of this user that nobody else may write tells where to put displays.
    const auto file = os::readOwnFile(path, os::OthersMayNot::write, 1 << 20);
    if (file.status != os::OwnFile::Status::found) return places;
    const std::string& text = file.bytes;
    auto value = json::parse(text);
    if (!value || !value->is_array()) return places;
    for (const auto& entry : *value) {
        const json::Json* idValue = json::member(entry, "id");
        const json::Json* x = json::member(entry, "x");
        const json::Json* y = json::member(entry, "y");
        if (!idValue || !x || !y) continue;
        const auto id = json::readInteger<std::uint32_t>(*idValue);
        const auto px = json::readDouble(*x);
        const auto py = json::readDouble(*y);
        if (!id || !px || !py) continue;
        Place place;
        place.origin = {*px, *py};
        if (const json::Json* mode = json::member(entry, "mode")) place.mode = json::readInteger<std::int64_t>(*mode);
        places[*id] = place;
    }
    return places;
}

bool switchOn(os::Configuration& configuration, DisplayId id, const std::optional<Place>& place) {
    auto placeOnly = [&](os::ConfigTransaction& t) {
        bool recorded = true;
        if (place->mode) recorded = t.setMode(id, *place->mode);
        return recorded && t.setOrigin(id, place->origin);
    };
    if (place) {
        // In one step where the system lets a display come back at a given place (X11).
        if (auto t = configuration.begin()) {
            if (t->setEnabled(id, true) && placeOnly(*t) && t->complete(os::ConfigScope::session)) return true;
            t->cancel();
        }
    }
    auto t = configuration.begin();
    if (!t) return false;
    if (!t->setEnabled(id, true)) {
        t->cancel();
        return false;
    }
    if (!t->complete(os::ConfigScope::session)) return false;
    if (place) {
        // Back on where the system put it; now move it to its place when that still fits.
        if (auto move = configuration.begin()) {
            if (placeOnly(*move)) move->complete(os::ConfigScope::session);
            else move->cancel();
        }
    }
    return true;
}

int run(const std::vector<std::string>& arguments, const std::function<std::shared_ptr<os::Backend>()>& makeBackend) {
    const auto request = parse(arguments);
    if (!request) return -1;
    waitForExit(request->owner);

    const auto path = placesFilePath(request->owner);
    const auto places = path ? readPlaces(*path) : std::map<std::uint32_t, Place>{};
    std::shared_ptr<os::Backend> backend;
    try {
        backend = makeBackend ? makeBackend() : nullptr;
    } catch (...) {
        backend = nullptr;
    }
    if (backend && backend->configuration) {
        for (auto id : request->displays) {
            auto place = places.find(id);
            switchOn(*backend->configuration, id,
                     place == places.end() ? std::nullopt : std::optional<Place>(place->second));
        }
    }
    if (path) writePlaces(*path, {});
    return 0;
}

} // namespace vistrel::ReconnectWatcher
