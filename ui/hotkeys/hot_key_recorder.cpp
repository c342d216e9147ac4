#include "ui/hotkeys/hot_key_recorder.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "os/keys/stored_keys.hpp"
#include "services/hotkeys/hot_key_manager.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/rows_in_place.hpp"
#include "ui/common/section_style.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {
namespace {

// The keyboard symbol of a Qt key, shifted symbols of a US keyboard taken back to their
// key ("!" is the 1 key): the combination names the key, Shift is in the modifiers.
std::optional<os::KeyCode> symbolOfQtKey(int key, bool keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<os::KeyCode>(key - Qt::Key_A + 'a');
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<os::KeyCode>(0xffb0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk: return 0xffaa;
        case Qt::Key_Plus: return 0xffab;
        case Qt::Key_Minus: return 0xffad;
        case Qt::Key_Period: return 0xffae;
        case Qt::Key_Slash: return 0xffaf;
        case Qt::Key_Equal: return 0xffbd;
        case Qt::Key_Enter: return os::keys::keypadEnter;
        default: break;
        }
    }
    if (key > 0x20 && key < 0x7f) {
        static const std::string shifted = "!@#$%^&*()_+{}|:\"<>?~";
        static const std::string plain = "1234567890-=[]\\;',./`";
        const auto at = shifted.find(static_cast<char>(key));
        return static_cast<os::KeyCode>(at == std::string::npos ? key : plain[at]);
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return static_cast<os::KeyCode>(0xffbe + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Space: return os::keys::space;
    case Qt::Key_Escape: return os::keys::escape;
    case Qt::Key_Return: return os::keys::returnKey;
    case Qt::Key_Enter: return os::keys::keypadEnter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return os::keys::tab;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    default: return std::nullopt;
    }
}

bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
    }
}

} // namespace

HotKeyRecorderRow::HotKeyRecorderRow(QString title, QString key, HotKeyManager& manager,
                                     std::function<QString(const QString&)> ownerTitle, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), manager_(manager), ownerTitle_(std::move(ownerTitle)) {
    setObjectName(QStringLiteral("hotKeyRow_") + key_);
    // The title and the controls on one line, a warning under both: across the whole row,
    // not squeezed under the controls.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 2, 0, 2);
    outer->setSpacing(4);
    auto* row = new QHBoxLayout();
    outer->addLayout(row);
    title_ = new QLabel(title, this);
    title_->setWordWrap(true);
    // The title takes every bit of the row the controls leave; it wraps only where that is
    // too little.
    row->addWidget(title_, 1);

    auto* line = new QHBoxLayout();
    main_ = new QPushButton(this);
    main_->setObjectName(QStringLiteral("mainButton"));
    main_->setMinimumWidth(110);
    main_->setAccessibleDescription(title);
    line->addWidget(main_);
    cancel_ = new QPushButton(this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    line->addWidget(cancel_);
    remove_ = new QToolButton(this);
    remove_->setObjectName(QStringLiteral("removeButton"));
    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::StrongFocus);
    remove_->setIcon(themedIcon("edit-clear", QStyle::SP_DialogCloseButton, this));
    // Rows with and without a combination keep their main buttons in one column.
    QSizePolicy keepPlace = remove_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keepPlace);
    line->addWidget(remove_);
    row->addLayout(line);

    warningBox_ = new QWidget(this);
    auto* warning = new QHBoxLayout(warningBox_);
    warning->setContentsMargins(0, 0, 0, 0);
    warningIcon_ = new QLabel(warningBox_);
    setSymbol(warningIcon_, themedIcon("dialog-warning", QStyle::SP_MessageBoxWarning, this));
    warning->addWidget(warningIcon_, 0, Qt::AlignTop);
    warningText_ = new QLabel(warningBox_);
    warningText_->setObjectName(QStringLiteral("warning"));
    warningText_->setWordWrap(true);
    setTone(warningText_, Tone::warning);
    warning->addWidget(warningText_, 1);
    outer->addWidget(warningBox_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    connect(main_, &QPushButton::clicked, this, [this] { recording_ ? stopRecording() : startRecording(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { stopRecording(); });
    connect(remove_, &QToolButton::clicked, this, [this] { manager_.update(key_, std::nullopt); });
    // Off screen the row only notes it is behind, and catches up once when shown.
    auto* whenShown = new RedrawWhenShown(this, [this] { refresh(); });
    const auto request = [whenShown] { whenShown->request(); };
    connect(&manager_, &HotKeyManager::hotKeysChanged, whenShown, request);
    connect(&manager_, &HotKeyManager::failedChanged, whenShown, request);
    connect(&manager_, &HotKeyManager::keyboardMapChanged, whenShown, request);
    // "None" is drawn in the secondary tone of the palette in use, whichever theme that is.
    followPalette(this, [this] { refresh(); });
}

HotKeyRecorderRow::~HotKeyRecorderRow() {
    if (filtering_) qApp->removeEventFilter(this);
    if (keyboardGrab_) keyboardGrab_->setKeyboardGrabEnabled(false);
}

void HotKeyRecorderRow::startRecording() {
    recording_ = true;
    takenBy_.reset();
    if (!filtering_) {
        qApp->installEventFilter(this);
        filtering_ = true;
    }
    if (!recordingHold_) recordingHold_ = manager_.holdForRecording();
    // Combinations other programs grab (the desktop's) come here too while the window holds
    // the keyboard; where it cannot, the program's own are still let through.
    if (!keyboardGrab_) {
        QWindow* handle = window()->windowHandle();
        if (handle && handle->setKeyboardGrabEnabled(true)) keyboardGrab_ = handle;
    }
    refresh();
}

void HotKeyRecorderRow::stopRecording() {
    recording_ = false;
    if (filtering_) {
        qApp->removeEventFilter(this);
        filtering_ = false;
    }
    if (keyboardGrab_) keyboardGrab_->setKeyboardGrabEnabled(false);
    keyboardGrab_.clear();
    recordingHold_.reset();
    refresh();
}

std::optional<HotKey> HotKeyRecorderRow::combinationOf(const QKeyEvent& event) {
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (isModifierKey(event.key())) return std::nullopt;
    // The window system's own symbol names the key best; Qt's key where it has none.
    std::optional<std::uint32_t> code;
    if (event.nativeVirtualKey() != 0) code = os::stored::keyCodeOf(event.nativeVirtualKey());
    if (!code) {
        if (const auto symbol = symbolOfQtKey(event.key(), mods & Qt::KeypadModifier))
            code = os::stored::keyCodeOf(*symbol);
    }
    if (!code) return std::nullopt;
    std::uint32_t mask = 0;
    if (mods & Qt::MetaModifier) mask |= os::stored::mask::command;
    if (mods & Qt::AltModifier) mask |= os::stored::mask::option;
    if (mods & Qt::ControlModifier) mask |= os::stored::mask::control;
    if (mods & Qt::ShiftModifier) mask |= os::stored::mask::shift;
    const HotKey hotKey{*code, mask};
    // A plain or shifted key is no combination to record (the same rule loads stored ones).
    if (hotKey.brokenRule()) return std::nullopt;
    return hotKey;
}

bool HotKeyRecorderRow::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_ || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Escape, with any modifiers, cancels: the panic combination can never be recorded.
    if (key->key() == Qt::Key_Escape) {
        if (event->type() == QEvent::KeyPress) QTimer::singleShot(0, this, [this] { stopRecording(); });
        event->accept();
        return true;
    }
    const auto combination = combinationOf(*key);
    // A plain key, Shift with a key or a lone modifier goes where it was going.
    if (!combination) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Keep the window's own shortcuts from taking the combination; it comes back as a
        // key press.
        event->accept();
        return false;
    }
    const HotKey hotKey = *combination;
    // The row changes after the event has been handled, never inside the filter.
    recording_ = false;
    QTimer::singleShot(0, this, [this, hotKey] {
        record(hotKey);
        stopRecording();
    });
    return true;
}

