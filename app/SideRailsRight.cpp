/*
 * Builds the right rail around a vertical splitter that holds the properties section and, while
 * "showChat" is on, a chat pane that is built on demand. Changes to Defaults drive three
 * refreshes. The "shown" refresh moves the properties between the splitter and the rail layout and
 * makes or deletes the pane. The "collapsed" refresh sets the pane's size limits and animates its
 * height. The header refresh updates the title's tooltip and the clear button. placeSplit sizes
 * the panes on each Show or Resize of the splitter, and rememberChatHeight keeps the height the
 * user drags the chat to. Both stand aside while a collapse animation runs, so its passing heights
 * are neither overwritten nor remembered.
 */
#include "app/ContentView.h"
#include "app/PaletteSymbols.h"
#include "app/SideRails.h"
#include "chat/ChatPanel.h"
#include "chat/ChatSession.h"
#include "document/DocumentStore.h"
#include "inspector/PropertiesPanel.h"
#include "platform/Defaults.h"

#include <QEasingCurve>
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

// Window text at a chosen alpha gives the secondary and tertiary tints used for icons here.
QColor styled(const QWidget* widget, float alpha)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(alpha);
    return colour;
}

// The collapse button's face: the symbol in a 13 × 13 rounded box.
QIcon collapseFace(const QWidget* widget, bool collapsed)
{
    // The pixmap is allocated in device pixels and tagged with the ratio, so the 13 px logical
    // face stays sharp. At ratio 2 it is 26×26.
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap face(qRound(13 * ratio), qRound(13 * ratio));
    face.setDevicePixelRatio(ratio);
    face.fill(Qt::transparent);
    QPainter painter(&face);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(styled(widget, 0.1f));
    painter.drawRoundedRect(QRectF(0, 0, 13, 13), 3, 3);
    const QString name = collapsed ? QStringLiteral("plus") : QStringLiteral("minus");
    // The symbol is inset 2 px on each side of the 9 px symbol: 2 + 9 + 2 = 13.
    painter.drawPixmap(QRectF(2, 2, 9, 9), Palette::symbol(name, styled(widget, 0.6f), 9, ratio), QRectF());
    painter.end();
    return QIcon(face);
}

} // namespace

RightRail::RightRail(DocumentStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    setObjectName(QStringLiteral("rightRail"));
    setMinimumWidth(260);
    setMaximumWidth(520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_properties = makePropertiesSection();
    m_split = new QSplitter(Qt::Vertical, this);
    m_split->setObjectName(QStringLiteral("rightRailSplit"));
    m_split->setChildrenCollapsible(false);
    // A non-finite stored value such as NaN or infinity is ignored, and the default of 240 stays.
    // A finite value is clamped to 0–100000 before the int conversion, so it cannot overflow.
    // expandedChatHeight later raises it to at least 200.
    const double remembered = Defaults::standard().doubleOr(chatHeightKey, defaultChatHeight);
    if (std::isfinite(remembered))
        m_chatHeight = int(std::clamp(remembered, 0.0, 100000.0));
    m_split->installEventFilter(this);
    // Only a user's drag of the divider emits splitterMoved; setSizes called from code does not,
    // so only dragged heights are remembered.
    connect(m_split, &QSplitter::splitterMoved, this, &RightRail::rememberChatHeight);
    layout->addWidget(m_split);

    connect(&m_store.chat(), &ChatSession::messagesChanged, this, &RightRail::refreshChatHeader);
    // Only these four keys are acted on; every other settings change is ignored here.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == ContentView::showChatKey)
            refreshChatShown();
        else if (key == ContentView::chatCollapsedKey)
            refreshChatCollapsed(true);
        else if (key == ContentView::backendKey || key == ContentView::remoteModelKey)
            refreshChatHeader();
    });
    // m_chatShown starts empty, so this first call always builds the initial layout.
    refreshChatShown();
}

QWidget* RightRail::makePropertiesSection()
{
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("propertiesSection"));
    column->setMinimumHeight(propertiesMinimum);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(railHeader(QStringLiteral("Properties"), QString(), nullptr, nullptr, column));
    layout->addWidget(new PropertiesPanel(m_store, column), 1);
    return column;
}

