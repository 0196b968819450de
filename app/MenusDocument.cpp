/*
 * Builds the Path, Arrange and Tools menus. Each item is added through addStoreItem with an id
 * that matches a key of storeOperations(), so choosing it runs that operation on whichever store
 * is active at that moment. An item given a shortcut id takes its key equivalent from the shortcut
 * table, and one without gets none. Tools also holds an Ask item that posts a notification instead
 * of touching a store. Its Vectorize Image submenu is refilled by rebuildVectorize whenever the
 * labs default changes. m_vectorize is assigned in buildTools, and until then rebuildVectorize
 * returns at once.
 */
#include "app/Menus.h"
#include "platform/Defaults.h"

#include <QMenu>
#include <QMenuBar>

// The document menus Path, Arrange and Tools.

void Menus::buildPath(QMenuBar& bar)
{
    QMenu* path = addMenu(bar, QStringLiteral("Path"));
    // The four boolean operations use the item id as the shortcut id. Punch Out, Edit Path and
    // Scissors pass no shortcut id, so they have no key equivalent.
    addStoreItem(*path, QStringLiteral("union"), QStringLiteral("Union"), QStringLiteral("union"));
    addStoreItem(*path, QStringLiteral("subtract"), QStringLiteral("Subtract"), QStringLiteral("subtract"));
    addStoreItem(*path, QStringLiteral("intersect"), QStringLiteral("Intersect"), QStringLiteral("intersect"));
    addStoreItem(*path, QStringLiteral("difference"), QStringLiteral("Difference"), QStringLiteral("difference"));
    addStoreItem(*path, QStringLiteral("punchOut"), QStringLiteral("Punch Out"));
    path->addSeparator();
    addStoreItem(*path, QStringLiteral("editPath"), QStringLiteral("Edit Path"));
    addStoreItem(*path, QStringLiteral("scissors"), QStringLiteral("Scissors"));
    path->addSeparator();
    addStoreItem(*path, QStringLiteral("convertToOutlines"), QStringLiteral("Convert to Outlines"),
                 QStringLiteral("convertToOutlines"));
    addStoreItem(*path, QStringLiteral("flatten"), QStringLiteral("Flatten Path"), QStringLiteral("flatten"));
    path->addSeparator();
    // The three Simplify items have no key equivalents. The strength each one passes to the store
    // is set in storeOperations(), not here.
    QMenu* simplify = path->addMenu(QStringLiteral("Simplify"));
    addStoreItem(*simplify, QStringLiteral("simplifyLight"), QStringLiteral("Light"));
    addStoreItem(*simplify, QStringLiteral("simplifyMedium"), QStringLiteral("Medium"));
    addStoreItem(*simplify, QStringLiteral("simplifyStrong"), QStringLiteral("Strong"));
}

void Menus::buildArrange(QMenuBar& bar)
{
    QMenu* arrange = addMenu(bar, QStringLiteral("Arrange"));
    // bound adds the item straight to Arrange and reuses the id as its shortcut id. plain adds to
    // any menu it is given and never binds a key. Choosing one helper or the other is how an item
    // gets or loses its key equivalent.
    const auto bound = [this, arrange](const char* id, const char* title) {
        addStoreItem(*arrange, QString::fromLatin1(id), QString::fromLatin1(title), QString::fromLatin1(id));
    };
    const auto plain = [this](QMenu& menu, const char* id, const char* title) {
        addStoreItem(menu, QString::fromLatin1(id), QString::fromLatin1(title));
    };
    bound("bringForward", "Bring Forward");
    bound("bringToFront", "Bring to Front");
    bound("sendBackward", "Send Backward");
    bound("sendToBack", "Send to Back");
    arrange->addSeparator();
    QMenu* align = arrange->addMenu(QStringLiteral("Align"));
    plain(*align, "alignLeft", "Left");
    plain(*align, "alignHorizontalCenters", "Horizontal Centers");
    plain(*align, "alignRight", "Right");
    align->addSeparator();
    plain(*align, "alignTop", "Top");
    plain(*align, "alignVerticalMiddles", "Vertical Middles");
    plain(*align, "alignBottom", "Bottom");
    QMenu* distribute = arrange->addMenu(QStringLiteral("Distribute"));
    plain(*distribute, "distributeHorizontally", "Horizontally");
    plain(*distribute, "distributeVertically", "Vertically");
    arrange->addSeparator();
    plain(*arrange, "flipHorizontal", "Flip Horizontal");
    plain(*arrange, "flipVertical", "Flip Vertical");
    plain(*arrange, "roundToPixel", "Round to Pixel");
    arrange->addSeparator();
    bound("group", "Group");
    bound("ungroup", "Ungroup");
    arrange->addSeparator();
    bound("mask", "Use as Mask");
    bound("ignoreMask", "Ignore Mask");
    arrange->addSeparator();
    bound("hide", "Hide/Show Layer");
    bound("lock", "Lock/Unlock Layer");
}

