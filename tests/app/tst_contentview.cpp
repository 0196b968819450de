/*
 * Tests for the document window's content view. Each test builds a store with its view shown at
 * 1200×760, loaded with a one-page document of two rectangles unless asked not to be. It then
 * drives the store, toolbar buttons or insert menu and checks what the view shows: enabled states,
 * tooltips, the tool badge, the app icon, column limits and the chat pane. Buttons are found by
 * object name and insert entries by exact title. cleanup resets the shared ContentViewActions and
 * clears the defaults, so a hook or setting written by one test never reaches the next.
 */
#include "tests/support/TestSupport.h"

#include "app/ContentView.h"
#include "app/ContentViewActions.h"
#include "app/Toolbar.h"
#include "chat/ChatSession.h"
#include "core/source/DocumentSource.h"
#include "document/DocumentStore.h"
#include "platform/Defaults.h"
#include "tests/app/WindowFixtures.h"
#include "tests/document/StoreFixtures.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QSplitter>
#include <QToolButton>
#include <QUndoStack>

using windowfixtures::rectangle;

namespace {

// The store is declared before the view, so it is built first and the view's reference to it is
// valid. Members are destroyed in reverse order, so the view goes before the store it refers to.
struct Window {
    DocumentStore store;
    ContentView view{store};
};

// With withDocument false the store holds no document, which newDocumentToolbar needs to see
// insert and export disabled. Otherwise Page 1 holds a red 50×40 rectangle at x 0 and a blue one
// at x 60, so the layer list always has two ids.
std::unique_ptr<Window> shownWindow(bool withDocument = true)
{
    auto window = std::make_unique<Window>();
    if (withDocument) {
        window->store.adopt(windowfixtures::document({{QStringLiteral("Page 1"),
                                                       {rectangle(QRectF(0, 0, 50, 40), Qt::red, QStringLiteral("A")),
                                                        rectangle(QRectF(60, 0, 50, 40), Qt::blue, QStringLiteral("B"))}}}),
                            {});
    }
    window->view.resize(1200, 760);
    window->view.show();
    return window;
}

// Looks the button up by object name and returns null when no button has that name.
QToolButton* item(const ContentView& view, const char* name)
{
    return view.findChild<QToolButton*>(QString::fromLatin1(name));
}

QWidget* badge(const ContentView& view) { return view.findChild<QWidget*>(QStringLiteral("toolBadge")); }

// Scans the insert menu in order and returns the first action whose text matches exactly, or null.
// Exact matching keeps "Artboard" from matching "Artboard from Selection".
QAction* insertEntry(const ContentView& view, const QString& title)
{
    for (QAction* action : view.toolbar()->insertMenu()->actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

// Collects the layer ids of the current page in page order. For the default document that gives
// two ids, first the red rectangle's, then the blue one's.
QStringList idsOf(const DocumentStore& store)
{
    QStringList ids;
    for (const Layer& layer : store.page()->layers)
        ids.append(layer.id);
    return ids;
}

// Reads the dynamic property; a button without it gives an invalid QVariant, which reads as false.
bool highlighted(const QToolButton* button) { return button->property("highlighted").toBool(); }

} // namespace

class TestContentView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        // The appIconThumbnail hook set in appIconAndBadgeFollowTheirSources lives on the shared
        // actions, so it is replaced with a default-built value here.
        ContentViewActions::shared() = ContentViewActions();
        tq::test::clearDefaults();
    }

