/*
 * Lays out a document window's middle column as stacked children of one widget. The canvas fills
 * the widget, and the accessibility layer, status bar, font badge and loading panel are placed
 * over it by hand in layoutLayers rather than by a layout. Each part is refreshed from a store
 * signal: status, warning and page changes rebuild the bar, loading changes show or hide the
 * panel, and the alarm opens or closes a message box. The content size is cached per layer list; a
 * large page is measured on a background thread, and a request counter drops stale results.
 */
#include "app/CanvasArea.h"

#include "app/CanvasKeyRoute.h"
#include "app/ContentViewActions.h"
#include "app/PaletteSymbols.h"
#include "canvas/CanvasRepresentable.h"
#include "canvas/PageCanvas.h"
#include "core/model/Page.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "platform/Background.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The status line's text: as long as the bar has room for, ending in an ellipsis
// when it has to give way to the content size; the whole text is its accessible name.
class StatusLabel : public QLabel {
public:
    // A zero minimum width lets the bar squeeze the label below its text width; elide then
    // shortens the shown text to fit.
    explicit StatusLabel(QWidget* parent) : QLabel(parent) { setMinimumWidth(0); }

    // Takes the whole text; `elide` fits it once the bar is laid out.
    void setStatus(const QString& status)
    {
        m_status = status;
        setAccessibleName(status);
        setText(status);
        updateGeometry();
    }
    void elide()
    {
        // A hidden label's width means nothing, so eliding waits for the resize that comes when it
        // is shown.
        if (isVisible())
            setText(fontMetrics().elidedText(m_status, Qt::ElideRight, width()));
    }
    QSize sizeHint() const override
    {
        // The preferred width is the full text's advance rounded up plus one pixel, so with room
        // the whole text shows; an advance of 80.2 gives 82.
        return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_status))) + 1, QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Re-elides whenever the layout changes the label's width.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    QString m_status;
};

QFont captionFont(const QFont& base)
{
    QFont caption = base;
    // Scales the base size, e.g. 13 pt becomes 11.05 pt.
    caption.setPointSizeF(base.pointSizeF() * 0.85);
    return caption;
}

QColor secondary(const QWidget* widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

const QColor orange(255, 149, 0);

} // namespace

