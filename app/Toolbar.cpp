/*
 * Builds the document toolbar. From left to right it holds the app icon, the insert menu button, a
 * tool badge centred between two spacers, the path tools, and the select, undo, save, ask and
 * export buttons. All of its visible state is worked out in refresh(), which runs on store
 * signals, on two settings keys and on palette changes. refresh() recomputes each button's icon,
 * enablement, tooltip and visibility. Several steps compare a cache key or string before setting
 * anything, so repeated refreshes cause no relayout or re-polish. The insert menu's keys are bound
 * as QShortcut objects on each show, skipping any sequence that a menu bar action already holds.
 */
#include "app/Toolbar.h"

#include "app/ContentView.h"
#include "app/ContentViewActions.h"
#include "app/PaletteSymbols.h"
#include "core/model/Page.h"
#include "core/commands/Shortcuts.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QToolButton>

namespace {

constexpr int appIconSize = 22;
// The dynamic property is set on a button while its tool is active; setSymbol keeps it in step.
const char* const highlightedProperty = "highlighted";

// The Active colour group is used, so the accent keeps its colour while the window is inactive.
QColor accent(const QWidget* widget) { return widget->palette().color(QPalette::Active, QPalette::Highlight); }

// The thumbnail drawn into a 22 × 22 box with rounded corners (radius 5).
QPixmap roundedThumbnail(const QPixmap& source, qreal ratio)
{
    // The box is worked out in device pixels: at ratio 2 it is 44×44, with a corner radius of 10
    // device pixels.
    const int pixels = qRound(appIconSize * ratio);
    QPixmap result(pixels, pixels);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, pixels, pixels), 5 * ratio, 5 * ratio);
    painter.setClipPath(clip);
    painter.drawPixmap(QRect(0, 0, pixels, pixels), source);
    painter.end();
    // The ratio is set after painting, because the painter worked in device pixels; the result
    // shows as 22 logical pixels.
    result.setDevicePixelRatio(ratio);
    return result;
}

// A menu button drawn like the other items, without a menu arrow: the menu opens
// below the button when it is clicked.
void popUpOnClick(QToolButton* button, QMenu* menu)
{
    QObject::connect(button, &QToolButton::clicked, menu, [button, menu] {
        // The menu opens at the button's bottom-left corner, mapped to global coordinates.
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    });
}

// Every key sequence the actions hold, their submenus' included.
void collectKeys(const QList<QAction*>& actions, QList<QKeySequence>& keys)
{
    for (QAction* action : actions) {
        // shortcuts() gives every sequence an action holds, not only its first one. The recursion
        // reaches actions nested in submenus.
        keys.append(action->shortcuts());
        if (QMenu* menu = action->menu())
            collectKeys(menu->actions(), keys);
    }
}

} // namespace

// The page's layers and the selected id the path items were last worked out for.
struct Toolbar::PathAsked {
    // The held copy of the layer list shares storage with the page's list, so sharesStorageWith
    // can tell whether the page's list is still the same one.
    LayerList layers;
    QString id;
    bool path = false;
};

Toolbar::~Toolbar() = default;

// Caches the store's canEditPath answer for one pair of page layer list and selected id. With no
// page or no selection, nothing is cached and the store is asked each time.
bool Toolbar::pathSelected()
{
    const std::optional<Page>& page = m_store.page();
    const std::optional<QString> id = m_store.selectedLayerID();
    if (!page || !id) {
        m_pathAsked.reset(); // the layers of a page left behind are not held on to
        return m_store.canEditPath();
    }
    // The answer is recomputed when the selected id differs, or when the page's layer list no
    // longer shares storage with the held copy, as happens once that list is replaced or changed.
    if (!m_pathAsked || m_pathAsked->id != *id || !m_pathAsked->layers.sharesStorageWith(page->layers))
        m_pathAsked.reset(new PathAsked{page->layers, *id, m_store.canEditPath()});
    return m_pathAsked->path;
}

