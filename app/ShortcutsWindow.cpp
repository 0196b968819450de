/*
 * Builds the keyboard shortcuts list and keeps a single top-level window that holds it. show()
 * reads a function-local QPointer. The first call, or any call after that window has been
 * destroyed, builds a fixed-size tool window with a ShortcutsView in it, hooks keyboard closing
 * and centres it on the primary screen; later calls reuse the same window. The view walks
 * Shortcuts::byGroup() once, in its constructor, and the helpers turn each group into a caption
 * followed by one row per entry.
 */
#include "app/ShortcutsWindow.h"

#include "app/WindowKeys.h"
#include "core/commands/Shortcuts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A function-local static is created on first use. QPointer goes null if the window is destroyed,
// so show() then builds a new one.
QPointer<QWidget>& storedWindow()
{
    static QPointer<QWidget> window;
    return window;
}

QLabel* groupTitle(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title.toUpper(), parent);
    QFont font = label->font();
    // The caption is 80% of the label's inherited size. For example, 13 pt becomes 10.4 pt.
    font.setPointSizeF(font.pointSizeF() * 0.8);
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* entryRow(const Shortcut& entry, QWidget* parent)
{
    auto* row = new QWidget(parent);
    // The row takes the entry's id as its name and its key label is named "keys", so findChild can
    // reach either one.
    row->setObjectName(entry.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(entry.title, row), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    auto* keys = new QLabel(entry.displayText(), row);
    keys->setObjectName(QStringLiteral("keys"));
    keys->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    keys->setForegroundRole(QPalette::Mid);
    layout->addWidget(keys, 0, Qt::AlignVCenter);
    return row;
}

QWidget* groupBlock(const Shortcuts::Group& group, QWidget* parent)
{
    auto* block = new QWidget(parent);
    block->setObjectName(group.title);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    // Rows sit 5 px below the caption and below each other, while whole groups are 18 px apart in
    // the view.
    layout->setSpacing(5);
    layout->addWidget(groupTitle(group.title, block));
    for (const Shortcut& entry : group.entries)
        layout->addWidget(entryRow(entry, block));
    return block;
}

} // namespace

ShortcutsView::ShortcutsView(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("shortcutsList"));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A resizable widget follows the viewport's width, so each row's stretch pushes its keys
    // against the right edge. There is no horizontal scrolling.
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);
    for (const Shortcuts::Group& group : Shortcuts::byGroup())
        layout->addWidget(groupBlock(group, content));
    // The trailing stretch keeps the groups packed at the top when the list is shorter than the
    // viewport.
    layout->addStretch(1);
    setWidget(content);
}

QWidget* ShortcutsWindow::window() { return storedWindow(); }

void ShortcutsWindow::show()
{
    QPointer<QWidget>& window = storedWindow();
    if (!window) {
        // A utility window: a title and a close button, neither resizable nor minimisable.
        window = new QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
        window->setObjectName(QStringLiteral("keyboardShortcutsWindow"));
        window->setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
        window->setFixedSize(width, height);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ShortcutsView(window));
        closeWithKeyboard(*window);
        // The window is centred with the screen's centre minus its own centre. For example, an
        // available area of 1920×1080 at the origin has its centre at (959,539) and the 420×560
        // rect has its centre at (209,279), so the window moves to (750,260). With no primary
        // screen, the window keeps its default position.
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // All three steps run on every call, so a window that was hidden or behind others comes back
    // to the front and takes focus.
    window->show();
    window->raise();
    window->activateWindow();
}
