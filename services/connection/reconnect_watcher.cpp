#include "services/connection/reconnect_watcher.hpp"

#include <cerrno>
#include <cmath>
#include <algorithm>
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
#include "os/common/runtime_record.hpp"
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

Arrangement arrangementOf(os::Displays& displays) {
    displays.refresh();
    Arrangement arrangement;
    std::map<std::uint32_t, std::uint32_t> mirrors;
    for (auto id : displays.online()) {
        const auto facts = displays.facts(id);
        if (!facts || !facts->enabled || facts->bounds.isEmpty()) continue;
        // A mirror stands with its source: it has no place of its own.
        if (facts->mirrorOf) mirrors[id] = *facts->mirrorOf;
        else arrangement.bounds[id] = facts->bounds;
    }
    for (const auto& [id, source] : mirrors)
        if (arrangement.bounds.count(source)) arrangement.mirrors[id] = source;
    if (const auto main = displays.mainDisplay(); main && arrangement.bounds.count(*main)) arrangement.main = main;
    return arrangement;
}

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

namespace {

// Files of runs that crashed are few; a folder full of them is not ours to work through.
constexpr std::size_t kMaxOrphanedFiles = 32;

// The places files whose application is gone.
std::vector<std::filesystem::path> orphanedFiles() {
    std::vector<std::filesystem::path> files;
    const auto folder = os::runtimeDirectory();
    if (!folder) return files;
    std::string prefix = os::kAppFolder;
    prefix += ".reconnect-";
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const auto owner = parsePid(name.substr(prefix.size(), name.size() - prefix.size() - 5));
        // A run that has ended but is not reaped yet (a zombie) is gone too.
        if (!owner || *owner <= 0 || os::process::running(*owner)) continue;
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxOrphanedFiles) files.resize(kMaxOrphanedFiles);
    return files;
}

// The record in the file, or nothing (with why) when the file is there but is no record.
struct PlacesRead {
    std::map<std::uint32_t, Place> places;
    bool unreadable = false;
    std::string why;
};

PlacesRead readPlacesFile(const std::string& path) {
    PlacesRead read;
    // Only a regular file of this user that nobody else may write tells where to put displays.
    const auto record = os::readRuntimeRecord(path, ReconnectPlaces::kMaxRecordBytes);
    if (record.status == os::RuntimeRecord::Status::missing) return read;
    if (record.status == os::RuntimeRecord::Status::unreadable) {
        read.unreadable = true;
        read.why = record.why;
        return read;
    }
    auto places = ReconnectPlaces::fromText(record.bytes);
    if (!places) {
        read.unreadable = true;
        read.why = "it holds no places";
        return read;
    }
    read.places = std::move(*places);
    return read;
}

} // namespace

int removeOrphanedPlaces() {
    int removed = 0;
    std::error_code error;
    for (const auto& file : orphanedFiles())
        if (std::filesystem::remove(file, error)) ++removed;
    return removed;
}

std::map<std::uint32_t, Place> orphanedPlaces() {
    std::map<std::uint32_t, Place> places;
    for (const auto& file : orphanedFiles()) {
        auto read = readPlacesFile(file.string());
        if (read.unreadable) {
            os::setRecordAside(file.string(), read.why);
            continue;
        }
        for (auto& [id, place] : read.places) places[id] = std::move(place);
    }
    return places;
}

bool writePlaces(const std::string& path, const std::map<std::uint32_t, Place>& places) {
    if (places.empty()) return os::removeFile(path);
    const auto text = ReconnectPlaces::toText(places);
    if (!text) return false;
    return os::writePrivateFile(path, *text);
}

std::map<std::uint32_t, Place> readPlaces(const std::string& path) { return readPlacesFile(path).places; }

namespace {

// One session-scope transaction: the displays on, with what `fill` adds. A transaction that
// could not be recorded is cancelled; one the system refused is over.
template <typename Fill>
bool transact(os::Configuration& configuration, const std::vector<std::uint32_t>& on, Fill&& fill) {
    auto t = configuration.begin();
    if (!t) return false;
    bool recorded = true;
    for (auto id : on) recorded = recorded && t->setEnabled(id, true);
    recorded = recorded && fill(*t);
    if (!recorded) {
        t->cancel();
        return false;
    }
    return t->complete(os::ConfigScope::session);
}

} // namespace

bool switchOn(os::Configuration& configuration, DisplayId id, const std::optional<Place>& place) {
    const bool mode = place && place->mode;
    const bool origin = place && place->origin;
    auto withMode = [&](os::ConfigTransaction& t) { return !mode || t.setMode(id, *place->mode); };
    auto withOrigin = [&](os::ConfigTransaction& t) { return !origin || t.setOrigin(id, *place->origin); };
    // In one step where the system lets a display come back at a given place (X11).
    if ((mode || origin) &&
        transact(configuration, {id}, [&](os::ConfigTransaction& t) { return withMode(t) && withOrigin(t); }))
        return true;
    // Else back on with its mode whatever becomes of its place, or as the system has it
    // (some take a mode only for a display that is on); then its mode and place, as far as
    // they still fit.
    if (!(mode && transact(configuration, {id}, withMode)) &&
        !transact(configuration, {id}, [](os::ConfigTransaction&) { return true; }))
        return false;
    if ((mode || origin) &&
        !transact(configuration, {}, [&](os::ConfigTransaction& t) { return withMode(t) && withOrigin(t); }) &&
        !(mode && transact(configuration, {}, withMode)))
        transact(configuration, {}, withOrigin);
    return true;
}