void HotKeyRecorderRow::record(const HotKey& hotKey) {
    const auto owner = manager_.owner(hotKey);
    if (owner && *owner != key_) {
        takenBy_ = ownerTitle_ ? ownerTitle_(*owner) : *owner;
        refresh();
        return;
    }
    manager_.update(key_, hotKey);
    refresh();
}

QString HotKeyRecorderRow::warning() const { return warningBox_->isHidden() ? QString() : warningText_->text(); }

void HotKeyRecorderRow::hideEvent(QHideEvent* event) {
    if (recording_ || filtering_) stopRecording();
    QWidget::hideEvent(event);
}

void HotKeyRecorderRow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) refresh();
    QWidget::changeEvent(event);
}

void HotKeyRecorderRow::refresh() {
    const auto hotKey = manager_.hotKey(key_);
    if (recording_) {
        main_->setText(AppLocale::localized("Press keys…"));
    } else if (!hotKey) {
        main_->setText(AppLocale::localized("None"));
    } else {
        main_->setText(hotKey->displayString());
    }
    if (!recording_ && !hotKey) setTone(main_, Tone::secondary);
    else clearTone(main_);
    cancel_->setText(AppLocale::localized("Cancel"));
    cancel_->setVisible(recording_);
    remove_->setVisible(!recording_ && hotKey.has_value());
    remove_->setToolTip(AppLocale::localized("Remove the shortcut"));
    remove_->setAccessibleName(AppLocale::localized("Remove the shortcut"));

    QString text;
    if (takenBy_) {
        text = AppLocale::localized("“%1” already uses this shortcut. Choose a different one.").arg(*takenBy_);
    } else if (manager_.failed().count(key_) != 0) {
        text = AppLocale::localized("Another app already uses this shortcut, so it does nothing here. Choose a different one.");
    } else if (!recording_ && manager_.waitsForKey(key_)) {
        text = AppLocale::localized("No key on the keyboard types this yet. The shortcut waits, and works as soon as a "
                                    "keyboard key types it.");
    }
    warningText_->setText(text);
    warningBox_->setHidden(text.isEmpty());
}

} // namespace vistrel
