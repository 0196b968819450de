/*
 * Checks the document TestFixture builds from command-line arguments. The mode turns on only for
 * the exact fixture flag. The tests pin the page and layer tree, frames, fills and outlines, the
 * caption added by the text flag, fresh ids on each call, and the layout-preference reset. Each
 * test builds its own document through fixtureArgs, so no document state is shared between them.
 * Only layoutResetOnlyInTestMode touches shared state, the values in Defaults::standard().
 */
#include "tests/support/TestSupport.h"

#include "app/UITestFixture.h"
#include "platform/Defaults.h"

#include <QPainterPath>

// The UI-test fixture document: its exact tree, geometry and colours.
class TestUITestFixture : public QObject {
    Q_OBJECT
private:
    // Builds an argv-style list with a program name first, then the fixture flag, then the text
    // flag only when `text` is true.
    static QStringList fixtureArgs(bool text)
    {
        QStringList arguments{QStringLiteral("tavelquill"), QStringLiteral("--ui-test-fixture")};
        if (text)
            arguments.append(QStringLiteral("--ui-test-text"));
        return arguments;
    }
    // Collects names in list order so a level of the tree can be compared as one QStringList.
    static QStringList names(const LayerList& layers)
    {
        QStringList list;
        for (const Layer& layer : layers)
            list.append(layer.name);
        return list;
    }

private Q_SLOTS:
    // "text alone" shows the text flag cannot turn the mode on by itself, and "prefix only" shows
    // that an argument merely starting with the flag does not count.
    void modeNeedsExactArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("active");
        QTest::newRow("fixture") << QStringList{"app", "--ui-test-fixture"} << true;
        QTest::newRow("text alone") << QStringList{"app", "--ui-test-text"} << false;
        QTest::newRow("prefix only") << QStringList{"app", "--ui-test-fixtures"} << false;
        QTest::newRow("none") << QStringList{"app"} << false;
    }
    void modeNeedsExactArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, active);
        QCOMPARE(TestFixture::isActive(arguments), active);
    }

    // The fixture is one page with one white 500×500 artboard; layerCount counts nested layers,
    // five here: Frame, Backdrop, Group, Circle, Photo.
    void treeAndValues()
    {
        const Document document = TestFixture::document(fixtureArgs(false));
        QCOMPARE(document.pages.size(), 1);
        const Page& page = document.pages[0];
        QCOMPARE(page.name, QStringLiteral("Page 1"));
        QCOMPARE(names(page.layers), QStringList{"Frame"});
        const Layer& frame = *page.layers.begin();
        QVERIFY(frame.isArtboard);
        QCOMPARE(frame.frame, QRectF(0, 0, 500, 500));
        QCOMPARE(frame.artboardColor, std::optional<Color>(Color::white()));
        QCOMPARE(names(frame.kind.children), (QStringList{"Backdrop", "Group"}));
        // Looks the group up by id through the page rather than by position, so the id stored in
        // the tree must resolve.
        const Layer* group = page.find(frame.kind.children.at(1).id);
        QVERIFY(group);
        QCOMPARE(group->frame, QRectF(150, 150, 200, 200));
        QCOMPARE(names(group->kind.children), (QStringList{"Circle", "Photo"}));
        QCOMPARE(page.layerCount(), 5);
    }

    // Each path: frame, fill colour, and points sampled inside and outside its outline.
    void pathLayers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("frame");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        // Sample points are in the path's own coordinates, since toPainterPath is read without the
        // layer transform; for Backdrop the outline spans 0..100, so (99,99) is just inside and
        // (101,50) just past the right edge.
        QTest::newRow("Backdrop") << "Backdrop" << QRectF(20, 20, 100, 100) << QColor::fromRgbF(0.15f, 0.15f, 0.15f)
                                  << QPointF(99, 99) << QPointF(101, 50);
        QTest::newRow("Circle") << "Circle" << QRectF(0, 0, 200, 200) << QColor::fromRgbF(0.2f, 0.4f, 0.8f)
                                << QPointF(100, 195) << QPointF(10, 10);
        QTest::newRow("Photo") << "Photo" << QRectF(20, 20, 160, 160) << QColor::fromRgbF(0.9f, 0.3f, 0.2f)
                               << QPointF(159, 1) << QPointF(161, 80);
    }
    void pathLayers()
    {
        QFETCH(QString, name);
        QFETCH(QRectF, frame);
        QFETCH(QColor, fill);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        // layersInOrder reaches nested layers, so Circle and Photo inside Group are found by name.
        const Page page = TestFixture::document(fixtureArgs(false)).pages[0];
        const QList<Layer> all = page.layersInOrder();
        const auto found = std::find_if(all.begin(), all.end(), [&](const Layer& layer) { return layer.name == name; });
        QVERIFY(found != all.end());
        QCOMPARE(found->frame, frame);
        QVERIFY(found->kind.path.closed);
        QCOMPARE(found->fills.size(), 1);
        QVERIFY(found->fills[0].paint.isSolid());
        QCOMPARE(found->fills[0].opacity, 1.0);
        // Compares through Color::matches after converting the QColor, not by exact channel
        // equality.
        QVERIFY(found->fills[0].paint.color.matches(Color::fromQColor(fill)));
        const QPainterPath outline = found->kind.path.toPainterPath();
        QVERIFY(outline.contains(inside));
        QVERIFY(!outline.contains(outside));
    }

    // With the text flag, Caption is a second top-level layer after Frame, placed at x=600, beyond
    // the 500-wide artboard.
    void captionOnlyWithTextArgument()
    {
        const Page page = TestFixture::document(fixtureArgs(true)).pages[0];
        QCOMPARE(names(page.layers), (QStringList{"Frame", "Caption"}));
        const Layer& caption = page.layers.at(1);
        QCOMPARE(caption.frame, QRectF(600, 40, 220, 40));
        QCOMPARE(caption.kind.text.string, QStringLiteral("Caption"));
        QCOMPARE(caption.kind.text.size, 24.0);
        QCOMPARE(caption.kind.text.fontName, QStringLiteral("Helvetica"));
    }

    void everyCallMakesNewIds()
    {
        const Page first = TestFixture::document(fixtureArgs(false)).pages[0];
        const Page second = TestFixture::document(fixtureArgs(false)).pages[0];
        // Two calls with identical arguments must not reuse ids, so ids are made per call rather
        // than being constants.
        QVERIFY(first.layers.at(0).id != second.layers.at(0).id);
    }

    void layoutResetOnlyInTestMode()
    {
        // Sets non-default values first; the reset without the fixture flag must leave showChat
        // false, and only the reset in fixture mode restores showChat true and chatCollapsed
        // false, so the two checks must run in this order.
        Defaults::standard().set(QStringLiteral("showChat"), false);
        Defaults::standard().set(QStringLiteral("chatCollapsed"), true);
        TestFixture::resetLayoutPreferences({QStringLiteral("app")});
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("showChat")), std::optional(false));
        TestFixture::resetLayoutPreferences(fixtureArgs(false));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("showChat")), std::optional(true));
        QCOMPARE(Defaults::standard().boolValue(QStringLiteral("chatCollapsed")), std::optional(false));
    }
};

TQ_TEST_CORE_MAIN(TestUITestFixture)
#include "tst_uitestfixture.moc"