std::vector<std::uint32_t> switchOnAll(os::Configuration& configuration, os::Displays* displays,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::map<std::uint32_t, Place>& places) {
    std::vector<std::uint32_t> on;
    if (!displays) {
        // Nothing to see the screen by: each where its record puts it.
        for (auto id : ids) {
            const auto found = places.find(id);
            if (switchOn(configuration, id, found == places.end() ? std::nullopt : std::optional<Place>(found->second)))
                on.push_back(id);
        }
        return on;
    }

    // The arrangement to set: the same from every way back (core/layout/reconnect_places.hpp).
    // Only displays still connected: one unplugged since would make the system refuse the rest.
    const Arrangement now = arrangementOf(*displays);
    const auto connected = displays->connected();
    std::vector<std::uint32_t> present;
    for (auto id : ids)
        if (std::find(connected.begin(), connected.end(), id) != connected.end()) present.push_back(id);
    const ReconnectPlaces::Target target = ReconnectPlaces::restore(present, places, now);
    for (auto id : ids)
        if ((now.bounds.count(id) || now.mirrors.count(id)) && std::find(on.begin(), on.end(), id) == on.end())
            on.push_back(id); // on already

    auto arrange = [&](os::ConfigTransaction& t) {
        bool recorded = true;
        for (const auto& [id, origin] : target.origins) recorded = recorded && t.setOrigin(id, origin);
        for (const auto& [id, source] : target.mirrors) {
            const auto was = now.mirrors.find(id);
            if (was == now.mirrors.end() || was->second != source) recorded = recorded && t.setMirror(id, source);
        }
        for (const auto& [id, source] : now.mirrors)
            if (!target.mirrors.count(id)) recorded = recorded && t.setMirror(id, std::nullopt);
        return recorded && (!target.main || t.setMain(*target.main));
    };
    // Whether a mode was not taken (some systems take one only for a display that is on).
    bool modeLeftOut = false;
    auto modes = [&](os::ConfigTransaction& t) {
        for (auto id : target.on)
            if (auto place = places.find(id); place != places.end() && place->second.mode)
                modeLeftOut = !t.setMode(id, *place->second.mode) || modeLeftOut;
        // A rotation only where there is one to give: upright is where every display starts.
        for (auto id : target.on)
            if (auto place = places.find(id); place != places.end() && place->second.rotation &&
                                              *place->second.rotation != 0 && !target.mirrors.count(id))
                t.setRotation(id, *place->second.rotation);
        return true;
    };

    if (!target.on.empty()) {
        // In one step where the system takes places for displays that are still off (X11).
        if (transact(configuration, target.on, [&](os::ConfigTransaction& t) { return modes(t) && arrange(t); })) {
            on.insert(on.end(), target.on.begin(), target.on.end());
            // The modes once more now that the displays are on, and the places with them.
            if (modeLeftOut && !transact(configuration, {}, [&](os::ConfigTransaction& t) { return modes(t) && arrange(t); }))
                transact(configuration, {}, modes);
        } else if (transact(configuration, target.on, modes) ||
                   transact(configuration, target.on, [](os::ConfigTransaction&) { return true; })) {
            // Back on with their modes whatever becomes of the places (some systems take a
            // mode only for a display that is on: again once they are); then arranged.
            on.insert(on.end(), target.on.begin(), target.on.end());
            if (!transact(configuration, {}, [&](os::ConfigTransaction& t) { return modes(t) && arrange(t); }) &&
                !transact(configuration, {}, arrange))
                transact(configuration, {}, modes);
        } else {
            // Refused as a whole: each on its own, with its mode.
            for (auto id : target.on) {
                Place modeOnly;
                if (auto found = places.find(id); found != places.end()) modeOnly.mode = found->second.mode;
                if (switchOn(configuration, id, modeOnly)) on.push_back(id);
            }
        }
    }

    // Whatever the system made of it: none of the displays switched on stands over another.
    if (!on.empty()) {
        const auto moved = ReconnectPlaces::separate(arrangementOf(*displays), on);
        if (!moved.empty()) {
            transact(configuration, {}, [&](os::ConfigTransaction& t) {
                bool recorded = true;
                for (const auto& [id, origin] : moved) recorded = recorded && t.setOrigin(id, origin);
                return recorded;
            });
        }
    }
    return on;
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
    if (backend && backend->configuration)
        switchOnAll(*backend->configuration, backend->displays.get(), request->displays, places);
    if (path) writePlaces(*path, {});
    return 0;
}

} // namespace vistrel::ReconnectWatcher
