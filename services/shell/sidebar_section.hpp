#pragma once
// The sections of the main window's sidebar. A display section names its display by
// key; two sections are equal when their kind and (for a display) their key are.

#include <QString>

#include <array>

namespace vistrel {

struct SidebarSection {
    enum class Kind { display, arrangement, virtualScreens, pictureInPicture, shortcuts, automation, settings };

    Kind kind = Kind::settings;
    QString displayKey; // only for Kind::display

    static SidebarSection display(const QString& key) { return {Kind::display, key}; }
    static SidebarSection of(Kind kind) { return {kind, {}}; }

    // The localization key of the section's title; empty for a display section.
    QString title() const;

    bool operator==(const SidebarSection& other) const {
        return kind == other.kind && (kind != Kind::display || displayKey == other.displayKey);
    }
};

// The fixed sections below the display pages, in sidebar order.
inline constexpr std::array<SidebarSection::Kind, 6> kFixedSidebarSections = {
    SidebarSection::Kind::arrangement,      SidebarSection::Kind::virtualScreens,
    SidebarSection::Kind::pictureInPicture, SidebarSection::Kind::shortcuts,
    SidebarSection::Kind::automation,       SidebarSection::Kind::settings,
};

// Shows the main window at a section; the window presenter implements it, for what opens
// a page from outside the window (the menu-bar panel's page buttons).
class MainWindowPages {
public:
    virtual ~MainWindowPages() = default;
    virtual void showMainWindowAt(const SidebarSection& section) = 0;
};

} // namespace vistrel
