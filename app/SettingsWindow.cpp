/*
 * Builds the Settings window and its Icon tab. One window per process is held in a guarded
 * pointer: `show` creates it on demand, places it only while it is hidden, then raises it, and
 * `show(Tab)` picks a tab afterwards. The Agents pane comes from a factory kept in a
 * function-local static and read only when the window is constructed. The Icon tab draws each
 * theme in a checkable tile and re-checks the tiles whenever the stored theme key changes.
 */
#include "app/SettingsWindow.h"

#include "app/AppIconTheme.h"
#include "app/PaletteSymbols.h"
#include "app/WindowKeys.h"
#include "models/ModelSettings.h"
#include "platform/Defaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPointer<SettingsWindow>& sharedWindow()
{
    // QPointer turns null when the window is destroyed, so `show` then makes a new one instead of
    // using a dangling pointer.
    static QPointer<SettingsWindow> shared;
    return shared;
}

SettingsWindow::PaneFactory& agentsPane()
{
    // Empty until `setAgentsPane` runs; the constructor tests it before calling it.
    static SettingsWindow::PaneFactory factory;
    return factory;
}

// One theme of the grid: its thumbnail over its label, outlined in the accent colour
// while it is the chosen theme.
class IconTile : public QAbstractButton {
public:
    IconTile(AppIconTheme theme, QWidget* parent) : QAbstractButton(parent), m_theme(theme)
    {
        setObjectName(QStringLiteral("iconTile.") + theme.rawValue());
        setText(theme.label());
        setAccessibleName(theme.label());
        setCheckable(true);
        // Room for the 60-pixel thumbnail (y 6 to 66) above the 18-pixel label row starting at y
        // 70.
        setFixedSize(76, 92);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        // Centred horizontally: in the 76-pixel tile the picture starts at x 8.
        const QRectF picture((width() - 60) / 2.0, 6, 60, 60);
        QPainterPath clip;
        clip.addRoundedRect(picture, 13, 13);
        if (const std::optional<QPixmap> thumbnail = m_theme.thumbnail(60)) {
            painter.save();
            painter.setClipPath(clip);
            painter.drawPixmap(picture, *thumbnail, QRectF(QPointF(), thumbnail->size()));
            painter.restore();
        } else {
            // Without a thumbnail, a faint rounded square in the text colour at 10% alpha fills
            // the same place.
            QColor quaternary = palette().color(QPalette::WindowText);
            quaternary.setAlphaF(0.1f);
            painter.fillPath(clip, quaternary);
        }
        QFont font = this->font();
        font.setPointSizeF(font.pointSizeF() * 0.8);
        painter.setFont(font);
        QColor text = palette().color(QPalette::WindowText);
        if (!isChecked())
            text.setAlphaF(0.6f);
        painter.setPen(text);
        painter.drawText(QRectF(0, 70, width(), 18), Qt::AlignCenter, this->text());
        if (isChecked()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.setBrush(Qt::NoBrush);
            // The 2-pixel pen is centred on the path, so insetting by 1 keeps the whole outline
            // inside the widget.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
        }
    }

private:
    AppIconTheme m_theme;
};

QIcon tabIcon(const QWidget* widget, const QString& symbol)
{
    const QColor ink = widget->palette().color(QPalette::WindowText);
    // The same colour serves normal and disabled states, taken from the window text when the tab
    // is built.
    return Palette::symbolIcon(symbol, ink, ink);
}

} // namespace