CanvasArea::CanvasArea(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("canvasArea"));
    setMinimumWidth(320);

    m_canvas = new PageCanvas(this);
    m_bridge = new CanvasRepresentable(store, *m_canvas);
    // Parented to the area, so it lives, and filters keys, only as long as the area does.
    new CanvasKeyRoute(*m_canvas, this);

    m_accessibilityLayer = new QWidget(this);
    m_accessibilityLayer->setObjectName(QStringLiteral("canvas"));
    m_accessibilityLayer->setAccessibleName(QStringLiteral("canvas"));
    // The layer lies over the whole canvas but lets the mouse through to it.
    m_accessibilityLayer->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_loadingPanel = new QFrame(this);
    m_loadingPanel->setObjectName(QStringLiteral("loadingPanel"));
    m_loadingPanel->setStyleSheet(QStringLiteral("#loadingPanel { background: palette(window); border-radius: 10px; }"));
    auto* loadingLayout = new QVBoxLayout(m_loadingPanel);
    loadingLayout->setContentsMargins(24, 24, 24, 24);
    auto* spinner = new QProgressBar(m_loadingPanel);
    // A range of 0 to 0 makes the bar show a busy indicator instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(120);
    loadingLayout->addWidget(spinner);

    m_statusBar = new QWidget(this);
    m_statusBar->setObjectName(QStringLiteral("statusBar"));
    // Clicks on the bar reach the canvas beneath it.
    m_statusBar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* row = new QHBoxLayout(m_statusBar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(10);
    m_statusText = new StatusLabel(m_statusBar);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    m_fontDivider = new QWidget(m_statusBar);
    m_fontDivider->setFixedSize(1, 12);
    m_fontDivider->setStyleSheet(QStringLiteral("background: %1;").arg(secondary(this).name(QColor::HexArgb)));
    m_fontDivider->setObjectName(QStringLiteral("fontDivider"));
    m_fontSlot = new QWidget(m_statusBar);
    m_fontSlot->setObjectName(QStringLiteral("fontSlot"));
    // A child of the area rather than of the bar; this filter catches its clicks.
    m_fontBadge = new QWidget(this);
    m_fontBadge->setObjectName(QStringLiteral("fontBadge"));
    m_fontBadge->setCursor(Qt::PointingHandCursor);
    m_fontBadge->installEventFilter(this);
    auto* badgeRow = new QHBoxLayout(m_fontBadge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(4);
    auto* badgeSymbol = new QLabel(m_fontBadge);
    badgeSymbol->setPixmap(Palette::symbol(QStringLiteral("exclamationmark.triangle"), orange, 12, devicePixelRatioF()));
    m_fontBadgeText = new QLabel(m_fontBadge);
    m_fontBadgeText->setObjectName(QStringLiteral("fontBadgeText"));
    badgeRow->addWidget(badgeSymbol);
    badgeRow->addWidget(m_fontBadgeText);
    m_sizeLabel = new QLabel(m_statusBar);
    m_sizeLabel->setObjectName(QStringLiteral("sizeLabel"));
    row->addWidget(m_statusText);
    row->addWidget(m_fontDivider);
    row->addWidget(m_fontSlot);
    // The stretch pushes the size label to the right edge.
    row->addStretch(1);
    row->addWidget(m_sizeLabel);

    const QFont caption = captionFont(font());
    m_statusText->setFont(caption);
    m_fontBadgeText->setFont(caption);
    // A fixed-pitch font at the caption's size, so the digits of the size keep their widths as the
    // numbers change.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(caption.pointSizeF());
    m_sizeLabel->setFont(digits);
    const QString secondaryColour = secondary(this).name(QColor::HexArgb);
    m_statusText->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryColour));
    m_sizeLabel->setStyleSheet(QStringLiteral("color: %1;").arg(secondaryColour));
    m_fontBadgeText->setStyleSheet(QStringLiteral("color: %1;").arg(orange.name()));

    // Any of these signals rebuilds the whole bar; refreshStatus reads status, warnings and page
    // each time.
    for (auto signal : {&DocumentStore::statusChanged, &DocumentStore::fontWarningsChanged, &DocumentStore::pageChanged})
        connect(&m_store, signal, this, &CanvasArea::refreshStatus);
    for (auto signal : {&DocumentStore::isLoadingChanged, &DocumentStore::isPageLoadingChanged})
        connect(&m_store, signal, this, &CanvasArea::refreshLoading);
    connect(&m_store, &DocumentStore::alarmChanged, this, &CanvasArea::refreshAlarm);

    // Runs each refresh once, so the area matches a store that is already loading, warned or
    // alarmed.
    refreshStatus();
    refreshLoading();
    refreshAlarm();
}

QString CanvasArea::fontBadgeText(const QList<QPair<QString, QString>>& warnings)
{
    // Import notes are the pairs whose first string is "Import"; every other pair counts as a
    // substituted font.
    const qsizetype notes = std::count_if(warnings.cbegin(), warnings.cend(), [](const QPair<QString, QString>& warning) {
        return warning.first == QLatin1String("Import");
    });
    // E.g. three warnings with one "Import" give fonts 2 and notes 1, and so "2 font substituted ·
    // 1 note".
    const qsizetype fonts = warnings.size() - notes;
    QStringList parts;
    if (fonts > 0)
        parts.append(QString::number(fonts) + QStringLiteral(" font substituted"));
    if (notes > 0)
        parts.append(QString::number(notes) + (notes == 1 ? QStringLiteral(" note") : QStringLiteral(" notes")));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QString CanvasArea::fontBadgeTooltip(const QList<QPair<QString, QString>>& warnings)
{
    QStringList lines;
    for (const auto& [asked, used] : warnings)
        lines.append(asked + QStringLiteral(" \u2192 ") + used);
    return lines.join(QLatin1Char('\n'));
}

QString CanvasArea::sizeLabelText(const QSizeF& size)
{
    // A NaN or infinite side gives empty text, which hides the label.
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()))
        return {};
    // Cuts toward zero: 120.9 × 80.4 gives "120 × 80", and -3.7 gives "-3".
    const auto whole = [](double value) { return QString::number(qint64(std::trunc(value))); };
    return whole(size.width()) + QStringLiteral(" \u00d7 ") + whole(size.height());
}

