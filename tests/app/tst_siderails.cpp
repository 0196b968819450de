/*
 * Qt Test suite for the content window's side rails. It covers depth-first layer lookup by id, the
 * left rail's empty state, page list, add-page button and rename prompt, and how the properties
 * panel reacts to the selection. It also covers the right rail's splitter between properties and
 * chat, whose chat height and collapsed state are stored in Defaults and read by new windows.
 * Windows are built by shownWindow around their own DocumentStore. `cleanup` resets the shared
 * ContentViewActions and the defaults after each test, so stored heights and flags do not carry
 * over.
 */
#include "tests/support/TestSupport.h"

#include "app/ContentView.h"
#include "app/ContentViewActions.h"
#include "app/SideRails.h"
#include "inspector/PropertiesPanel.h"
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"
#include "tests/app/WindowFixtures.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QMouseEvent>
#include <QVariantAnimation>

using windowfixtures::group;
using windowfixtures::rectangle;

namespace {

// Takes the layer by value and returns the copy with the given id, so tests can look layers up by
// a known id.
Layer withID(Layer layer, const QString& id)
{
    layer.id = id;
    return layer;
}

// A 10x10 gray rectangle with the given id and name.
Layer box(const QString& id, const QString& name)
{
    return withID(rectangle(QRectF(0, 0, 10, 10), Qt::gray, name), id);
}

// Top level: "board" (artboard) holding "inner" (group) holding "deep"; "shape"
// (combined shape) holding "member"; "twin" twice, the outer one first.
LayerList tree()
{
    Layer shape = withID(Layer(LayerKind::makeShapeGroup()), QStringLiteral("shape"));
    shape.kind.children.append(box(QStringLiteral("member"), QStringLiteral("Member")));
    // The outer group and the box inside it both have the id "twin", so the lookup's order decides
    // which one is found.
    Layer outerTwin = withID(group(QStringLiteral("Outer twin"), {box(QStringLiteral("twin"), QStringLiteral("Inner twin"))}),
                             QStringLiteral("twin"));
    LayerList layers;
    layers.append(withID(group(QStringLiteral("Board"),
                               {withID(group(QStringLiteral("Inner"), {box(QStringLiteral("deep"), QStringLiteral("Deep"))}),
                                       QStringLiteral("inner"))},
                               true),
                         QStringLiteral("board")));
    layers.append(shape);
    layers.append(outerTwin);
    return layers;
}

struct Window {
    // Declared before `view`, so the store is built first and destroyed last; the view is
    // constructed with a reference to it.
    DocumentStore store;
    ContentView view{store};
};

std::unique_ptr<Window> shownWindow(bool withDocument = true)
{
    auto window = std::make_unique<Window>();
    // Without a document the store is left empty, which shows the left rail's empty state.
    if (withDocument) {
        // Three pages: "Cover" holds one layer with id "a" named "Alpha"; "Second" and "Third" are
        // empty.
        window->store.adopt(windowfixtures::document({{QStringLiteral("Cover"), {box(QStringLiteral("a"), QStringLiteral("Alpha"))}},
                                                      {QStringLiteral("Second"), {}},
                                                      {QStringLiteral("Third"), {}}}),
                            {});
    }
    // A fixed 1200x760 size keeps the rail heights below predictable.
    window->view.resize(1200, 760);
    window->view.show();
    return window;
}

template <typename T>
T* named(const QWidget& root, const char* name)
{
    // Returns null when no child of type T has that object name.
    return root.findChild<T*>(QString::fromLatin1(name));
}

} // namespace

