#pragma once
// The record of the colour tables a run changed: for each CRTC whose ramp the program
// replaced, the ramp it had before, so that whoever comes after a crash can put it back.
//
//   {"display": ":0", "crtcs": [{"crtc": 63, "red": "<hex>", "green": "<hex>", "blue": "<hex>"}]}
//
// Each channel is its 16-bit samples as four lower-case hex digits each. Reading is bounded:
// a record with more CRTCs or longer ramps than any X server has is refused whole, before
// anything is asked of the server.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vistrel::GammaRecord {

// The most CRTCs a record may list, and the longest ramp (RandR sizes are 16-bit).
inline constexpr std::size_t kMaxCrtcs = 256;
inline constexpr std::size_t kMaxRampSize = 65536;

struct Entry {
    std::uint32_t crtc = 0;
    std::vector<std::uint16_t> red, green, blue; // equal lengths, 1 … kMaxRampSize
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Record {
    std::string display; // the X display's name
    std::vector<Entry> crtcs; // distinct CRTCs, in the record's order
    friend bool operator==(const Record&, const Record&) = default;
};

// The record's text; nothing when it cannot be written as JSON.
std::optional<std::string> encode(const Record& record);
// The record in `text`; nothing when it is not one (bad JSON, no display name, too many
// CRTCs, a CRTC twice, a channel that is not hex, empty, too long or of another length than
// its siblings, a CRTC id of 0). A record that reads is whole: no entry is dropped.
std::optional<Record> decode(std::string_view text);

} // namespace vistrel::GammaRecord