QString CanvasArea::sizeLabelText(const Page& page)
{
    // Visibility is checked first, so contentBounds is only asked of a page that shows something.
    const bool showsSomething = std::any_of(page.layers.cbegin(), page.layers.cend(),
                                            [](const Layer& layer) { return layer.visible; });
    return showsSomething ? sizeLabelText(page.contentBounds().size()) : QString();
}

void CanvasArea::refreshStatus()
{
    // m_statusText is always the StatusLabel made in the constructor.
    auto* status = static_cast<StatusLabel*>(m_statusText);
    status->setStatus(m_store.status());
    const auto warnings = m_store.fontWarnings();
    m_fontDivider->setVisible(!warnings.isEmpty());
    m_fontSlot->setVisible(!warnings.isEmpty());
    m_fontBadge->setVisible(!warnings.isEmpty());
    m_fontBadgeText->setText(fontBadgeText(warnings));
    // The slot takes the badge's preferred size, so the bar keeps exactly the room the badge is
    // laid over.
    m_fontSlot->setFixedSize(m_fontBadge->sizeHint());
    m_fontBadge->setToolTip(fontBadgeTooltip(warnings));
    const std::optional<Page>& page = m_store.page();
    if (!page) {
        // With no page, both counters move together: any measure still running becomes stale, and
        // sizePending reads false.
        m_sizeLanded = ++m_sizeAsked;
        m_sizeOf.reset();
        m_sizeText.clear();
    } else if (!(m_sizeOf && m_sizeOf->sharesStorageWith(page->layers))) {
        m_sizeOf = page->layers;
        // Measuring every layer of a large page would hold up each edit of it: such a
        // page is measured off the main thread and the label follows when that is done.
        constexpr int kMeasuredAside = 2000;
        // The counter moves for every new measure, small or large, so a large page's result is
        // dropped once any later page arrives.
        const quint64 asked = ++m_sizeAsked;
        if (page->layers.layerCount() < kMeasuredAside) {
            m_sizeText = sizeLabelText(*page);
            m_sizeLanded = asked;
        } else {
            // Captures a copy of the page, so the background work measures it as it was when
            // asked.
            Background::run(this, [measured = *page] { return sizeLabelText(measured); },
                            [this, asked](const QString& text) {
                                // E.g. a result asked as 5 that lands after request 6 was made is
                                // dropped.
                                if (asked != m_sizeAsked)
                                    return;
                                m_sizeLanded = asked;
                                m_sizeText = text;
                                showSize();
                            });
        }
    }
    // While a large measure is pending, the previous text stays until the result lands.
    showSize();
}

void CanvasArea::showSize()
{
    m_sizeLabel->setText(m_sizeText);
    m_sizeLabel->setVisible(!m_sizeText.isEmpty());
    // The size label's change can move the font slot, so the overlays are placed again, then the
    // status text is re-elided to its new width.
    layoutLayers();
    static_cast<StatusLabel*>(m_statusText)->elide();
}

void CanvasArea::refreshLoading()
{
    m_loadingPanel->setVisible(m_store.isLoading() || m_store.isPageLoading());
    // Raised each time, so the panel stays above the canvas and the other overlays.
    m_loadingPanel->raise();
    layoutLayers();
}