std::optional<Layer> RightRail::selectedLayer() const
{
    const std::optional<QString> id = m_store.selectedLayerID();
    // With no selected id or no page there is no layer. An id that is not on the current page also
    // yields none, through the lookup.
    if (!id || !m_store.page())
        return std::nullopt;
    return LayerLookup::find(*id, m_store.page()->layers);
}

QWidget* RightRail::makeChatPane()
{
    // The pane is parented to the splitter at once; the caller then adds it as the splitter's
    // second widget.
    auto* pane = new QWidget(m_split);
    pane->setObjectName(QStringLiteral("chatPane"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_collapse = new QToolButton(pane);
    m_collapse->setObjectName(QStringLiteral("chatCollapse"));
    m_collapse->setAutoRaise(true);
    m_collapse->setIconSize(QSize(13, 13));
    // The button only flips the setting. The pane itself changes when Defaults::changed comes back
    // into refreshChatCollapsed(true).
    connect(m_collapse, &QToolButton::clicked, this, [] {
        Defaults& defaults = Defaults::standard();
        defaults.set(ContentView::chatCollapsedKey, !defaults.boolOr(ContentView::chatCollapsedKey, false));
    });
    m_clear = new QToolButton(pane);
    m_clear->setObjectName(QStringLiteral("chatClear"));
    m_clear->setAutoRaise(true);
    m_clear->setToolTip(QStringLiteral("Clear conversation"));
    m_clear->setIconSize(QSize(14, 14));
    // Clearing sets an empty message list; messagesChanged then reaches refreshChatHeader, which
    // disables this button.
    connect(m_clear, &QToolButton::clicked, this, [this] { m_store.chat().setMessages({}); });

    m_chatHeader = railHeader(QStringLiteral("Tavelquill Chat"), QString(), m_collapse, m_clear, pane);
    m_chatHeader->setObjectName(QStringLiteral("chatHeader"));
    layout->addWidget(m_chatHeader);

    auto* panel = new ChatPanel(m_store, pane);
    m_chatPanel = panel;
    layout->addWidget(panel, 1);
    return pane;
}

// Worked values: with total 700 and a wanted height of 240, room = max(400, 200) = 400, giving
// 240. With total 450, room = max(150, 200) = 200, giving 200. With total 700 and a wanted height
// of 600, the result is 400. Room is never below 200, so the clamp bounds stay in order.
int RightRail::expandedChatHeight(int total) const
{
    // The inspector keeps its ideal height while the chat can give way.
    const int room = std::max(total - propertiesIdeal, expandedChatMinimum);
    return std::clamp(m_chatHeight, expandedChatMinimum, room);
}

void RightRail::placeSplit()
{
    // While an animation runs, its own valueChanged handler sets the sizes.
    const bool animating = m_animation && m_animation->state() == QAbstractAnimation::Running;
    // A hidden or zero-height splitter has nothing to size. The next Show or Resize event calls
    // this again.
    if (!m_chatPane || animating || !m_split->isVisible() || m_split->height() <= 0)
        return;
    // The handle's width is left out, so the two panes fill exactly the remaining height.
    const int total = m_split->height() - m_split->handleWidth();
    const bool collapsed = Defaults::standard().boolOr(ContentView::chatCollapsedKey, false);
    // For example, with total 700, an expanded chat wanting 240 gives sizes {460, 240}, and a
    // collapsed chat gives {669, 31}.
    const int chat = collapsed ? collapsedChatHeight : expandedChatHeight(total);
    m_split->setSizes({total - chat, chat});
}

void RightRail::rememberChatHeight()
{
    const bool animating = m_animation && m_animation->state() == QAbstractAnimation::Running;
    // Only an expanded, settled pane's height is the user's choice. The collapsed 31 px, or a
    // height in the middle of an animation, would overwrite the wanted height.
    if (!m_chatPane || animating || Defaults::standard().boolOr(ContentView::chatCollapsedKey, false))
        return;
    m_chatHeight = m_chatPane->height();
    // The height is also stored in the settings, so rails made later start at it.
    Defaults::standard().set(chatHeightKey, m_chatHeight);
}

bool RightRail::eventFilter(QObject* watched, QEvent* event)
{
    // A window is laid out more than once as it comes up (its frame is applied again
    // once tabbed): every new size of the split places the panes afresh.
    if (watched == m_split && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
        placeSplit();
    // The event is always passed on and never consumed.
    return QWidget::eventFilter(watched, event);
}

void RightRail::refreshChatShown()
{
    const bool shown = Defaults::standard().boolOr(ContentView::showChatKey, true);
    if (m_chatShown == shown)
        return;
    m_chatShown = shown;
    if (shown) {
        // insertWidget moves the properties out of the rail's own layout and into the splitter's
        // first slot.
        m_split->insertWidget(0, m_properties);
        m_chatPane = makeChatPane();
        // A new pane is built each time the chat is shown, and the old one is deleted on hide.
        // That deletion is why the pane-related members are QPointers.
        m_split->addWidget(m_chatPane);
        // A taller or shorter window changes the inspector's height, not the chat's.
        m_split->setStretchFactor(0, 1);
        m_split->setStretchFactor(1, 0);
        m_split->show();
        // The pane is not animated here, so it starts out with its final limits.
        refreshChatCollapsed(false);
        placeSplit();
        refreshChatHeader();
    } else {
        // The properties go back into the rail layout before the pane is deleted. Deleting the
        // pane nulls the QPointers, which makes the refresh methods return early.
        layout()->addWidget(m_properties);
        delete m_chatPane;
        m_split->hide();
    }
}

void RightRail::refreshChatCollapsed(bool animated)
{
    if (!m_chatPane)
        return;
    const bool collapsed = Defaults::standard().boolOr(ContentView::chatCollapsedKey, false);
    // Activities bring the chat into view by setting the state it may already have: a
    // settled pane that is already so keeps the height the user gave it.
    if (animated && !m_animation && m_chatPanel->isVisibleTo(m_chatPane) != collapsed)
        return;
    m_collapse->setIcon(collapseFace(this, collapsed));
    m_collapse->setToolTip(collapsed ? QStringLiteral("Show the conversation") : QStringLiteral("Fold it away"));
    m_chatPanel->setVisible(!collapsed);
    // Stopping the running animation deletes it, through DeleteWhenStopped. The new move starts
    // from the pane's current height.
    if (m_animation)
        m_animation->stop();

    const int from = m_chatPane->height();
    const int to = collapsed ? collapsedChatHeight : expandedChatHeight(m_split->height() - m_split->handleWidth());
    // The pane may pass through every height while it moves, then keeps its limits.
    const auto settle = [pane = m_chatPane, collapsed] {
        if (!pane)
            return;
        pane->setMinimumHeight(collapsed ? collapsedChatHeight : expandedChatMinimum);
        pane->setMaximumHeight(collapsed ? collapsedChatHeight : QWIDGETSIZE_MAX);
    };
    // While moving, the pane's limits are loosened. Once settled, a collapsed pane has min = max =
    // 31, and an expanded one has min 200 and no maximum.
    m_chatPane->setMinimumHeight(collapsedChatHeight);
    m_chatPane->setMaximumHeight(QWIDGETSIZE_MAX);
    // When not animating, or while the rail is hidden, the final limits are applied now, and
    // placeSplit sets the sizes on a later Show or Resize.
    if (!animated || !isVisible()) {
        settle();
        return;
    }
    auto* animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(collapseAnimationMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(from);
    animation->setEndValue(to);
    // Each step gives the chat the animated height and the properties the rest. For example,
    // collapsing moves the chat from 240 to 31 over 150 ms.
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const int total = m_split->height() - m_split->handleWidth();
        m_split->setSizes({total - value.toInt(), value.toInt()});
    });
    // settle captures the pane through a QPointer, so finishing after the pane has been deleted
    // does nothing.
    connect(animation, &QVariantAnimation::finished, this, settle);
    // The animation frees itself when it stops. m_animation then reads null, which placeSplit and
    // rememberChatHeight treat as not running.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void RightRail::refreshChatHeader()
{
    if (!m_chatPane)
        return;
    if (auto* title = m_chatHeader->findChild<QLabel*>(QStringLiteral("railTitle")))
        title->setToolTip(QStringLiteral("Using ") + ContentView::chatModel());
    const QList<ChatMessage>& messages = m_store.chat().messages();
    // The clear button is disabled while the conversation is empty. Its icon is re-tinted on every
    // call.
    m_clear->setEnabled(!messages.isEmpty());
    const QColor tertiary = styled(this, 0.35f);
    m_clear->setIcon(Palette::symbolIcon(QStringLiteral("trash"), tertiary, styled(this, 0.15f)));
}