Toolbar::Toolbar(DocumentStore& store, QWidget* parent) : QToolBar(parent), m_store(store)
{
    setObjectName(QStringLiteral("documentToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(18, 18));

    m_appIcon = new QLabel(this);
    m_appIcon->setObjectName(QStringLiteral("appIcon"));
    m_appIcon->setContentsMargins(14, 0, 0, 0);
    // addWidget returns the QAction that holds the widget. Hiding that action is what removes the
    // widget from the toolbar.
    m_appIconItem = addWidget(m_appIcon);

    m_insert = addButton(QStringLiteral("insert"), QStringLiteral("Insert"),
                         QStringLiteral("Insert artboard, shape, vector, text or image"));
    buildInsertMenu();

    // Expanding spacers on both sides keep the badge centred between the left and right groups of
    // buttons.
    addSpacer();
    m_badge = new QWidget(this);
    m_badge->setObjectName(QStringLiteral("toolBadge"));
    m_badge->setAttribute(Qt::WA_StyledBackground);
    auto* badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(9, 3, 9, 3);
    badgeRow->setSpacing(5);
    m_badgeSymbol = new QLabel(m_badge);
    m_badgeTitle = new QLabel(m_badge);
    badgeRow->addWidget(m_badgeSymbol, 0, Qt::AlignVCenter);
    badgeRow->addWidget(m_badgeTitle, 0, Qt::AlignVCenter);
    m_badgeItem = addWidget(m_badge);
    addSpacer();

    m_editPoints = addButton(QStringLiteral("editPoints"), QStringLiteral("Edit Points"),
                             QStringLiteral("Edit the points of the selected path (Return)"));
    // The last action is the one addButton's addWidget has just appended, so it is the one that
    // holds this button.
    m_editPointsItem = actions().constLast();
    connect(m_editPoints, &QToolButton::clicked, this, [this] {
        // The click acts only while the store allows path editing, and then it raises the token by
        // one.
        if (m_store.canEditPath())
            m_store.setEditPathToken(m_store.editPathToken() + 1);
    });

    m_scissors = addButton(QStringLiteral("scissors"), QStringLiteral("Scissors"),
                           QStringLiteral("Scissors — click a segment to cut it out (C)"));
    m_scissorsItem = actions().constLast();
    connect(m_scissors, &QToolButton::clicked, this, [this] { m_store.armScissors(); });

    m_select = addButton(QStringLiteral("select"), QStringLiteral("Select"), QString());
    connect(m_select, &QToolButton::clicked, this, [this] { m_store.setTool(DocumentStore::Tool::select); });

    m_undo = addButton(QStringLiteral("undo"), QStringLiteral("Undo"), QStringLiteral("Undo"));
    connect(m_undo, &QToolButton::clicked, this, [this] { m_store.undo(); });

    m_save = addButton(QStringLiteral("save"), QStringLiteral("Save"), QStringLiteral("Save"));
    connect(m_save, &QToolButton::clicked, this, [this] { m_store.save(); });

    m_ask = addButton(QStringLiteral("ask"), QStringLiteral("Ask"), QString());
    connect(m_ask, &QToolButton::clicked, this, [] { ContentView::postShowCommandBar(); });

    m_export = addButton(QStringLiteral("export"), QStringLiteral("Export"), QString());
    buildExportMenu();

    for (auto signal : {&DocumentStore::toolChanged, &DocumentStore::selectionChanged, &DocumentStore::pageChanged,
                        &DocumentStore::canUndoChanged, &DocumentStore::isDirtyChanged, &DocumentStore::sourceChanged})
        connect(&m_store, signal, this, &Toolbar::refresh);
    // Of all the settings keys, only showChat and appIconTheme lead to a refresh.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == ContentView::showChatKey || key == QLatin1String("appIconTheme"))
            refresh();
    });
    refresh();
}

QString Toolbar::badgeTooltip(const QString& toolTitle)
{
    return toolTitle + QStringLiteral(" mode — press Esc to go back to the cursor");
}

QString Toolbar::selectTooltip(bool selecting)
{
    return selecting ? QStringLiteral("Select tool") : QStringLiteral("Back to the cursor (Esc)");
}

QString Toolbar::askTooltip(bool chatShown)
{
    // The key text comes from the shortcut table's "ask" entry, so the tooltip shows whatever that
    // entry holds.
    const QString key = Shortcuts::lookup(QStringLiteral("ask")).displayText();
    return (chatShown ? QStringLiteral("Hide chat (") : QStringLiteral("Show chat (")) + key + QLatin1Char(')');
}

QToolButton* Toolbar::addButton(const QString& name, const QString& text, const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setText(text);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Each button takes the toolbar's icon size, 18×18.
    button->setIconSize(iconSize());
    addWidget(button);
    return button;
}

void Toolbar::addSpacer()
{
    auto* spacer = new QWidget(this);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(spacer);
}