void Menus::buildTools(QMenuBar& bar)
{
    QMenu* tools = addMenu(bar, QStringLiteral("Tools"));
    // Ask runs its own closure rather than a store operation, so it acts even when there is no
    // active store. The document windows that observe showCommandBar decide what happens.
    addItem(*tools, QStringLiteral("ask"), QStringLiteral("Ask…"), QStringLiteral("ask"), [] {
        MenuNotifications::shared().post(QString::fromLatin1(MenuNotifications::showCommandBar));
    });
    tools->addSeparator();
    addStoreItem(*tools, QStringLiteral("select"), QStringLiteral("Select"), QStringLiteral("select"));
    addStoreItem(*tools, QStringLiteral("vector"), QStringLiteral("Vector"), QStringLiteral("vector"));
    addStoreItem(*tools, QStringLiteral("brush"), QStringLiteral("Brush"), QStringLiteral("brush"));
    addStoreItem(*tools, QStringLiteral("erase"), QStringLiteral("Erase"), QStringLiteral("erase"));
    tools->addSeparator();
    addStoreItem(*tools, QStringLiteral("flattenToImage"), QStringLiteral("Flatten to Image"));
    tools->addSeparator();
    // Menus here have no section headers: the heading is an inactive line.
    tools->addSection(QStringLiteral("AI Tools"))->setObjectName(QStringLiteral("aiToolsHeading"));

    QMenu* remove = tools->addMenu(QStringLiteral("Remove"));
    addStoreItem(*remove, QStringLiteral("removeSimple"), QStringLiteral("Simple"));
    addStoreItem(*remove, QStringLiteral("removeWithAI"), pricedTitle(QStringLiteral("With AI")));
    remove->addSeparator();
    addStoreItem(*remove, QStringLiteral("removeBackground"), QStringLiteral("Background"));
    QMenu* extend = tools->addMenu(QStringLiteral("Extend Image"));
    addStoreItem(*extend, QStringLiteral("extendSimple"), QStringLiteral("Simple"));
    addStoreItem(*extend, QStringLiteral("extendWithAI"), pricedTitle(QStringLiteral("With AI")));
    // QPointer becomes null if the submenu is destroyed, which is what the guard at the top of
    // rebuildVectorize relies on.
    m_vectorize = tools->addMenu(QStringLiteral("Vectorize Image"));
    m_vectorize->setObjectName(QStringLiteral("vectorizeImage"));
    rebuildVectorize();
    // The connection uses this as its context, so it is dropped together with the Menus. Keys
    // other than labsKey leave the submenu alone.
    connect(&Defaults::standard(), &Defaults::changed, this, [this](const QString& key) {
        if (key == QLatin1String(labsKey))
            rebuildVectorize();
    });
    addStoreItem(*tools, QStringLiteral("aiDraw"), QStringLiteral("AI Draw"));
}

void Menus::rebuildVectorize()
{
    if (!m_vectorize)
        return;
    // The submenu is emptied and refilled rather than one item being toggled, which keeps the
    // items in a fixed order. The test id is also dropped from the id table, so with labs off
    // action("vectorizeFullColorTest") no longer resolves.
    m_vectorize->clear();
    m_actions.remove(QStringLiteral("vectorizeFullColorTest"));
    addStoreItem(*m_vectorize, QStringLiteral("vectorizeBlackAndWhite"), pricedTitle(QStringLiteral("Black and White")));
    addStoreItem(*m_vectorize, QStringLiteral("vectorizeFullColor"), pricedTitle(QStringLiteral("Full Color")));
    // A missing labs key reads as false. For example, setting it to true gives three items on the
    // next change signal, and setting it back to false leaves two.
    if (Defaults::standard().boolOr(QString::fromLatin1(labsKey), false))
        addStoreItem(*m_vectorize, QStringLiteral("vectorizeFullColorTest"),
                     pricedTitle(QStringLiteral("Full Color (test)")));
}
