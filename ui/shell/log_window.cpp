/*
 * Shows the lines of a LogModel in a table, which reads from its own copy of them. The search
 * field, the check box and Clear act on the model; when it signals linesChanged or filterChanged,
 * the window reloads the copy, and a new last line can also scroll the view. The controller makes
 * the window on the first show, places it and starts the model's refresh. Closing stops the
 * refresh and stores the frame, so each later show has to start the refresh again.
 */
#include "ui/shell/log_window.hpp"


#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "services/common/preferences.hpp"
#include "services/language/app_locale.hpp"
#include "ui/common/close_on_escape.hpp"
#include "ui/common/tones.hpp"

namespace vistrel {

namespace {
// Holds the bytes of saveGeometry. They are written when the window closes and read when the
// controller makes the window, so both places must use the same key.
const QString kFrameKey = QStringLiteral("VistrelLog");
}

LogTableModel::LogTableModel(LogModel& model, QObject* parent) : QAbstractTableModel(parent), model_(model) {
    // The view is served from this copy, not from the model, so row numbers stay valid until
    // reload() swaps the copy inside a reset.
    rows_ = model_.shown();
}

int LogTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children, so it gets 0 rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int LogTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant LogTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const LogLine& line = rows_[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0: {
            // The locale's own short time with the seconds added (12-hour locales keep AM/PM).
            const QLocale locale = QLocale::system();
            QString format = locale.timeFormat(QLocale::ShortFormat);
            // "HH:mm" becomes "HH:mm:ss" and "h:mm AP" becomes "h:mm:ss AP". A format that already
            // has seconds is left alone.
            if (!format.contains(QLatin1Char('s'))) format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
            return locale.toString(QDateTime::fromMSecsSinceEpoch(line.unixMillis).time(), format);
        }
        case 1: return QString::fromStdString(line.category);
        default: return QString::fromStdString(line.message);
        }
    }
    if (role == Qt::ForegroundRole) {
        // Drawn on the table's base colour, read at the time the row is drawn.
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, palette.color(QPalette::Base));
        // Time and category stay in the secondary tone even on a problem line; only the message
        // takes the problem colour.
        if (index.column() < 2) return toneColour(Tone::secondary, palette);
        return line.isProblem() ? toneColour(Tone::problem, palette) : palette.color(QPalette::Text);
    }
    return {};
}

void LogTableModel::reload() {
    // The copy must be replaced between begin and end: the reset makes the view drop its old
    // indexes and ask for the row count again. The selection is lost with it.
    beginResetModel();
    rows_ = model_.shown();
    endResetModel();
}

LogWindow::LogWindow(LogModel& model, Preferences* preferences, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), preferences_(preferences) {
    setObjectName(QStringLiteral("logWindow"));
    setMinimumSize(560, 320);
    resize(720, 440);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout();
    toolbar->setContentsMargins(10, 10, 10, 10);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("search"));
    search_->setMaximumWidth(260);
    search_->setClearButtonEnabled(true);
    search_->addAction(QIcon::fromTheme(QStringLiteral("edit-find"), style()->standardIcon(QStyle::SP_FileDialogContentsView)),
                       QLineEdit::LeadingPosition);
    problems_ = new QCheckBox(this);
    problems_->setObjectName(QStringLiteral("problemsOnly"));
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("copy"));
    copy_->setIcon(QIcon::fromTheme(QStringLiteral("edit-copy"), style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
    clear_ = new QPushButton(this);
    clear_->setObjectName(QStringLiteral("clear"));
    clear_->setIcon(QIcon::fromTheme(QStringLiteral("edit-clear"), style()->standardIcon(QStyle::SP_DialogResetButton)));
    toolbar->addWidget(search_);
    toolbar->addWidget(problems_);
    toolbar->addStretch(1);
    toolbar->addWidget(copy_);
    toolbar->addWidget(clear_);
    layout->addLayout(toolbar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* stack = new QGridLayout();
    table_ = new LogTableModel(model_, this);
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("lines"));
    // The model has to be set before the per-column settings below, as the header has no sections
    // to configure until then.
    view_->setModel(table_);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->horizontalHeader()->hide();
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    view_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    view_->horizontalHeader()->setStretchLastSection(true);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(mono.pointSizeF() * 0.9);
    view_->setFont(mono);
    // The category column has a fixed width, the word "displays" in this font plus 16 pixels; it
    // does not grow for a longer category.
    view_->setColumnWidth(1, QFontMetrics(mono).horizontalAdvance(QStringLiteral("displays")) + 16);
    view_->verticalHeader()->setDefaultSectionSize(QFontMetrics(mono).height() + 4);
    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("nothingLogged"));
    empty_->setAlignment(Qt::AlignCenter);
    // The label shares the table's grid cell and lies above it, so mouse events must pass through
    // to the table.
    empty_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setTone(empty_, Tone::secondary);
    stack->addWidget(view_, 0, 0);
    stack->addWidget(empty_, 0, 0, Qt::AlignCenter);
    layout->addLayout(stack, 1);

    note_ = new QLabel(this);
    note_->setContentsMargins(8, 8, 8, 8);
    setTone(note_, Tone::secondary);
    QFont caption = note_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    note_->setFont(caption);
    layout->addWidget(note_);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearch(text); });
    connect(problems_, &QCheckBox::toggled, this, [this](bool on) { model_.setProblemsOnly(on); });
    connect(copy_, &QPushButton::clicked, this, &LogWindow::copyShown);
    connect(clear_, &QPushButton::clicked, this, [this] { model_.clear(); });
    connect(&model_, &LogModel::linesChanged, this, &LogWindow::linesChanged);
    connect(&model_, &LogModel::filterChanged, this, &LogWindow::update);

    // The controls take over the filter the model already has. Their handlers are connected by
    // now, so a search text or a ticked box is handed back to the model with the value it came
    // from.
    search_->setText(model_.search());
    problems_->setChecked(model_.problemsOnly());
    retranslate();
    // Called directly because no signal has come yet: it sets whether the empty label shows and
    // remembers the newest line's id.
    linesChanged();
}