void Toolbar::buildInsertMenu()
{
    m_insertMenu = new QMenu(m_insert);
    m_insertMenu->setObjectName(QStringLiteral("insertMenu"));
    popUpOnClick(m_insert, m_insertMenu);

    // Adds an action to the insert menu. When an id is given, it also sets that entry's key from
    // the shortcut table, and bindInsertKeys later binds those keys.
    const auto item = [this](const QString& title, const QString& shortcutID, std::function<void()> action) {
        QAction* entry = m_insertMenu->addAction(title, this, std::move(action));
        if (!shortcutID.isEmpty())
            entry->setShortcut(Shortcuts::lookup(shortcutID).keySequence());
        return entry;
    };
    const auto insert = [this](const QString& kind, const QString& actionName) {
        return [this, kind, actionName] { m_store.insert(kind, actionName); };
    };
    const auto tool = [this](DocumentStore::Tool tool) { return [this, tool] { m_store.setTool(tool); }; };

    item(QStringLiteral("Artboard"), QStringLiteral("insertArtboard"),
         insert(QStringLiteral("artboard"), QStringLiteral("Insert Artboard")));
    // This item is kept so that refresh can enable it only while something is selected.
    m_artboardFromSelection = item(QStringLiteral("Artboard from Selection"), QString(),
                                   [this] { m_store.insertArtboardFromSelection(); });
    m_insertMenu->addSeparator();
    item(QStringLiteral("Vector"), QStringLiteral("vector"), tool(DocumentStore::Tool::pen));
    item(QStringLiteral("Brush"), QStringLiteral("brush"), [this] {
        m_store.setTool(DocumentStore::Tool::brush);
        m_store.setStatus(QStringLiteral("Paint on a picture. Escape when you're done."));
    });
    item(QStringLiteral("Text"), QStringLiteral("insertText"), tool(DocumentStore::Tool::text));
    item(QStringLiteral("Image…"), QString(), [this] { m_store.insertImage(); });
    m_insertMenu->addSeparator();
    item(QStringLiteral("Rectangle"), QStringLiteral("insertRect"), tool(DocumentStore::Tool::rect));
    item(QStringLiteral("Oval"), QStringLiteral("insertOval"), tool(DocumentStore::Tool::oval));
    item(QStringLiteral("Star"), QString(), insert(QStringLiteral("star"), QStringLiteral("Insert Star")));
    item(QStringLiteral("Polygon"), QString(), insert(QStringLiteral("polygon"), QStringLiteral("Insert Polygon")));
}

void Toolbar::showEvent(QShowEvent* event)
{
    QToolBar::showEvent(event);
    // The keys are bound on every show, once the toolbar is inside its window, so window() finds
    // that window's menu bars.
    bindInsertKeys();
}

void Toolbar::bindInsertKeys()
{
    // The shortcuts from the last show are deleted first, so repeated shows do not pile up
    // duplicate bindings.
    qDeleteAll(m_insertKeys);
    m_insertKeys.clear();
    QList<QKeySequence> held;
    for (const QMenuBar* bar : window()->findChildren<QMenuBar*>())
        collectKeys(bar->actions(), held);
    for (QAction* entry : m_insertMenu->actions()) {
        const QKeySequence keys = entry->shortcut();
        // Entries with no key, or with a sequence a menu bar action already holds, are skipped.
        // Two bindings of one sequence would be ambiguous, and neither would fire.
        if (keys.isEmpty() || held.contains(keys))
            continue;
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, entry, [this, entry] {
            // The key does nothing while the insert button is disabled (no source) or the entry
            // itself is disabled.
            if (m_insert->isEnabled() && entry->isEnabled())
                entry->trigger();
        });
        m_insertKeys.append(shortcut);
    }
}

void Toolbar::buildExportMenu()
{
    m_exportMenu = new QMenu(m_export);
    m_exportMenu->setObjectName(QStringLiteral("exportMenu"));
    popUpOnClick(m_export, m_exportMenu);
    m_exportMenu->addAction(QStringLiteral("Export This Page as SVG…"), this, [this] { m_store.exportCurrentPage(); });
    m_exportMenu->addAction(QStringLiteral("Export All Pages as SVG…"), this, [this] { m_store.exportAllPages(); });
}

void Toolbar::setSymbol(QToolButton* button, const QString& symbol, bool highlighted)
{
    const QPalette& colours = palette();
    // A highlighted button takes the accent colour, and any other takes window text. The Disabled
    // text colour becomes the icon's disabled look.
    const QColor tint = highlighted ? accent(this) : colours.color(QPalette::Active, QPalette::WindowText);
    const QIcon icon = Palette::symbolIcon(symbol, tint, colours.color(QPalette::Disabled, QPalette::WindowText));
    // Icons come from a cache: the same one again is no change (and no relayout).
    if (button->icon().cacheKey() != icon.cacheKey())
        button->setIcon(icon);
    // Setting a property again sends its change event all the same.
    if (button->property(highlightedProperty) != QVariant(highlighted))
        button->setProperty(highlightedProperty, highlighted);
}