class TestSideRails : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // Replaces the shared actions, including openAccountSettings, with a default-constructed
        // set.
        ContentViewActions::shared() = ContentViewActions();
        tq::test::clearDefaults();
    }

    void lookupSearchesDepthFirst_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("top level") << "board" << "Board";
        // "deep" is two levels down, inside the artboard's inner group.
        QTest::newRow("group in artboard") << "deep" << "Deep";
        QTest::newRow("in combined shape") << "member" << "Member";
        // The outer twin is returned because a layer is checked before its children.
        QTest::newRow("outer twin first") << "twin" << "Outer twin";
        // No match gives no layer, which the test compares as a null name.
        QTest::newRow("absent") << "nowhere" << QString();
    }

    void lookupSearchesDepthFirst()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        const std::optional<Layer> found = LayerLookup::find(id, tree());
        QCOMPARE(found ? found->name : QString(), name);
    }

    void leftRailShowsTheEmptyStateWithoutADocument()
    {
        auto window = shownWindow(false);
        QVERIFY(named<QWidget>(window->view, "emptyState")->isVisible());
        QVERIFY(!named<QWidget>(window->view, "leftRailSplit")->isVisible());
        QStringList texts;
        for (const QLabel* text : named<QWidget>(window->view, "emptyState")->findChildren<QLabel*>())
            texts.append(text->text());
        QVERIFY(texts.contains(QStringLiteral("Drop a document here")));
        QVERIFY(texts.contains(QStringLiteral(".lq or .sketch")));
        int panels = 0;
        // The first open hook counts each call and returns no URL, so clicking Open runs it
        // without opening a document.
        DocumentStore::setOpenHooks({[&](DocumentStore&) {
                                         ++panels;
                                         return std::optional<QUrl>();
                                     },
                                     {}, {}, {}});
        QTest::mouseClick(named<QPushButton>(window->view, "openDocument"), Qt::LeftButton);
        DocumentStore::setOpenHooks({});
        QCOMPARE(panels, 1);

        // A new document has a single page, so the page list shows one row.
        window->store.newDocument();
        QVERIFY(!named<QWidget>(window->view, "emptyState")->isVisible());
        QVERIFY(named<QWidget>(window->view, "leftRailSplit")->isVisible());
        QCOMPARE(named<QListView>(window->view, "pageList")->model()->rowCount(), 1);
    }

    void addPageButtonComesBeforeTheTitle()
    {
        auto window = shownWindow();
        auto* add = named<QToolButton>(window->view, "add-page");
        QCOMPARE(add->accessibleName(), QStringLiteral("add-page"));
        QCOMPARE(add->toolTip(), QStringLiteral("Add a page"));
        QLabel* title = nullptr;
        for (QLabel* candidate : add->parentWidget()->findChildren<QLabel*>()) {
            if (candidate->text() == QLatin1String("Pages"))
                title = candidate;
        }
        QVERIFY(title);
        // The add button's right edge lies left of the "Pages" title's left edge.
        QVERIFY(add->geometry().right() < title->geometry().left());
        QTest::mouseClick(add, Qt::LeftButton);
        // The three fixture pages plus the added one give 4.
        QCOMPARE(window->store.source()->pageCount(), 4);
        QCOMPARE(named<QListView>(window->view, "pageList")->model()->rowCount(), 4);
    }

    void renamePrompt()
    {
        auto window = shownWindow();
        LeftRail* rail = window->view.leftRail();
        // Page indexes start at zero, so 1 is "Second".
        rail->beginRename(1);
        QDialog* prompt = rail->renamePrompt();
        QVERIFY(prompt);
        QCOMPARE(prompt->windowTitle(), QStringLiteral("Rename Page"));
        auto* field = named<QLineEdit>(*prompt, "renameField");
        QCOMPARE(field->text(), QStringLiteral("Second"));
        QCOMPARE(field->placeholderText(), QStringLiteral("Name"));
        // The field is labelled, and the prompt is wide enough for its whole title beside
        // the application's name.
        auto* label = qobject_cast<QLabel*>(prompt->findChild<QFormLayout*>()->labelForField(field));
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("Name:"));
        QVERIFY(prompt->isVisible());
        const QString shownTitle = QStringLiteral("Rename Page \u2014 Tavelquill");
        // Room for the title bar's buttons beside the title.
        QVERIFY(prompt->width() > QFontMetrics(QApplication::font()).horizontalAdvance(shownTitle) + 120);
        QTest::mouseClick(named<QPushButton>(*prompt, "cancelButton"), Qt::LeftButton);
        // Cancelling ends the rename and leaves the name as it was.
        QVERIFY(!rail->renamingPage());
        QCOMPARE(window->store.source()->pages().at(1).name, QStringLiteral("Second"));

        rail->beginRename(1);
        field = named<QLineEdit>(*rail->renamePrompt(), "renameField");
        QVERIFY(QTest::qWaitForWindowExposed(rail->renamePrompt()));
        field->clear();
        // The trailing space is typed on purpose; the stored name "Details" shows it is trimmed.
        QTest::keyClicks(field, QStringLiteral("Details "));
        QTest::mouseClick(named<QPushButton>(*rail->renamePrompt(), "renameButton"), Qt::LeftButton);
        QCOMPARE(window->store.source()->pages().at(1).name, QStringLiteral("Details"));
        QCOMPARE(named<QListView>(window->view, "pageList")->model()->index(1, 0).data().toString(), QStringLiteral("Details"));
        QVERIFY(!rail->renamingPage());
    }

    void propertiesShowTheOneSelectedLayer_data()
    {
        QTest::addColumn<QStringList>("selection");
        QTest::addColumn<QString>("shows");
        QTest::newRow("none") << QStringList() << "No selection";
        QTest::newRow("one") << QStringList{"a"} << "Alpha";
        // Several ids of which one is on the page: that layer, in the one-layer form.
        QTest::newRow("two, one on the page") << QStringList{"a", "b"} << "Alpha";
        QTest::newRow("not on page") << QStringList{"gone"} << "No selection";
    }

    void propertiesShowTheOneSelectedLayer()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, shows);
        auto window = shownWindow();
        window->store.setSelection(QSet<QString>(selection.begin(), selection.end()));
        // selectedLayer() has a value only for the exact selection {"a"}, yet with {"a","b"} the
        // panel still names Alpha.
        QCOMPARE(window->view.selectedLayer().has_value(), selection == QStringList{QStringLiteral("a")});
        // The properties panel's summary (or header) names what is selected.
        QWidget* shown = named<PropertiesPanel>(window->view, "propertiesPanel")->content();
        const QList<QLabel*> labels = shown->findChildren<QLabel*>();
        QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [&shows](const QLabel* label) {
            return label->text() == shows
                && (label->objectName() == QLatin1String("selected-layer") || label->objectName() == QLatin1String("selection-summary"));
        }));
    }

    void hiddenChatLeavesPropertiesAlone()
    {
        // With chat hidden, no chat pane is built at all, the splitter is hidden and only the
        // properties section shows.
        Defaults::standard().set(ContentView::showChatKey, false);
        auto window = shownWindow();
        QVERIFY(!window->view.rightRail()->chatPane());
        QVERIFY(!named<QWidget>(window->view, "rightRailSplit")->isVisible());
        QVERIFY(named<QWidget>(window->view, "propertiesSection")->isVisible());
        QVERIFY(!named<QWidget>(window->view, "chatPanel"));
    }

    void collapsedChatIsOnlyItsHeader()
    {
        Defaults::standard().set(ContentView::chatCollapsedKey, true);
        auto window = shownWindow();
        // A second window is opened to check that expanding the chat here also expands the chat in
        // the other window.
        auto other = shownWindow();
        QWidget* pane = window->view.rightRail()->chatPane();
        // The pane's height is waited for rather than read at once.
        QVERIFY(tq::test::waitUntil([&] { return pane->height() == RightRail::collapsedChatHeight; }));
        auto* collapse = named<QToolButton>(*pane, "chatCollapse");
        QCOMPARE(collapse->toolTip(), QStringLiteral("Show the conversation"));
        QVERIFY(!named<QWidget>(*pane, "chatPanel")->isVisible());

        QTest::mouseClick(collapse, Qt::LeftButton);
        QCOMPARE(collapse->toolTip(), QStringLiteral("Fold it away"));
        QVERIFY(tq::test::waitUntil([&] { return pane->height() >= RightRail::expandedChatMinimum; }));
        QVERIFY(named<QWidget>(*pane, "chatPanel")->isVisible());
        QVERIFY(tq::test::waitUntil(
            [&] { return other->view.rightRail()->chatPane()->height() >= RightRail::expandedChatMinimum; }));
    }

    // The inspector gets the height the chat leaves: the chat keeps its height (the one
    // last dragged to, remembered for new windows) as the window grows or shrinks.
    void inspectorTakesTheHeightTheChatLeaves()
    {
        auto window = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window->view));
        auto* split = named<QSplitter>(window->view, "rightRailSplit");
        QWidget* properties = named<QWidget>(window->view, "propertiesSection");
        QWidget* chat = window->view.rightRail()->chatPane();
        // The splitter's usable height is its height minus the single handle between the sections.
        const int total = split->height() - split->handleWidth();
        // Room is needed for at least 300 for properties plus the chat's default 240.
        QVERIFY(total > 300 + 240);
        QCOMPARE(chat->height(), 240);
        QCOMPARE(properties->height(), total - 240);

        // Growing the window by 200 grows the splitter by 200; the chat keeps 240, so properties
        // get total-240+200 = total-40.
        window->view.resize(1200, 960);
        QVERIFY(tq::test::waitUntil([&] { return split->height() - split->handleWidth() == total + 200; }));
        QCOMPARE(chat->height(), 240);
        QCOMPARE(properties->height(), total - 40);

        // Dragging the divider up by 100 gives the chat 100 more, and is remembered.
        QSplitterHandle* handle = split->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        // The press point is fixed in global coordinates, because the handle moves during the drag
        // and its local coordinates shift.
        const QPoint start = handle->mapToGlobal(grip); // the handle moves with the drag
        const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            const QPoint global = start + (at - grip);
            QMouseEvent event(type, handle->mapFromGlobal(global), global,
                              type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
        send(QEvent::MouseMove, grip - QPoint(0, 50), Qt::LeftButton);
        send(QEvent::MouseMove, grip - QPoint(0, 100), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, grip - QPoint(0, 100), Qt::NoButton);
        // 240 plus the 100 px drag gives 340, which is also stored in Defaults as a double.
        QCOMPARE(chat->height(), 340);
        QCOMPARE(Defaults::standard().doubleOr(RightRail::chatHeightKey, 0), 340.0);

        // A shorter window: the chat gives way so that the inspector keeps 300; taller
        // again, the chat has its 340 back.
        window->view.resize(1200, 760 - (total - 560));
        QVERIFY(tq::test::waitUntil([&] { return split->height() - split->handleWidth() == 560; }));
        QCOMPARE(properties->height(), 300);
        QCOMPARE(chat->height(), 260);
        window->view.resize(1200, 960);
        QVERIFY(tq::test::waitUntil([&] { return split->height() - split->handleWidth() == total + 200; }));
        // Taller again, the chat returns to its remembered 340, so squeezing it did not overwrite
        // the stored height.
        QCOMPARE(chat->height(), 340);

        auto next = shownWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&next->view));
        // A new window reads the remembered 340.
        QCOMPARE(next->view.rightRail()->chatPane()->height(), 340);

        // Another window's divider changes the remembered height; then an activity brings
        // this window's open chat into view: its height stays.
        Defaults::standard().set(RightRail::chatHeightKey, 260);
        Defaults::standard().set(ContentView::chatCollapsedKey, false);
        const QList<QVariantAnimation*> moves = window->view.rightRail()->findChildren<QVariantAnimation*>();
        // No height animation is running on this rail, and its chat keeps 340 despite the stored
        // 260.
        QVERIFY(std::none_of(moves.cbegin(), moves.cend(),
                             [](const QVariantAnimation* move) { return move->state() == QAbstractAnimation::Running; }));
        QCOMPARE(chat->height(), 340);
    }

    void inspectorKeepsItsIdealHeightWhenThereIsRoom_data()
    {
        QTest::addColumn<double>("remembered");
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<bool>("chatAtItsLeast");
        // A remembered 5000 is more than fits, so properties keep their ideal height and the chat
        // gets the rest.
        QTest::newRow("a chat taller than the rail allows") << 5000.0 << 760 << false;
        // A remembered 20 is raised to the chat's expanded minimum.
        QTest::newRow("a chat shorter than its least") << 20.0 << 760 << true;
        // In a 480-high window the chat drops to its minimum so properties get as much room as
        // possible.
        QTest::newRow("a short window") << 240.0 << 480 << true;
    }

    void inspectorKeepsItsIdealHeightWhenThereIsRoom()
    {
        QFETCH(double, remembered);
        QFETCH(int, windowHeight);
        QFETCH(bool, chatAtItsLeast);
        Defaults::standard().set(RightRail::chatHeightKey, remembered);
        auto window = std::make_unique<Window>();
        window->view.resize(1200, windowHeight);
        window->view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window->view));
        auto* split = named<QSplitter>(window->view, "rightRailSplit");
        const int total = split->height() - split->handleWidth();
        const int chat = window->view.rightRail()->chatPane()->height();
        const int properties = named<QWidget>(window->view, "propertiesSection")->height();
        if (chatAtItsLeast)
            QCOMPARE(chat, RightRail::expandedChatMinimum);
        else
            QCOMPARE(properties, RightRail::propertiesIdeal);
        // Whichever limit applies, the two sections always share the whole usable height, and
        // properties never drop below their minimum.
        QCOMPARE(chat + properties, total);
        QVERIFY(properties >= RightRail::propertiesMinimum);
    }

    void clearNeedsMessages()
    {
        // Picks a remote backend and model so the rail title's tooltip names that model.
        Defaults::standard().set(ContentView::backendKey, QStringLiteral("openRouter"));
        Defaults::standard().set(ContentView::remoteModelKey, QStringLiteral("vendor/model-2"));
        auto window = shownWindow();
        QWidget* pane = window->view.rightRail()->chatPane();
        QCOMPARE(named<QLabel>(*pane, "railTitle")->toolTip(), QStringLiteral("Using vendor/model-2"));
        auto* clear = named<QToolButton>(*pane, "chatClear");
        QCOMPARE(clear->toolTip(), QStringLiteral("Clear conversation"));
        // Clear is disabled while the conversation is empty, enabled once it has a message, and
        // disabled again after clearing.
        QVERIFY(!clear->isEnabled());
        window->store.chat().setMessages({ChatMessage(ChatRole::user, QStringLiteral("Make it blue"))});
        QVERIFY(clear->isEnabled());
        QTest::mouseClick(clear, Qt::LeftButton);
        QVERIFY(window->store.chat().messages().isEmpty());
        QVERIFY(!clear->isEnabled());
    }
};

TQ_TEST_MAIN(TestSideRails)
#include "tst_siderails.moc"