// The text comes from the model and not from the table's selection, so selecting a few rows does
// not narrow what is copied.
void LogWindow::copyShown() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(model_.shownText());
}

// Within this class the name hides QWidget::update: a call reloads the rows and does not merely
// ask for a repaint. The empty label also appears when the filter leaves no line.
void LogWindow::update() {
    table_->reload();
    empty_->setVisible(table_->rows().empty());
}

void LogWindow::linesChanged() {
    update();
    // Follow the newest line when it is among those shown.
    const auto& lines = model_.lines();
    if (lines.empty() || lines.back().id == lastID_) return;
    lastID_ = lines.back().id;
    const auto& rows = table_->rows();
    if (!rows.empty() && rows.back().id == lastID_) view_->scrollToBottom();
}

void LogWindow::closeEvent(QCloseEvent* event) {
    model_.stopRefresh();
    // The frame is kept in the program's preferences.
    if (preferences_) preferences_->setValue(kFrameKey, saveGeometry());
    // The base class accepts the close, which hides the window. No WA_DeleteOnClose is set here,
    // so the controller's pointer remains usable for the next show.
    QWidget::closeEvent(event);
}

void LogWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// Sets the texts inside the window, at construction and again on each LanguageChange. A new
// control with a text needs its line here, or it keeps the old language.
void LogWindow::retranslate() {
    search_->setPlaceholderText(AppLocale::localized("Find in the log"));
    search_->setAccessibleName(AppLocale::localized("Search"));
    problems_->setText(AppLocale::localized("Problems only"));
    copy_->setText(AppLocale::localized("Copy"));
    clear_->setText(AppLocale::localized("Clear"));
    empty_->setText(AppLocale::localized("Nothing logged yet."));
    note_->setText(AppLocale::localized("What Vistrel wrote since it started."));
}


void LogWindowController::show() {
    if (!window_) {
        window_ = new LogWindow(model_, preferences_);
        // The title is set once, in the language chosen when the window is made.
        window_->setWindowTitle(AppLocale::localized("Vistrel Log"));
        closeOnEscape(window_);
        window_->setWindowIcon(QIcon::fromTheme(QStringLiteral("text-x-generic"),
                                                window_->style()->standardIcon(QStyle::SP_FileDialogDetailedView)));
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window_->size());
            // Centres the window as a starting place: 720 by 440 on an available area of 1920 by
            // 1040 at the origin puts its top left corner at 600, 300.
            frame.moveCenter(screen->availableGeometry().center());
            window_->setGeometry(frame);
        }
        const QByteArray saved = preferences_ ? preferences_->value(kFrameKey).toByteArray() : QByteArray();
        // Applied after the centring so that a stored frame wins; with nothing stored, or bytes
        // restoreGeometry rejects, the centred place remains.
        if (!saved.isEmpty()) window_->restoreGeometry(saved);
    }
    // Stands outside the block above because closeEvent stopped the refresh of a window that is
    // kept.
    model_.startRefresh();
    window_->show();
    // For a window that is already visible show() changes nothing, so raising and activating are
    // what bring it forward.
    window_->raise();
    window_->activateWindow();
}

} // namespace vistrel
