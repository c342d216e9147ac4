/*
 * Finds display names for application classes by scanning desktop files. desktopFileNames goes
 * through the folders in the order given, such as the one applicationFolders builds from the
 * environment, and readEntry pulls the few needed keys out of each file. Two kinds of match are
 * gathered side by side, and the weaker one, by file name, is used only for classes still without
 * the stronger one when the scan ends.
 */
#include "os/capture/running_applications.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace vistrel::os {

namespace {

namespace fs = std::filesystem;

std::string lowered(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct Entry {
    std::string name;
    std::string wmClass;
    // Bars the entry from matching by file name only; a match on wmClass still counts.
    bool hidden = false;
};

// Desktop files are small; one larger than this is not one.
constexpr std::uintmax_t kLargestDesktopFile = 256 * 1024;

std::optional<Entry> readEntry(const fs::path& path) {
    std::error_code ec;
    // The error code form keeps a vanished or unreadable file from throwing; it is skipped
    // instead.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > kLargestDesktopFile || ec) return std::nullopt;
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Entry entry;
    bool inEntry = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // Other groups, such as those for desktop actions, can have a Name of their own, which
            // must not replace the application's.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        std::string value = line.substr(eq + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        // The key must match exactly, so translated names such as "Name[de]" are passed over.
        if (key == "Name") entry.name = value;
        else if (key == "StartupWMClass") entry.wmClass = value;
        else if (key == "NoDisplay" || key == "Hidden") entry.hidden = entry.hidden || value == "true";
    }
    return entry;
}

} // namespace

std::vector<std::string> desktopFileNames(const std::vector<std::string>& appClasses,
                                          const std::vector<std::string>& folders) {
    std::vector<std::string> byWmClass(appClasses.size()), byFileName(appClasses.size());
    std::vector<std::string> wanted;
    for (const auto& c : appClasses) wanted.push_back(lowered(c));
    // Counts classes without a wmClass match. A file name match does not lower it, because a later
    // file may still give the better one; an empty class never lowers it, so the scan then runs to
    // the end.
    std::size_t unresolved = appClasses.size();
    for (const auto& folder : folders) {
        std::error_code ec;
        fs::directory_iterator it(folder, ec), end;
        for (; !ec && it != end && unresolved > 0; it.increment(ec)) {
            const fs::path& path = it->path();
            if (path.extension() != ".desktop") continue;
            auto entry = readEntry(path);
            if (!entry || entry->name.empty()) continue;
            const std::string stem = lowered(path.stem().string());
            for (std::size_t i = 0; i < appClasses.size(); ++i) {
                if (appClasses[i].empty() || !byWmClass[i].empty()) continue;
                // This comparison keeps case while the file name one ignores it: class "Firefox"
                // does not match StartupWMClass "firefox", but does match firefox.desktop. In
                // both, the first match found stays, so earlier folders win.
                if (!entry->wmClass.empty() && entry->wmClass == appClasses[i]) {
                    byWmClass[i] = entry->name;
                    --unresolved;
                } else if (byFileName[i].empty() && !entry->hidden && stem == wanted[i]) {
                    byFileName[i] = entry->name;
                }
            }
        }
    }
    for (std::size_t i = 0; i < appClasses.size(); ++i)
        if (byWmClass[i].empty()) byWmClass[i] = byFileName[i];
    return byWmClass;
}

std::vector<std::string> applicationFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome) folders.push_back(std::string(dataHome) + "/applications");
    else if (home && *home) folders.push_back(std::string(home) + "/.local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    // A variable that is set but empty counts as unset.
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::stringstream stream(list);
    std::string dir;
    while (std::getline(stream, dir, ':'))
        if (!dir.empty()) folders.push_back(dir + "/applications");
    return folders;
}

} // namespace vistrel::os