void CanvasArea::refreshAlarm()
{
    const std::optional<DocumentStore::Alarm> alarm = m_store.alarm();
    if (!alarm) {
        // done closes the box, and its finished handler then runs with no alarm set.
        if (m_alert)
            m_alert->done(QMessageBox::Cancel);
        return;
    }
    // One box is reused: a new alarm while it is shown only changes its text and button.
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setObjectName(QStringLiteral("alarmAlert"));
        m_alert->setIcon(QMessageBox::Warning);
        m_alert->setWindowModality(Qt::WindowModal);
        // Deleted on close; the QPointer then reads null.
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        m_settingsButton = m_alert->addButton(QStringLiteral("Open Settings…"), QMessageBox::ActionRole);
        m_alert->setEscapeButton(m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole));
        // Captures the box's pointer, because m_alert is cleared inside the handler before the box
        // is gone.
        connect(m_alert, &QMessageBox::finished, this, [this, alert = m_alert.data()] {
            const bool openSettings = alert->clickedButton() == m_settingsButton;
            m_alert = nullptr;
            m_settingsButton = nullptr;
            // Writes back only when the alarm is still set, so a box closed because the alarm went
            // away changes nothing.
            if (m_store.alarm())
                m_store.setAlarm(std::nullopt);
            if (openSettings) {
                // The settings action may be empty; it is called only when it is set.
                if (const auto& open = ContentViewActions::shared().openAccountSettings)
                    open();
            }
        });
    }
    m_alert->setWindowTitle(alarm->title);
    m_alert->setText(alarm->title);
    m_alert->setInformativeText(alarm->detail);
    m_settingsButton->setVisible(alarm->settings);
    // open shows the box window-modal without blocking the event loop.
    m_alert->open();
}

void CanvasArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void CanvasArea::layoutLayers()
{
    const QRect area = rect();
    m_canvas->setGeometry(area);
    m_accessibilityLayer->setGeometry(area);
    const int barHeight = m_statusBar->sizeHint().height();
    // The bar is pinned to the bottom edge at its preferred height.
    m_statusBar->setGeometry(0, area.height() - barHeight, area.width(), barHeight);
    // Sets the bar's layout directly, so the slot has its final position now, before the badge is
    // placed over it.
    m_statusBar->layout()->setGeometry(m_statusBar->rect());
    // Maps the slot's top-left into the area's coordinates to lay the badge exactly over it.
    m_fontBadge->setGeometry(QRect(m_fontSlot->mapTo(this, QPoint(0, 0)), m_fontSlot->size()));
    const QSize panel = m_loadingPanel->sizeHint();
    // Centres the panel: in an 800×600 area, whose centre is (399, 299), a 200×100 panel gets its
    // top-left at (299, 249).
    m_loadingPanel->setGeometry(QRect(QPoint(0, 0), panel).translated(area.center() - QPoint(panel.width() / 2, panel.height() / 2)));
    raiseOverlays();
}

void CanvasArea::raiseOverlays()
{
    // Raising a widget repaints the whole area it covers even when it is on top already,
    // and the accessibility layer covers the canvas: the overlays are raised only when
    // another widget came above them.
    QWidget* const overlays[] = {m_accessibilityLayer, m_statusBar, m_fontBadge, m_loadingPanel};
    // children() is in stacking order, with the topmost last.
    const QObjectList& stack = children();
    qsizetype at = stack.size();
    bool inOrder = true;
    // Walks the overlays from the last down, matching each one against the next widget from the
    // top of the stack.
    for (qsizetype k = std::size(overlays); k-- > 0 && inOrder;) {
        // Other objects and windows of their own (an alert) stack with nothing.
        while (at > 0
               && (!stack.at(at - 1)->isWidgetType() || static_cast<const QWidget*>(stack.at(at - 1))->isWindow()))
            --at;
        // Fails when the stack runs out or a different widget sits where the overlay should be.
        inOrder = at > 0 && stack.at(--at) == overlays[k];
    }
    if (inOrder)
        return;
    // Raising them in array order leaves the loading panel topmost.
    for (QWidget* overlay : overlays)
        overlay->raise();
}

bool CanvasArea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_fontBadge && event->type() == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        // Shows the tooltip at the click point at once, and answers true so the release goes no
        // further.
        QToolTip::showText(release->globalPosition().toPoint(), m_fontBadge->toolTip(), m_fontBadge);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