    void columnsKeepTheirWidths()
    {
        auto window = shownWindow();
        QSplitter* columns = window->view.columns();
        QCOMPARE(columns->count(), 3);
        const QList<ContentView::ColumnWidths> widths{ContentView::sidebarWidths, ContentView::contentWidths,
                                                      ContentView::detailWidths};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(columns->widget(i)->minimumWidth(), widths[i].minimum);
            // A maximum of zero or less is treated as no cap, so only positive maxima are
            // compared.
            if (widths[i].maximum > 0)
                QCOMPARE(columns->widget(i)->maximumWidth(), widths[i].maximum);
        }
        // Asking for 2000, 10 and 2000 pixels pushes every column against its limit. The sidebar
        // and detail columns stay under their caps, and the content column keeps at least 320.
        columns->setSizes({2000, 10, 2000});
        QVERIFY(columns->widget(0)->width() <= 380);
        QVERIFY(columns->widget(1)->width() >= 320);
        QVERIFY(columns->widget(2)->width() <= 520);
    }

    void newDocumentToolbar()
    {
        auto window = shownWindow(false);
        QVERIFY(!item(window->view, "insert")->isEnabled());
        QVERIFY(!item(window->view, "export")->isEnabled());
        // A new document is clean and has no undo steps, so the subtitle is empty, save and undo
        // are off and the undo tooltip names no step.
        window->store.newDocument();
        QCOMPARE(window->view.subtitle(), QString());
        QVERIFY(!item(window->view, "save")->isEnabled());
        QVERIFY(!item(window->view, "undo")->isEnabled());
        QCOMPARE(item(window->view, "undo")->toolTip(), QStringLiteral("Undo"));
        QVERIFY(item(window->view, "insert")->isEnabled());
        QVERIFY(item(window->view, "export")->isEnabled());
        QVERIFY(item(window->view, "ask")->isEnabled());
    }

    void editThenSave()
    {
        auto window = shownWindow();
        QTemporaryDir folder;
        // The URL gives Save a target inside the temporary folder, which is removed when the test
        // ends.
        window->store.setUrl(QUrl::fromLocalFile(folder.filePath(QStringLiteral("drawing.lq"))));
        window->store.addLayer(rectangle(QRectF(0, 0, 10, 10), Qt::green, QStringLiteral("C")), QStringLiteral("Add"));
        QCOMPARE(window->view.subtitle(), QStringLiteral("Edited"));
        QVERIFY(item(window->view, "save")->isEnabled());
        QVERIFY(item(window->view, "undo")->isEnabled());
        // The tooltip names the step the button undoes.
        QCOMPARE(item(window->view, "undo")->toolTip(), QStringLiteral("Undo Add"));

        QTest::mouseClick(item(window->view, "save"), Qt::LeftButton);
        // Saving finishes later, so the test waits up to 20 s for the store to be clean and prints
        // the store's status if it never is.
        QVERIFY2(tq::test::waitUntil([&] { return !window->store.isDirty(); }, 20000), qPrintable(window->store.status()));
        QCOMPARE(window->view.subtitle(), QString());
        QVERIFY(!item(window->view, "save")->isEnabled());
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("drawing.lq"))).size() > 0);

        const int layers = window->store.page()->layers.size();
        // Undo still works after the save and removes the added layer. With Add undone there is no
        // step left to name, so the tooltip goes back to plain "Undo".
        QTest::mouseClick(item(window->view, "undo"), Qt::LeftButton);
        QCOMPARE(window->store.page()->layers.size(), layers - 1);
        QCOMPARE(item(window->view, "undo")->toolTip(), QStringLiteral("Undo"));
    }

    // The app icon shows the theme's thumbnail, remade when the theme changes and left
    // as it is through edits, selections and undo; the badge's words follow the tool
    // through the same refreshes.
    void appIconAndBadgeFollowTheirSources()
    {
        QPixmap thumbnail(66, 66);
        thumbnail.fill(Qt::red);
        // The hook captures the pixmap by reference, so refilling it blue further down changes
        // what the next call returns without setting the hook again.
        ContentViewActions::shared().appIconThumbnail = [&thumbnail] { return thumbnail; };
        auto window = shownWindow();
        auto* icon = window->view.findChild<QLabel*>(QStringLiteral("appIcon"));
        QVERIFY(icon);
        // Samples the centre pixel of the shown pixmap; with a solid fill that pixel gives the
        // fill colour.
        const auto shownColour = [icon] { return icon->pixmap().toImage().pixelColor(icon->pixmap().rect().center()); };
        Defaults::standard().set(QStringLiteral("appIconTheme"), QStringLiteral("red"));
        QCOMPARE(shownColour(), QColor(Qt::red));
        // The cache key identifies the pixmap. It is the same after the selection, edit and undo,
        // so none of them rebuilt the icon.
        const qint64 shown = icon->pixmap().cacheKey();
        window->store.setSelection({idsOf(window->store).first()});
        window->store.edit(idsOf(window->store), QStringLiteral("Fade"), std::nullopt,
                           [](Layer& layer) { layer.opacity = 0.5; });
        window->store.undo();
        QCOMPARE(icon->pixmap().cacheKey(), shown);

        thumbnail.fill(Qt::blue);
        Defaults::standard().set(QStringLiteral("appIconTheme"), QStringLiteral("blue"));
        QCOMPARE(shownColour(), QColor(Qt::blue));

        const auto badgeWords = [&window] {
            QStringList texts;
            for (const QLabel* label : badge(window->view)->findChildren<QLabel*>())
                texts << label->text();
            return texts;
        };
        using Tool = DocumentStore::Tool;
        // Switching back to rect after oval checks that the badge follows a change back to an
        // earlier tool, not just the first one set. Clearing the selection each time makes the
        // view refresh in between.
        for (const Tool tool : {Tool::rect, Tool::oval, Tool::rect}) {
            window->store.setTool(tool);
            window->store.setSelection({});
            QVERIFY(badgeWords().contains(DocumentStore::title(tool)));
            QCOMPARE(badge(window->view)->toolTip(), Toolbar::badgeTooltip(DocumentStore::title(tool)));
        }
    }

    void toolBadgeFollowsTheTool()
    {
        auto window = shownWindow();
        QToolButton* select = item(window->view, "select");
        QVERIFY(!badge(window->view)->isVisible());
        QVERIFY(highlighted(select));
        QCOMPARE(select->toolTip(), QStringLiteral("Select tool"));

        // Triggering the menu entry sets the tool the same way a user's choice would. The badge's
        // visibility changes later, hence the QTRY wait.
        insertEntry(window->view, QStringLiteral("Rectangle"))->trigger();
        QCOMPARE(window->store.tool(), DocumentStore::Tool::rect);
        QTRY_VERIFY(badge(window->view)->isVisible());
        QCOMPARE(badge(window->view)->toolTip(), QStringLiteral("Rectangle mode — press Esc to go back to the cursor"));
        QVERIFY(!highlighted(select));
        QCOMPARE(select->toolTip(), QStringLiteral("Back to the cursor (Esc)"));

        // Clicking Select while a drawing tool is active goes back to the cursor, as its changed
        // tooltip says.
        QTest::mouseClick(select, Qt::LeftButton);
        QCOMPARE(window->store.tool(), DocumentStore::Tool::select);
        QTRY_VERIFY(!badge(window->view)->isVisible());
    }

    void insertMenuEntries_data()
    {
        QTest::addColumn<QString>("title");
        // The tool is stored as an int so the column uses a type QTest already knows, and it is
        // compared as an int.
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QKeySequence>("keys");
        const QString unchanged = QStringLiteral("unchanged");
        QTest::newRow("vector") << "Vector" << int(DocumentStore::Tool::pen) << unchanged << QKeySequence();
        QTest::newRow("brush") << "Brush" << int(DocumentStore::Tool::brush)
                               << "Paint on a picture. Escape when you're done." << QKeySequence();
        QTest::newRow("text") << "Text" << int(DocumentStore::Tool::text) << unchanged << QKeySequence();
        QTest::newRow("oval") << "Oval" << int(DocumentStore::Tool::oval) << unchanged << QKeySequence();
        // Artboard keeps the Select tool and inserts an artboard at once. It is also the only row
        // with a shortcut, Ctrl+Shift+A.
        QTest::newRow("artboard") << "Artboard" << int(DocumentStore::Tool::select) << unchanged
                                  << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
    }

    void insertMenuEntries()
    {
        QFETCH(QString, title);
        QFETCH(int, tool);
        QFETCH(QString, status);
        QFETCH(QKeySequence, keys);
        auto window = shownWindow();
        // A known status is set first, so rows whose entry leaves the status alone can expect
        // "unchanged". Only Brush replaces it.
        window->store.setStatus(QStringLiteral("unchanged"));
        QAction* entry = insertEntry(window->view, title);
        QVERIFY(entry);
        QCOMPARE(entry->shortcut(), keys);
        entry->trigger();
        QCOMPARE(int(window->store.tool()), tool);
        QCOMPARE(window->store.status(), status);
        // Only the Artboard entry changes the document, so only it leaves an undo step to check.
        if (title == QLatin1String("Artboard"))
            QCOMPARE(window->store.undoManager().undoText(), QStringLiteral("Insert Artboard"));
    }

    void artboardFromSelectionNeedsASelection()
    {
        auto window = shownWindow();
        QAction* entry = insertEntry(window->view, QStringLiteral("Artboard from Selection"));
        QVERIFY(!entry->isEnabled());
        window->store.setSelection({idsOf(window->store).first()});
        QVERIFY(entry->isEnabled());
    }

    void pathItemsNeedOnePath_data()
    {
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("shown");
        QTest::newRow("none") << 0 << false;
        QTest::newRow("one path") << 1 << true;
        QTest::newRow("two layers") << 2 << false;
    }

    void pathItemsNeedOnePath()
    {
        QFETCH(int, selected);
        QFETCH(bool, shown);
        auto window = shownWindow();
        const QStringList ids = idsOf(window->store);
        // Selects the first `selected` ids in page order: 0 selects nothing, 1 the red rectangle,
        // 2 both rectangles.
        window->store.setSelection(QSet<QString>(ids.begin(), ids.begin() + selected));
        QTRY_COMPARE(item(window->view, "editPoints")->isVisible(), shown);
        QTRY_COMPARE(item(window->view, "scissors")->isVisible(), shown);
        if (!shown)
            return;
        QVERIFY(!highlighted(item(window->view, "scissors")));
        window->store.setTool(DocumentStore::Tool::scissors);
        QVERIFY(highlighted(item(window->view, "scissors")));
        // Each click on editPoints raises editPathToken by exactly one; the test checks that step
        // rather than a fixed value.
        const int token = window->store.editPathToken();
        QTest::mouseClick(item(window->view, "editPoints"), Qt::LeftButton);
        QCOMPARE(window->store.editPathToken(), token + 1);
    }

    // The path items follow the page under one selected id: the layer turned into another
    // kind, put back as a path, gone from the page, back again.
    void pathItemsFollowThePageUnderTheSelection()
    {
        auto window = shownWindow();
        const QString id = idsOf(window->store).first();
        window->store.setSelection({id});
        QTRY_VERIFY(item(window->view, "editPoints")->isVisible());
        const Page withPath = *window->store.page();
        Page notAPath = withPath;
        // The first layer is replaced by an empty group under the same id, so the selected id
        // still exists on the page but is no longer a path. The next copy removes that layer
        // altogether.
        notAPath.layers.replace(0, storefixtures::group(id, LayerList{}));
        Page without = withPath;
        without.layers.removeAt(0);
        const QList<std::pair<const Page*, bool>> steps{
            {&notAPath, false}, {&withPath, true}, {&without, false}, {&withPath, true}};
        for (const auto& [page, shown] : steps) {
            window->store.setPage(*page);
            // The selection keeps the id even when the page no longer has a layer with it, and
            // canEditPath follows what is under that id.
            QCOMPARE(window->store.selection(), QSet<QString>{id});
            QCOMPARE(window->store.canEditPath(), shown);
            QTRY_COMPARE(item(window->view, "editPoints")->isVisible(), shown);
            QTRY_COMPARE(item(window->view, "scissors")->isVisible(), shown);
        }
    }

    void askFlipsTheChatSetting()
    {
        auto window = shownWindow();
        QToolButton* ask = item(window->view, "ask");
        QCOMPARE(ask->toolTip(), QStringLiteral("Hide chat (Ctrl+K)"));
        QTest::mouseClick(ask, Qt::LeftButton);
        // Clicking Ask stores the chat setting as false and flips the tooltip to the showing
        // wording.
        QCOMPARE(Defaults::standard().boolValue(ContentView::showChatKey), std::optional<bool>(false));
        QCOMPARE(ask->toolTip(), QStringLiteral("Show chat (Ctrl+K)"));
    }

    void showChatNotificationFlipsOncePerPost()
    {
        auto first = shownWindow();
        auto second = shownWindow();
        QVERIFY(first->view.findChild<QWidget*>(QStringLiteral("chatPane")));
        // One post reaches every open view, and each view flips its pane exactly once per post:
        // both hide together and both show together on the next post.
        ContentView::postShowCommandBar();
        QVERIFY(!first->view.findChild<QWidget*>(QStringLiteral("chatPane")));
        QVERIFY(!second->view.findChild<QWidget*>(QStringLiteral("chatPane")));
        ContentView::postShowCommandBar();
        QVERIFY(first->view.findChild<QWidget*>(QStringLiteral("chatPane")));
        QVERIFY(second->view.findChild<QWidget*>(QStringLiteral("chatPane")));
    }

    // Showing the chat from the Ask item or Ctrl+K puts the typing into its composer, so
    // the words typed next are the request, not single-key tools on the canvas; the
    // chat brought into view by an operation's report leaves the focus where it is.
    void askPutsTheFocusInTheComposer()
    {
        auto window = shownWindow();
        // The view must be the active window before any widget in it can take keyboard focus.
        QApplication::setActiveWindow(&window->view);
        QVERIFY(QTest::qWaitForWindowActive(&window->view));
        // The chat starts shown, so the first click hides it and the second shows it again.
        QTest::mouseClick(item(window->view, "ask"), Qt::LeftButton);
        QVERIFY(!window->view.findChild<QWidget*>(QStringLiteral("chatPane")));
        QTest::mouseClick(item(window->view, "ask"), Qt::LeftButton);
        auto composer = [&] { return window->view.findChild<QWidget*>(QStringLiteral("chat-input")); };
        QVERIFY(tq::test::waitUntil([&] { return composer() && composer()->hasFocus(); }));

        ContentView::postShowCommandBar();
        QVERIFY(!composer());
        ContentView::postShowCommandBar();
        QVERIFY(tq::test::waitUntil([&] { return composer() && composer()->hasFocus(); }));

        // Hides the chat, moves the focus to the layer outline, then a reported problem brings the
        // chat back.
        ContentView::postShowCommandBar();
        auto* outline = window->view.findChild<QAbstractItemView*>(QStringLiteral("layerOutline"));
        QVERIFY(outline);
        outline->setFocus();
        QVERIFY(outline->hasFocus());
        window->store.chat().problem(QStringLiteral("Vectorize works on a picture."));
        QVERIFY(composer());
        // The short wait lets any deferred focus change land before checking that the outline kept
        // the focus.
        QTest::qWait(20);
        QVERIFY(outline->hasFocus());
    }

    void chatModelNamesTheBackend_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("expected");
        QTest::newRow("openRouter") << "openRouter" << "vendor/model-1";
        // The backend is compared case-sensitively, so "OpenRouter" falls back to the account
        // wording, as do an own backend and an unset one.
        QTest::newRow("other case") << "OpenRouter" << "your Tavelquill account";
        QTest::newRow("own") << "tavelquill" << "your Tavelquill account";
        QTest::newRow("unset") << QString() << "your Tavelquill account";
    }

    void chatModelNamesTheBackend()
    {
        QFETCH(QString, backend);
        QFETCH(QString, expected);
        // The null row leaves the backend key unset. The remote model is set in every row, so only
        // the backend decides which name is returned.
        if (!backend.isNull())
            Defaults::standard().set(ContentView::backendKey, backend);
        Defaults::standard().set(ContentView::remoteModelKey, QStringLiteral("vendor/model-1"));
        QCOMPARE(ContentView::chatModel(), expected);
    }
};

TQ_TEST_MAIN(TestContentView)
#include "tst_contentview.moc"