IconSettings::IconSettings(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("iconSettings"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(14);
    auto* title = new QLabel(tr("App Icon"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    auto* note = new QLabel(tr("Applies immediately. The file manager shows the built-in icon until the app has run once."), this);
    note->setWordWrap(true);
    QPalette secondary = note->palette();
    QColor ink = secondary.color(QPalette::WindowText);
    ink.setAlphaF(0.6f);
    secondary.setColor(QPalette::WindowText, ink);
    note->setPalette(secondary);
    layout->addWidget(note);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* grid = new QWidget(scroll);
    auto* tiles = new QGridLayout(grid);
    tiles->setContentsMargins(0, 4, 0, 4);
    tiles->setHorizontalSpacing(6);
    tiles->setVerticalSpacing(14);
    int index = 0;
    for (const AppIconTheme& theme : AppIconTheme::all()) {
        auto* tile = new IconTile(theme, grid);
        // A click toggles the tile's own check state, so `refreshSelection` runs right after and
        // sets every tile from the stored theme, re-checking a tile clicked while already chosen.
        connect(tile, &QAbstractButton::clicked, this, [this, theme] {
            theme.choose();
            refreshSelection();
        });
        // Five tiles per row: index 7 lands in row 1, column 2.
        tiles->addWidget(tile, index / 5, index % 5, Qt::AlignCenter);
        ++index;
    }
    scroll->setWidget(grid);
    layout->addWidget(scroll, 1);
    // Also follows the theme being stored from elsewhere, not just from these tiles.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(AppIconTheme::settingKey))
            refreshSelection();
    });
    refreshSelection();
}

void IconSettings::refreshSelection()
{
    // With nothing stored, "white" shows as chosen; matching is by object name, so a stored value
    // naming no theme leaves every tile unchecked.
    const QString stored = Defaults::standard().stringOr(QString::fromLatin1(AppIconTheme::settingKey), QStringLiteral("white"));
    for (IconTile* tile : findChildren<IconTile*>()) {
        tile->setChecked(tile->objectName() == QStringLiteral("iconTile.") + stored);
        tile->update();
    }
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_tabs(new QTabWidget(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(tr("Settings"));
    // Closing only hides the window, so the shared pointer stays valid and the last tab stays
    // selected.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFixedSize(width, height);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(new IconSettings(m_tabs), tabIcon(this, QStringLiteral("app.badge")), tr("Icon"));
    m_tabs->addTab(new ModelSettings(m_tabs), tabIcon(this, QStringLiteral("sparkles")), tr("Model"));
    // A factory that returns null also gets the placeholder note.
    QWidget* agents = agentsPane() ? agentsPane()(m_tabs) : nullptr;
    if (!agents) {
        auto* placeholder = new QLabel(tr("The agent server's settings appear here."), m_tabs);
        placeholder->setAlignment(Qt::AlignCenter);
        agents = placeholder;
    }
    m_tabs->addTab(agents, tabIcon(this, QStringLiteral("terminal")), tr("Agents"));
    closeWithKeyboard(*this);
}

SettingsWindow* SettingsWindow::show()
{
    if (!sharedWindow())
        sharedWindow() = new SettingsWindow();
    SettingsWindow* shown = sharedWindow();
    // A window manager may leave a new window wherever it likes, even partly off screen.
    if (!shown->isVisible())
        shown->placeForOpening();
    shown->QWidget::show();
    shown->raise();
    shown->activateWindow();
    return shown;
}

QPoint SettingsWindow::placement(const QSize& frame, const QRect& opener, const QRect& available)
{
    // Centres on the opener: a 460 × 428 frame over an opener at (100, 100) sized 1200 × 800
    // starts at (470, 286).
    QPoint at(opener.x() + (opener.width() - frame.width()) / 2, opener.y() + (opener.height() - frame.height()) / 2);
    // The far-edge limit applies first and the near edge wins last, so a frame wider than the area
    // starts at `available.left()`.
    at.setX(std::max(available.left(), std::min(at.x(), available.right() + 1 - frame.width())));
    at.setY(std::max(available.top(), std::min(at.y(), available.bottom() + 1 - frame.height())));
    return at;
}

void SettingsWindow::placeForOpening()
{
    QWidget* opener = QApplication::activeWindow();
    // The window never serves as its own opener; with no opener it centres within the primary
    // screen's available area.
    if (opener == this)
        opener = nullptr;
    QScreen* screen = opener ? opener->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    // The frame is not known before the first show: take the opener's decorations.
    const QSize decorations = opener ? opener->frameGeometry().size() - opener->size() : QSize();
    // `expandedTo` keeps each decoration size at least 0, so a negative difference cannot shrink
    // the frame below the window's own size.
    const QSize frame = size() + decorations.expandedTo(QSize(0, 0));
    move(placement(frame, opener ? opener->frameGeometry() : available, available));
}

SettingsWindow* SettingsWindow::show(Tab tab)
{
    SettingsWindow* shown = show();
    // Tab values follow the order in which the tabs were added, so the cast gives the matching
    // index.
    shown->m_tabs->setCurrentIndex(int(tab));
    return shown;
}

SettingsWindow* SettingsWindow::existing() { return sharedWindow(); }

// Only a window built after this call uses the new factory; an existing one keeps its pane.
void SettingsWindow::setAgentsPane(PaneFactory factory) { agentsPane() = std::move(factory); }
