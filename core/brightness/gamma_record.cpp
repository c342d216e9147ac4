/*
 * Turns a record of saved ramps into one JSON object and back. Encoding writes whatever it is
 * given without checking it; decoding is the strict side and gives nothing at the first thing that
 * fails. An entry joins the decoded record only once its id and its three channels have all
 * passed, so a caller gets a whole record or none.
 */
#include "core/brightness/gamma_record.hpp"

#include <set>

#include "core/common/json.hpp"

namespace vistrel::GammaRecord {
namespace {

// Shifts of 12, 8, 4 and 0 put the highest digit first, so 0x0A3F becomes "0a3f". The fixed four
// digits per sample are what let the reader cut the text without separators.
std::string hexSamples(const std::vector<std::uint16_t>& samples) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(samples.size() * 4);
    for (auto v : samples)
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(v >> shift) & 0xF];
    return text;
}

std::optional<std::vector<std::uint16_t>> samplesFromHex(const std::string& text) {
    // The length is bounded before anything is reserved, so an oversized text costs no memory
    // here.
    if (text.empty() || text.size() % 4 != 0 || text.size() / 4 > kMaxRampSize) return std::nullopt;
    std::vector<std::uint16_t> samples;
    samples.reserve(text.size() / 4);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        unsigned value = 0;
        for (std::size_t k = i; k < i + 4; ++k) {
            const char c = text[k];
            // Only lower-case digits count, as hexSamples writes them; "0A3F" is refused.
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return std::nullopt;
            value = value * 16 + unsigned(digit);
        }
        samples.push_back(static_cast<std::uint16_t>(value));
    }
    return samples;
}

} // namespace

std::optional<std::string> encode(const Record& record) {
    json::Json crtcs = json::Json::array();
    for (const auto& e : record.crtcs)
        crtcs.push_back({{"crtc", e.crtc}, {"red", hexSamples(e.red)}, {"green", hexSamples(e.green)},
                         {"blue", hexSamples(e.blue)}});
    return json::dump(json::Json{{"display", record.display}, {"crtcs", std::move(crtcs)}});
}

std::optional<Record> decode(std::string_view text) {
    const auto value = json::parse(text);
    if (!value || !value->is_object()) return std::nullopt;
    const json::Json* display = json::member(*value, "display");
    const json::Json* crtcs = json::member(*value, "crtcs");
    if (!display || !display->is_string() || !crtcs || !crtcs->is_array()) return std::nullopt;
    // Checked before any entry is decoded: the count bounds the work.
    if (crtcs->size() > kMaxCrtcs) return std::nullopt;
    Record record;
    record.display = display->get<std::string>();
    std::set<std::uint32_t> seen;
    for (const auto& item : *crtcs) {
        const json::Json* crtcValue = json::member(item, "crtc");
        const auto crtc = crtcValue ? json::readInteger<std::uint32_t>(*crtcValue) : std::nullopt;
        // insert() reports false for an id already seen, so a repeated CRTC refuses the record, as
        // 0 does.
        if (!crtc || *crtc == 0 || !seen.insert(*crtc).second) return std::nullopt;
        Entry entry;
        entry.crtc = *crtc;
        for (auto [name, channel] : {std::pair{"red", &entry.red}, {"green", &entry.green}, {"blue", &entry.blue}}) {
            const json::Json* hex = json::member(item, name);
            auto samples = hex && hex->is_string() ? samplesFromHex(hex->get<std::string>()) : std::nullopt;
            if (!samples) return std::nullopt;
            *channel = std::move(*samples);
        }
        // One length for all three channels is the promise Entry makes to its users.
        if (entry.green.size() != entry.red.size() || entry.blue.size() != entry.red.size()) return std::nullopt;
        record.crtcs.push_back(std::move(entry));
    }
    return record;
}

} // namespace vistrel::GammaRecord
