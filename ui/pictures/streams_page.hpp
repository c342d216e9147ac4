#pragma once
// The "Picture in Picture" page: the introduction, a notice while screen recording is not
// allowed, the "New Picture" menu (every connected display, then every application with
// windows), and one editor per stored picture in the controller's order (stream_section).

#include <map>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

#include "ui/pictures/stream_section.hpp"

class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vistrel {

class RedrawWhenShown;

// An application offered by "Show a Window of …".
struct StreamApplication {
    QString name;
    QString bundleID; // the identity a window picture looks for
    bool operator==(const StreamApplication&) const = default;
};

class StreamsSections : public QWidget {
    Q_OBJECT
public:
    StreamsSections(StreamController& controller, DisplayManager& manager, StreamsEnvironment environment,
                    QWidget* parent = nullptr);

    // The applications with windows, this program left out, each identity once, sorted by
    // name (case-insensitive, in the locale's order; equal names keep the system's order).
    static std::vector<StreamApplication> appsWithWindows(os::RunningApplications* applications);

    void refresh();
    // Fills the "New Picture" menu from the displays and applications of this moment.
    void fillMenu();

    QMenu* newPictureMenu() const { return menu_; }
    QWidget* permissionRow() const { return permissionRow_; }
    std::vector<StreamSection*> editors() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    // Scrolls the editor into view and gives its first control the keyboard.
    void revealEditor(StreamSection* editor);

    StreamController& controller_;
    DisplayManager& manager_;
    StreamsEnvironment environment_;

    QGroupBox* section_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* permissionRow_ = nullptr;
    QLabel* permissionText_ = nullptr;
    QPushButton* allow_ = nullptr;
    QToolButton* newPicture_ = nullptr;
    QMenu* menu_ = nullptr;
    QLabel* footer_ = nullptr;
    QVBoxLayout* editorsLayout_ = nullptr;
    std::map<Uuid, StreamSection*> editors_;
    RedrawWhenShown* whenShown_ = nullptr;
    // The picture just made from the "New Picture" menu, whose editor is brought into view
    // once it is there.
    std::optional<Uuid> reveal_;
};

} // namespace vistrel
