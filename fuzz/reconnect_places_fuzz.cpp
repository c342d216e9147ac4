// libFuzzer harness for the places record a run leaves for the reconnect watcher and the
// next start (what a crash may leave half-written or anyone may have put there). Whatever is
// taken must be safe to act on: every corner and arrangement in range, no arrangement with
// a display over another, both arrangements or neither, the record written again reads back
// the same; and a restoration planned from it, or the arrangement set from it, puts no
// display over another. A crash, an
// overread or an escaping exception is a finding.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/layout/reconnect_places.hpp"
#include "fuzz/fuzz_check.hpp"

namespace P = vistrel::ReconnectPlaces;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto places = P::fromText(text);
    if (!places) return 0;
    check(places->size() <= P::kMaxEntries);
    std::vector<std::uint32_t> ids;
    for (const auto& [id, place] : *places) {
        ids.push_back(id);
        if (place.origin)
            check(std::abs(place.origin->x) <= P::kMaxCoordinate && std::abs(place.origin->y) <= P::kMaxCoordinate);
        check(!place.mode || *place.mode > 0);
        check(place.before.bounds.empty() == place.after.bounds.empty());
        if (place.before.bounds.empty()) continue;
        check(P::isSound(place.before) && P::isSound(place.after));
        check((place.before.bounds.count(id) || place.before.mirrors.count(id)) && !place.after.bounds.count(id) &&
              !place.after.mirrors.count(id));
    }
    const auto again = P::toText(*places);
    check(again.has_value());
    const auto reread = P::fromText(*again);
    check(reread && *reread == *places);

    // Restored from the arrangement just after the last switch-off, as the watcher finds it.
    if (ids.empty()) return 0;
    const auto& last = places->at(ids.back());
    const auto plan = P::planRestoration(ids, *places, last.after);
    if (plan.together.empty()) return 0;
    P::Arrangement restored;
    const P::Arrangement& from = places->at(plan.together.front()).before;
    for (const auto& [id, origin] : plan.origins) {
        const auto known = from.bounds.find(id);
        if (known != from.bounds.end()) restored.bounds[id] = {origin.x, origin.y, known->second.width, known->second.height};
    }
    check(P::isSound(restored));

    // The arrangement every way back sets: the displays at their sizes put over none.
    const auto target = P::restore(ids, *places, last.after);
    P::Arrangement set;
    for (const auto& [id, origin] : target.origins) {
        const auto place = places->find(id);
        if (const auto known = last.after.bounds.find(id); known != last.after.bounds.end()) {
            set.bounds[id] = {origin.x, origin.y, known->second.width, known->second.height};
        } else if (place != places->end() && place->second.before.bounds.count(id)) {
            const auto& was = place->second.before.bounds.at(id);
            set.bounds[id] = {origin.x, origin.y, was.width, was.height};
        } else if (place != places->end() && place->second.size) {
            set.bounds[id] = {origin.x, origin.y, place->second.size->width, place->second.size->height};
        }
    }
    check(P::isSound(set));
    return 0;
}
