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

json::Json arrangementJson(const Arrangement& arrangement) {
    json::Json displays = json::Json::array();
    for (const auto& [id, r] : arrangement.bounds)
        displays.push_back({{"id", id}, {"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}});
    json::Json value = {{"displays", std::move(displays)}};
    if (arrangement.main) value["main"] = *arrangement.main;
    return value;
}

// An arrangement as written by arrangementJson(); empty when anything in it is amiss.
Arrangement readArrangement(const json::Json* value) {
    Arrangement arrangement;
    if (!value || !value->is_object()) return arrangement;
    const json::Json* displays = json::member(*value, "displays");
    if (!displays || !displays->is_array()) return arrangement;
    for (const auto& entry : *displays) {
        std::optional<std::uint32_t> id;
        std::optional<double> v[4];
        const char* names[4] = {"x", "y", "width", "height"};
        if (const json::Json* i = json::member(entry, "id")) id = json::readInteger<std::uint32_t>(*i);
        for (int k = 0; k < 4; ++k)
            if (const json::Json* m = json::member(entry, names[k])) v[k] = json::readDouble(*m);
        if (!id || !v[0] || !v[1] || !v[2] || !v[3] || *v[2] <= 0 || *v[3] <= 0) return {};
        arrangement.bounds[*id] = Rect{*v[0], *v[1], *v[2], *v[3]};
    }
    if (const json::Json* main = json::member(*value, "main")) {
        arrangement.main = json::readInteger<std::uint32_t>(*main);
        if (!arrangement.main || !arrangement.bounds.count(*arrangement.main)) return {};
    }
    return arrangement;
}

// The same displays with the same sizes, every one shifted by the same amount.
bool sameUpToShift(const Arrangement& a, const Arrangement& b) {
    if (a.bounds.empty() || a.bounds.size() != b.bounds.size()) return false;
    const Rect& firstA = a.bounds.begin()->second;
    const auto firstB = b.bounds.find(a.bounds.begin()->first);
    if (firstB == b.bounds.end()) return false;
    const double dx = firstA.x - firstB->second.x;
    const double dy = firstA.y - firstB->second.y;
    constexpr double slack = 0.5;
    for (const auto& [id, r] : a.bounds) {
        const auto other = b.bounds.find(id);
        if (other == b.bounds.end()) return false;
        const Rect& o = other->second;
        if (std::abs(r.width - o.width) > slack || std::abs(r.height - o.height) > slack) return false;
        if (std::abs(r.x - o.x - dx) > slack || std::abs(r.y - o.y - dy) > slack) return false;
    }
    return true;
}

} // namespace

Arrangement arrangementOf(os::Displays& displays) {
    Arrangement arrangement;
    for (auto id : displays.online()) {
        const auto facts = displays.facts(id);
        if (!facts || !facts->enabled || facts->bounds.isEmpty()) continue;
        arrangement.bounds[id] = facts->bounds;
    }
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

// The places files whose application is gone.
std::vector<std::filesystem::path> orphanedFiles() {
    std::vector<std::filesystem::path> files;
    const auto folder = os::runtimeDirectory();
    if (!folder) return files;
    const std::string prefix = std::string(os::kAppFolder) + ".reconnect-";
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(*folder, error)) {
        const std::string name = item.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
        const auto owner = parsePid(name.substr(prefix.size(), name.size() - prefix.size() - 5));
        if (!owner || *owner <= 0 || os::process::exists(*owner)) continue;
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    return files;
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
    for (const auto& file : orphanedFiles())
        for (auto& [id, place] : readPlaces(file.string())) places[id] = std::move(place);
    return places;
}

bool writePlaces(const std::string& path, const std::map<std::uint32_t, Place>& places) {
    if (places.empty()) return os::removeFile(path);
    json::Json list = json::Json::array();
    for (const auto& [id, place] : places) {
        json::Json entry = {{"id", id}, {"x", place.origin.x}, {"y", place.origin.y}};
        if (place.mode) entry["mode"] = *place.mode;
        if (place.main) entry["main"] = true;
        if (!place.before.bounds.empty() && !place.after.bounds.empty()) {
            entry["before"] = arrangementJson(place.before);
            entry["after"] = arrangementJson(place.after);
        }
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
        if (const json::Json* main = json::member(entry, "main"); main && main->is_boolean())
            place.main = main->get<bool>();
        // Both arrangements or neither: one alone tells nothing.
        place.before = readArrangement(json::member(entry, "before"));
        place.after = readArrangement(json::member(entry, "after"));
        if (place.before.bounds.empty() || place.after.bounds.empty() || !place.before.bounds.count(*id) ||
            place.after.bounds.count(*id)) {
            place.before = {};
            place.after = {};
        }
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

Restoration planRestoration(const std::vector<std::uint32_t>& ids, const std::map<std::uint32_t, Place>& places,
                            const Arrangement& now) {
    Restoration plan;
    Arrangement state = now;
    std::size_t kept = ids.size(); // ids[kept...] come back together
    while (kept > 0) {
        const auto place = places.find(ids[kept - 1]);
        if (place == places.end() || place->second.before.bounds.empty() ||
            !sameUpToShift(state, place->second.after))
            break;
        // Every display on now stands in `state` by the coordinates of the time after; the
        // arrangement before holds them all again, this display too, by the coordinates of then.
        state = place->second.before;
        --kept;
    }
    plan.together.assign(ids.begin() + static_cast<std::ptrdiff_t>(kept), ids.end());
    plan.alone.assign(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!plan.together.empty()) {
        for (const auto& [id, r] : state.bounds) plan.origins[id] = r.origin();
        plan.main = state.main;
    }
    return plan;
}

std::vector<std::uint32_t> switchOnAll(os::Configuration& configuration, os::Displays* displays,
                                       const std::vector<std::uint32_t>& ids,
                                       const std::map<std::uint32_t, Place>& places) {
    std::vector<std::uint32_t> on;
    Restoration plan;
    if (displays) plan = planRestoration(ids, places, arrangementOf(*displays));
    else plan.alone = ids;

    // Modes, places and the main display of the arrangement to go back to.
    auto arrange = [&](os::ConfigTransaction& t) {
        for (auto id : plan.together) {
            const auto place = places.find(id);
            // A mode it no longer has leaves it at the one the system picks.
            if (place != places.end() && place->second.mode) t.setMode(id, *place->second.mode);
        }
        bool recorded = true;
        for (const auto& [id, origin] : plan.origins) recorded = recorded && t.setOrigin(id, origin);
        return recorded && (!plan.main || t.setMain(*plan.main));
    };
    if (!plan.together.empty()) {
        // In one step where the system takes places for displays that are still off (X11).
        if (auto t = configuration.begin()) {
            bool recorded = true;
            for (auto id : plan.together) recorded = recorded && t->setEnabled(id, true);
            if (recorded && arrange(*t) && t->complete(os::ConfigScope::session)) on = plan.together;
            else t->cancel();
        }
        // Else on first, then arranged.
        if (on.empty()) {
            if (auto t = configuration.begin()) {
                bool recorded = true;
                for (auto id : plan.together) recorded = recorded && t->setEnabled(id, true);
                if (recorded && t->complete(os::ConfigScope::session)) on = plan.together;
                else t->cancel();
            }
            if (!on.empty()) {
                if (auto t = configuration.begin()) {
                    if (arrange(*t)) t->complete(os::ConfigScope::session);
                    else t->cancel();
                }
            }
        }
        // Refused as a whole: each on its own below.
        if (on.empty()) plan.alone.insert(plan.alone.end(), plan.together.begin(), plan.together.end());
    }
    for (auto id : plan.alone) {
        const auto found = places.find(id);
        std::optional<Place> place;
        if (found != places.end()) place = found->second;
        bool ok = false;
        if (place && !place->before.bounds.empty()) {
            // Its place belongs to an arrangement that is gone: back where the system puts
            // it (beside the others, never over one), with its mode, main again when it was.
            Place own;
            own.mode = place->mode;
            if (auto t = configuration.begin()) {
                bool recorded = t->setEnabled(id, true);
                if (recorded && own.mode) t->setMode(id, *own.mode);
                if (recorded && place->main) t->setMain(id);
                if (recorded && t->complete(os::ConfigScope::session)) ok = true;
                else if (!recorded) t->cancel();
            }
            if (!ok) ok = switchOn(configuration, id);
        } else {
            ok = switchOn(configuration, id, place);
        }
        if (ok) on.push_back(id);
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
