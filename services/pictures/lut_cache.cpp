#include "services/pictures/lut_cache.hpp"

namespace vistrel {

LutCache& LutCache::shared() {
    static auto* cache = new LutCache();
    return *cache;
}

std::shared_ptr<const CubeLUT> LutCache::lut(const std::string& path) {
    if (auto it = loaded_.find(path); it != loaded_.end()) return it->second;
    const std::optional<os::FileStamp> stamp = os::regularFileStamp(path);
    if (auto it = failed_.find(path); it != failed_.end() && it->second == stamp) return nullptr;
    if (!stamp || stamp->size > kMaxBytes) {
        failed_[path] = stamp;
        return nullptr;
    }
    ++reads_;
    os::FileRead file = os::readRegularFile(path, kMaxBytes);
    std::optional<CubeLUT> parsed;
    if (file.bytes) parsed = CubeLUT::parse(*file.bytes);
    if (!parsed) {
        failed_[path] = file.stamp;
        return nullptr;
    }
    failed_.erase(path);
    auto table = std::make_shared<const CubeLUT>(std::move(*parsed));
    loaded_.emplace(path, table);
    return table;
}

} // namespace vistrel