void Toolbar::refresh()
{
    const bool hasSource = m_store.source() != nullptr;
    const DocumentStore::Tool tool = m_store.tool();
    const bool selecting = tool == DocumentStore::Tool::select;
    const bool canEditPath = pathSelected();
    const bool chatShown = Defaults::standard().boolOr(ContentView::showChatKey, true);

    refreshAppIcon();
    setSymbol(m_insert, QStringLiteral("plus"), false);
    m_insert->setEnabled(hasSource);
    // "Artboard from Selection" is enabled only while the selection is non-empty.
    m_artboardFromSelection->setEnabled(!m_store.selection().isEmpty());

    refreshBadge();
    // The badge shows the current tool, so it is hidden while the select tool is active.
    m_badgeItem->setVisible(!selecting);

    setSymbol(m_editPoints, QStringLiteral("point.topleft.down.to.point.bottomright.curvepath"), false);
    // Edit Points and Scissors both appear only while pathSelected reports that the selected path
    // can be edited.
    m_editPointsItem->setVisible(canEditPath);
    setSymbol(m_scissors, QStringLiteral("scissors"), tool == DocumentStore::Tool::scissors);
    m_scissorsItem->setVisible(canEditPath);

    setSymbol(m_select, QStringLiteral("cursorarrow"), selecting);
    m_select->setToolTip(selectTooltip(selecting));

    setSymbol(m_undo, QStringLiteral("arrow.uturn.backward"), false);
    // The undo tooltip is the store's title for the next undo.
    m_undo->setEnabled(m_store.canUndo());
    m_undo->setToolTip(m_store.undoTitle());
    setSymbol(m_save, QStringLiteral("square.and.arrow.down"), false);
    m_save->setEnabled(m_store.isDirty());

    setSymbol(m_ask, chatShown ? QStringLiteral("sparkles.fill") : QStringLiteral("sparkles"), false);
    m_ask->setToolTip(askTooltip(chatShown));

    setSymbol(m_export, QStringLiteral("square.and.arrow.up"), false);
    m_export->setEnabled(hasSource);
}

void Toolbar::refreshBadge()
{
    const DocumentStore::Tool tool = m_store.tool();
    const QColor tint = accent(this);
    // These values decide how the badge looks: symbol, title, ARGB tint, pixel ratio and font. A
    // change to any of them changes the joined key and rebuilds the badge.
    const QStringList made = {DocumentStore::symbol(tool), DocumentStore::title(tool), tint.name(QColor::HexArgb),
                              QString::number(devicePixelRatioF()), font().key()};
    const QString shown = made.join(QLatin1Char('|'));
    if (shown == m_badgeShown)
        return;
    m_badgeShown = shown;
    m_badgeSymbol->setPixmap(Palette::symbol(DocumentStore::symbol(tool), tint, 12, devicePixelRatioF()));
    m_badgeTitle->setText(DocumentStore::title(tool));
    m_badge->setToolTip(badgeTooltip(DocumentStore::title(tool)));
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    caption.setWeight(QFont::Medium);
    m_badgeTitle->setFont(caption);
    // The fill is the tint at 12% alpha: qRound(0.12 × 255) = qRound(30.6) = 31.
    const QColor fill(tint.red(), tint.green(), tint.blue(), qRound(0.12 * 255));
    // Half the badge's height as the radius gives rounded pill ends. For example, a 22 px tall
    // badge gets an 11 px radius.
    const int radius = m_badge->sizeHint().height() / 2;
    const QString sheet = QStringLiteral("#toolBadge { background: %1; border-radius: %2px; } QLabel { color: %3; }")
                              .arg(fill.name(QColor::HexArgb))
                              .arg(radius)
                              .arg(tint.name());
    // A style sheet set again re-polishes the badge even when it is the same.
    if (m_badge->styleSheet() != sheet)
        m_badge->setStyleSheet(sheet);
}

void Toolbar::refreshAppIcon()
{
    const auto& provider = ContentViewActions::shared().appIconThumbnail;
    // The provider is optional. Without one, or when it returns a null pixmap, the icon's toolbar
    // item is hidden.
    const QPixmap thumbnail = provider ? provider() : QPixmap();
    m_appIconItem->setVisible(!thumbnail.isNull());
    const QString shown =
        QString::number(thumbnail.cacheKey()) + QLatin1Char('@') + QString::number(devicePixelRatioF());
    // The rounded icon is redrawn only when the thumbnail's cache key or the pixel ratio changes.
    if (thumbnail.isNull() || shown == m_appIconShown)
        return;
    m_appIconShown = shown;
    m_appIcon->setPixmap(roundedThumbnail(thumbnail, devicePixelRatioF()));
}

void Toolbar::changeEvent(QEvent* event)
{
    QToolBar::changeEvent(event);
    // The icons and the badge have their colours painted into them, so a palette change runs
    // refresh() to recompute them.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}
