/*
 * Runs command batches on the fixture page and checks both the reply message and the page
 * afterwards. Most tests build sample() and run JSON through fixtures::run or Page::run. They then
 * read the page back through find, lineOf, layer frames or erase strokes. Commands that work on
 * pictures get pixels from a PictureProvider lambda that returns an image only for the layer named
 * Coin. The tests cover queries, each op's message and effect, how a batch carries its working set
 * from one command to the next, and the limits on oversized batches. They also cover erasing in
 * pictures, combining, stacking, curved text, and simplifying and drawing paths.
 */
#include "CommandFixtures.h"
#include "core/commands/CommandRunner.h"
#include "tests/support/TestSupport.h"
#include "tests/imaging/SubjectFixtures.h"

#include <QPainter>
#include <QRadialGradient>

using namespace fixtures;

class TestPageRun : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void find_data();
    void find();
    void findEverythingInPageOrder();
    void ops_data();
    void ops();
    void sortOrders();
    void duplicateCopies();
    void chaining();
    void selectionRestricted();
    void vocabularyExamples();
    void describe();
    void hostileBatch();
    void eraseColor();
    void eraseColorTakesTheSharpPatches();
    void putBack();
    void keepSubjects_data();
    void keepSubjects();
    void keepSubjectsRefusals();
    void addLine();
    void curveCentresOnTheBoard();
    void combining();
    void stacking();
    void curvedTextOnANewBoard();
    void simplifyPaths();
    void addPath_data();
    void addPath();
};

// Each row is a LayerQuery in JSON and the names find must return, in page order. Names and in
// match without regard to case and on part of the name, so BLACK finds both black layers and back
// finds Back color. in takes what lies inside the named layer but not the layer itself.
void TestPageRun::find_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QStringList>("names");
    const auto row = [](const char* name, const char* query, QStringList names) {
        QTest::newRow(name) << QByteArray(query) << names;
    };
    row("name", R"({"name":"BLACK"})", {"Black blob", "Black dot"});
    row("in board", R"({"in":"back","fill":"#000000"})", {"Black blob"});
    row("in excludes the container", R"({"in":"icons"})", {"Star", "Moon"});
    row("type artboard", R"({"type":"artboard"})", {"Back color", "Front"});
    // Back color and Front are groups flagged as artboards, and type group leaves them out.
    row("type group", R"({"type":"group"})", {"Icons", "Empty"});
    row("type image", R"({"type":"image"})", {"Coin"});
    row("fill", R"({"fill":"#FFCC00"})", {"Star"});
    // Only Leaf has a border, and its default border counts as a #000000 stroke.
    row("stroke", R"({"stroke":"#000000"})", {"Leaf"});
    row("text", R"({"text":"hell"})", {"Title"});
    row("hidden", R"({"visible":false})", {"Line"});
    // Black blob, exactly 100 wide, passes minWidth 100, so the lower bound includes its value.
    row("width", R"({"minWidth":100,"maxWidth":200,"type":"path"})", {"Black blob"});
    // Only Line, built with 120 points, reaches 80.
    row("points", R"({"minPoints":80})", {"Line"});
    // maxPoints includes its value: the four-point Star and Moon pass 4.
    row("few points", R"({"maxPoints":4,"in":"icons"})", {"Star", "Moon"});
    row("empty", R"({"empty":true})", {"Empty"});
    // limit keeps the first matches in page order.
    row("limit", R"({"type":"path","limit":2})", {"Black blob", "Leaf"});
    // A limit of 0 matches nothing rather than everything.
    row("limit zero", R"({"limit":0})", {});
    row("combined", R"({"in":"front","type":"path","fill":"#000000","name":"dot"})", {"Black dot"});
}

void TestPageRun::find()
{
    QFETCH(QByteArray, query);
    QFETCH(QStringList, names);
    const Page page = sample();
    const std::optional<LayerQuery> q = LayerQuery::fromJson(query);
    QVERIFY(q);
    // No row sets selectedOnly, so the empty selection passed to find makes no difference.
    QCOMPARE(namesOf(page, page.find(*q, {})), names);
}

void TestPageRun::findEverythingInPageOrder()
{
    const Page page = sample();
    QStringList ids;
    for (const Layer& layer : page.layersInOrder())
        ids << layer.id;
    // An empty query matches every layer, in the same order layersInOrder gives.
    QCOMPARE(page.find(LayerQuery(), {}), ids);
}

// Each row runs its batch on a fresh sample page and gives the whole reply, one line per command,
// with errors prefixed by the command's number. The row then probes one layer's describe line.
void TestPageRun::ops_data()
{
    QTest::addColumn<QByteArray>("commands");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("probe");
    QTest::addColumn<QString>("expect"); // a piece of its describe line, "!piece" for absent, "<gone>"
    const auto row = [](const char* name, const char* commands, const char* message, const char* probe,
                        const char* expect) {
        QTest::newRow(name) << QByteArray(commands) << QString::fromUtf8(message) << QString::fromUtf8(probe)
                            << QString::fromUtf8(expect);
    };
    // select only reports its matches, so Black blob keeps its fill.
    row("select", R"({"op":"select","fill":"#000000"})", "Selected 2 layers.", "Black blob", "fill #000000");
    row("delete on a board", R"({"op":"delete","in":"back color","fill":"#000000"})", "Deleted 1 layer.",
        "Black blob", "<gone>");
    // The same command as the row above, probing the black dot on the Front board, which in leaves
    // out.
    row("delete keeps other boards", R"({"op":"delete","in":"back color","fill":"#000000"})",
        "Deleted 1 layer.", "Black dot", "fill #000000");
    row("delete empty containers", R"({"op":"delete","empty":true})", "Deleted 1 layer.", "Empty", "<gone>");
    row("setFill", R"({"op":"setFill","name":"leaf","color":"#ff0000"})", "Filled 1 layer with #ff0000.",
        "Leaf", "fill #ff0000");
    // Filling a group fills the paths inside it: Icons gives two layers, Star and Moon.
    row("setFill through a group", R"({"op":"setFill","name":"icons","color":"#0000ff"})",
        "Filled 2 layers with #0000ff.", "Moon", "fill #0000ff");
    // Filling an artboard sets its background, not its children's fills; the next row checks the
    // board's own line.
    row("setFill of a board", R"({"op":"setFill","type":"artboard","name":"front","color":"#eeeeee"})",
        "Filled 1 layer with #eeeeee.", "Black dot", "fill #000000");
    row("board background", R"({"op":"setFill","type":"artboard","name":"front","color":"#eeeeee"})",
        "Filled 1 layer with #eeeeee.", "Front", "background #eeeeee");
    row("setStroke", R"({"op":"setStroke","name":"Star","color":"#123456","width":3})",
        "Stroked 1 layer with #123456.", "Star", "stroke #123456 3");
    // 50 is read as a percentage and 0.25 as a fraction; both print as percents.
    row("setOpacity percent", R"({"op":"setOpacity","type":"path","fill":"#000000","value":50})",
        "Set 2 layers to 50% opacity.", "Black dot", "opacity 50%");
    row("setOpacity fraction", R"({"op":"setOpacity","name":"leaf","value":0.25})",
        "Set 1 layer to 25% opacity.", "Leaf", "opacity 25%");
    row("hide", R"({"op":"hide","name":"Leaf"})", "Hid 1 layer.", "Leaf", "hidden");
    row("show", R"({"op":"show","visible":false})", "Showed 1 layer.", "Line", "!hidden");
    row("setVisible", R"({"op":"setVisible","name":"moon","value":false})", "Hid 1 layer.", "Moon", "hidden");
    // {i} counts from 1 in match order and {name} is the old name, so the second match, Moon,
    // becomes "Icon 2 - Moon".
    row("rename", R"({"op":"rename","in":"Icons","pattern":"Icon {i} - {name}"})", "Renamed 2 layers.",
        "Icon 2 - Moon", "path");
    row("setText", R"({"op":"setText","text":"WORLD","size":30,"where":{"text":"hello"}})",
        "Changed 1 layer of text.", "Title", "“WORLD” in Helvetica 30");
    row("move", R"({"op":"move","name":"leaf","dx":5,"dy":-5})", "Moved 1 layer by 5, -5.", "Leaf", "at 205,5");
    // With only a width given, the height keeps the ratio: 100×50 resized to 200 wide becomes
    // 200×100.
    row("resize keeps proportions", R"({"op":"resize","name":"black blob","width":200})", "Resized 1 layer.",
        "Black blob", "200×100");
    row("resize both", R"({"op":"resize","name":"leaf","width":20,"height":80})", "Resized 1 layer.", "Leaf",
        "20×80");
    row("flip", R"({"op":"flip","name":"leaf","axis":"vertical"})", "Flipped 1 layer vertically.", "Leaf",
        "flipped vertically");
    row("curve", R"({"op":"curve","name":"Title","radius":200,"angle":180,"flipped":true})",
        "Curved 1 layer of text.", "Title", "curved");
    row("distort a picture", R"({"op":"distort","type":"image","corners":[0,0,0.85,0.1,0.85,0.9,0,1]})",
        "Distorted 1 layer.", "Coin", "distorted");
    // The left edges line up with the leftmost one, Star at x 0, so Moon moves from 50 to 0 and
    // keeps y 50.
    row("align", R"({"op":"align","in":"icons","edge":"left"})", "Aligned 2 layers by their left edges.", "Moon",
        "at 0,50");
    // Title is the leftmost of the three at x 0 and stays where it is.
    row("distribute", R"({"op":"distribute","in":"back color","axis":"horizontal"})",
        "Spaced 3 layers evenly across.", "Title", "at 0,300");
    // Fewer than three matches gives an error line naming the command, and Moon stays at 50,50.
    row("distribute needs three", R"({"op":"distribute","in":"icons"})",
        "Command 1 (distribute): spacing needs at least 3 layers; 2 matched.", "Moon", "at 50,50");
    row("group", R"({"op":"group","name":"Pair","where":{"in":"icons"}})", "Grouped 2 layers as “Pair”.", "Pair",
        "group “Pair”");
    row("ungroup", R"({"op":"ungroup","name":"icons"})", "Ungrouped 1 group, freeing 2 layers.", "Icons", "<gone>");
    // The children keep their page places: Moon at 50,50 inside Icons at 0,600 ends up at 50,650.
    row("ungroup keeps places", R"({"op":"ungroup","name":"icons"})", "Ungrouped 1 group, freeing 2 layers.",
        "Moon", "at 50,650");
    row("ungroup of no group", R"({"op":"ungroup","name":"leaf"})", "Command 1 (ungroup): none of the 1 layer is a group.",
        "Leaf", "path");
    row("add rect", R"({"op":"add","kind":"rect","name":"Box","x":10,"y":20,"width":30,"height":40,"fill":"#ff0000"})",
        "Added the rectangle “Box”.", "Box", "30×40 at 10,20, fill #ff0000, 4 points");
    // An ellipse with no size given is 100×100. parent matches the board without regard to case,
    // and x, y are in the board's space.
    row("add on a board", R"({"op":"add","kind":"ellipse","name":"Dot","x":5,"y":6,"parent":"FRONT"})",
        "Added the ellipse “Dot” on “Front”.", "Dot", "100×100 at 5,6");
    // x 2000 keeps the shape clear of both boards. Seven sides give 14 points, an outer and an
    // inner one for each side.
    row("add star", R"({"op":"add","kind":"star","name":"Spiky","sides":7,"innerRatio":0.3,"x":2000})",
        "Added the star “Spiky”.", "Spiky", "14 points");
    row("add text", R"({"op":"add","kind":"text","name":"Hours","text":"8760 HOURS","fontSize":40,"x":2000})",
        "Added the text “Hours”.", "Hours", "“8760 HOURS” in Helvetica 40");
    // A new artboard with no size given is 500×500.
    row("add artboard", R"({"op":"add","kind":"artboard","name":"Artboard"})", "Added the artboard “Artboard”.",
        "Artboard", "artboard “Artboard” 500×500");
    // A polygon given only a stroke is hollow with that border; 6 sides give 6 points.
    row("add hollow path stroke", R"({"op":"add","kind":"polygon","name":"Hex","sides":6,"stroke":"#000000","strokeWidth":4,"x":2000})",
        "Added the polygon “Hex”.", "Hex", "stroke #000000 4, 6 points");
    // On a path, distort reshapes the points themselves, so the layer still reads as a path.
    row("distort a shape", R"({"op":"distort","name":"leaf","corners":[0,0.2,1,0,1,1,0,0.8]})",
        "Reshaped 1 layer in perspective.", "Leaf", "path");
    // A path carries no distortion for straighten to take off. The run says so and leaves the path
    // alone.
    row("straighten a shape", R"({"op":"distort","name":"leaf","straighten":true})",
        "Command 1 (distort): 1 layer had no distortion to take off (a shape's is undone with Undo).", "Leaf", "path");
    // Later commands find layers whose places an earlier one changed, and layers it made.
    row("reorder, then fill", R"([{"op":"order","name":"star","where":"front"},{"op":"setFill","name":"moon","color":"#ff0000"}])",
        "Brought 1 layer to the front.\nFilled 1 layer with #ff0000.", "Moon", "fill #ff0000");
    row("group, then fade", R"([{"op":"group","name":"Pair","where":{"in":"icons"}},{"op":"setOpacity","name":"moon","value":0.5}])",
        "Grouped 2 layers as “Pair”.\nSet 1 layer to 50% opacity.", "Moon", "opacity 50%");
    row("delete, then fill", R"([{"op":"delete","name":"black blob"},{"op":"setFill","name":"leaf","color":"#0000ff"}])",
        "Deleted 1 layer.\nFilled 1 layer with #0000ff.", "Leaf", "fill #0000ff");
    // duplicate hands its copy on as the working set, so hide hides the copy; the first Leaf line
    // in describe stays visible.
    row("copy, then hide the copy", R"([{"op":"duplicate","name":"leaf","dx":0,"dy":0},{"op":"hide"}])",
        "Made 1 copy.\nHid 1 layer.", "Leaf", "!hidden");
    // Sorting Back color by name leaves Title, Leaf, Black blob in match order, so {i} numbers
    // Leaf as 2.
    row("sort, then number", R"([{"op":"sort","by":"name","in":"back"},{"op":"rename","in":"back","pattern":"{i} {name}"}])",
        "Sorted 3 layers by name.\nRenamed 3 layers.", "2 Leaf", "path");
    // A selector that matches nothing is not an error.
    row("nothing matched", R"({"op":"delete","name":"zzz"})", "Nothing matched.", "Leaf", "path");
    // With no selector and no selection, delete refuses rather than acting on the whole page.
    row("nothing chosen", R"({"op":"delete"})", "Command 1 (delete): nothing is selected to act on.", "Leaf",
        "path");
    row("setText without text layers", R"({"op":"setText","name":"leaf","text":"x"})",
        "Command 1 (setText): no text layer among the 1 layer.", "Leaf", "path");
}

void TestPageRun::ops()
{
    QFETCH(QByteArray, commands);
    QFETCH(QString, message);
    QFETCH(QString, probe);
    QFETCH(QString, expect);
    Page page = sample();
    // The batch runs with an empty selection.
    const CommandRun result = run(page, commands);
    QCOMPARE(result.message, message);
    const QString line = lineOf(page, probe);
    // expect is one of three forms: "<gone>" means the layer must be deleted, a leading "!" means
    // the rest must be absent from a line that still exists, and anything else is a substring the
    // line must contain.
    if (expect == QStringLiteral("<gone>"))
        QCOMPARE(line, expect);
    else if (expect.startsWith(QLatin1Char('!')))
        QVERIFY2(line != QStringLiteral("<gone>") && !line.contains(expect.mid(1)), qPrintable(line));
    else
        QVERIFY2(line.contains(expect), qPrintable(line));
}

void TestPageRun::sortOrders()
{
    Page page = sample();
    // By name inside a board: the list shows front-most first, so "Black blob" goes to the front.
    QCOMPARE(run(page, R"({"op":"sort","by":"name","in":"back"})").message, QStringLiteral("Sorted 3 layers by name."));
    QCOMPARE(namesOf(page, page.find(*LayerQuery::fromJson(R"({"in":"back"})"), {})),
             (QStringList{"Title", "Leaf", "Black blob"}));
    // With no selector, sort by position orders the five top-level layers.
    QCOMPARE(run(page, R"({"op":"sort","by":"position"})").message, QStringLiteral("Sorted 5 layers by position."));
    QStringList top;
    // page.layers runs from back to front, the reverse of the reading order listed below.
    for (const Layer& layer : page.layers)
        top << layer.name;
    // Reading order from the front: Back color (0,0), Front (600,0), Icons (0,600), Empty (200,600), Line.
    QCOMPARE(top, (QStringList{"Line", "Empty", "Icons", "Front", "Back color"}));
    // Running the sort again changes nothing and says so.
    QCOMPARE(run(page, R"({"op":"sort","by":"position"})").message,
             QStringLiteral("The 5 layers were already in order."));
}

void TestPageRun::duplicateCopies()
{
    Page page = sample();
    // Each copy steps another dx, so two copies of Leaf at x 200 land at 210 and 220. Only the
    // copies make up the result's selection.
    const CommandRun result = run(page, R"({"op":"duplicate","name":"leaf","dx":10,"times":2})");
    QCOMPARE(result.message, QStringLiteral("Made 2 copies."));
    QCOMPARE(page.find(*LayerQuery::fromJson(R"({"name":"leaf"})"), {}).size(), 3);
    QVERIFY(result.selection);
    QCOMPARE(result.selection->size(), 2);
    for (const QString& id : *result.selection) {
        QCOMPARE(page.parentOf(id), page.parentOf(idOf(page, "Leaf")));
        // The order of the two copies in the selection set is not fixed, so either x is accepted.
        QVERIFY(page.layer(id)->frame.x() == 210 || page.layer(id)->frame.x() == 220);
    }
}

void TestPageRun::chaining()
{
    Page page = sample();
    // A command without a selector acts on what the previous select matched.
    CommandRun result = run(page, R"([{"op":"select","in":"icons"},{"op":"setFill","color":"#ff00ff"},
                                     {"op":"move","dx":1}])");
    // Each command adds one line to the message.
    QCOMPARE(result.message, QStringLiteral("Selected 2 layers.\nFilled 2 layers with #ff00ff.\nMoved 2 layers by 1, 0."));
    QVERIFY(lineOf(page, "Star").contains(QStringLiteral("fill #ff00ff")));
    QVERIFY(lineOf(page, "Leaf").contains(QStringLiteral("fill #00ff00")));
    // The run hands back its last working set as the new selection.
    QCOMPARE(result.selection, (QSet<QString>{idOf(page, "Star"), idOf(page, "Moon")}));

    // Without a select, the given selection is the working set.
    page = sample();
    result = run(page, R"({"op":"hide"})", {idOf(page, "Leaf")});
    QCOMPARE(result.message, QStringLiteral("Hid 1 layer."));
    // No command here replaced the working set, so the run leaves selection unset.
    QVERIFY(!result.selection);
    QVERIFY(lineOf(page, "Leaf").contains(QStringLiteral("hidden")));

    // A select followed by a delete removes only the select's matches.
    page = sample();
    result = run(page, R"([{"op":"select","name":"dot"},{"op":"delete"}])", {idOf(page, "Leaf")});
    QCOMPARE(lineOf(page, "Black dot"), QStringLiteral("<gone>"));
    QVERIFY(lineOf(page, "Leaf") != QStringLiteral("<gone>"));
    // After the delete the working set is empty, and that empty set is what comes back.
    QCOMPARE(result.selection, QSet<QString>());

    // A copy made by duplicate is what the next command acts on.
    page = sample();
    run(page, R"([{"op":"duplicate","name":"Star","dx":100},{"op":"setFill","color":"#010203"}])");
    const QStringList stars = page.find(*LayerQuery::fromJson(R"({"name":"star"})"), {});
    QCOMPARE(stars.size(), 2);
    // find gives page order: the first star is the original, which keeps its gold, and the copy
    // takes the new fill.
    QVERIFY(page.layer(stars.at(0))->fills.first().paint.color.matches(*Color::fromHex("#ffcc00")));
    QVERIFY(page.layer(stars.at(1))->fills.first().paint.color.matches(*Color::fromHex("#010203")));
}

void TestPageRun::selectionRestricted()
{
    Page page = sample();
    const QSet<QString> selection{idOf(page, "Icons"), idOf(page, "Leaf")};
    // selectedOnly limits matches to the selection and what lies inside it. Leaf, plus Star and
    // Moon inside the selected Icons, make three paths; Icons itself is not a path.
    const CommandRun result = run(page, R"({"op":"setFill","selectedOnly":true,"type":"path","color":"#abcdef"})",
                                  selection);
    QCOMPARE(result.message, QStringLiteral("Filled 3 layers with #abcdef."));
    QVERIFY(lineOf(page, "Moon").contains(QStringLiteral("#abcdef")));
    QVERIFY(!lineOf(page, "Black dot").contains(QStringLiteral("#abcdef")));
}

void TestPageRun::vocabularyExamples()
{
    // Each step works on the page the earlier steps left behind.
    Page page = sample();
    // "remove the black from the back color artboard"
    QCOMPARE(run(page, R"({"op":"delete","in":"back color","fill":"#000000"})").message,
             QStringLiteral("Deleted 1 layer."));
    QCOMPARE(lineOf(page, "Black blob"), QStringLiteral("<gone>"));
    QVERIFY(lineOf(page, "Black dot").contains(QStringLiteral("fill #000000")));
    // "make every black path 50% opacity"
    QCOMPARE(run(page, R"({"op":"setOpacity","type":"path","fill":"#000000","value":0.5})").message,
             QStringLiteral("Set 1 layer to 50% opacity."));
    // With the blob deleted, Black dot is the only black path left, so the opacity step matches
    // just one layer.
    QVERIFY(lineOf(page, "Black dot").contains(QStringLiteral("opacity 50%")));
    // "organize the layers in the layer list by their location in the canvas"
    QVERIFY(run(page, R"({"op":"sort","by":"position"})").message.startsWith(QStringLiteral("Sorted 5 layers")));
    // The ambiguous request sends no commands: nothing to do.
    QCOMPARE(page.run({}, {}).message, QStringLiteral("Nothing to do."));
}

void TestPageRun::describe()
{
    const Page page = sample();
    const QStringList lines = page.describe(200).split(QLatin1Char('\n'));
    // One page line plus the twelve layers.
    QCOMPARE(lines.size(), 13);
    QVERIFY(lines.first().startsWith(QStringLiteral("page “Page 1”: 12 layers")));
    QCOMPARE(lines.at(1), QStringLiteral("artboard “Back color” 500×500 at 0,0, 3 layers"));
    QCOMPARE(lines.at(2), QStringLiteral("  path “Black blob” 100×50 at 10,10, fill #000000, 4 points"));
    QCOMPARE(lines.at(3), QStringLiteral("  path “Leaf” 50×50 at 200,10, fill #00ff00, stroke #000000 1, 4 points"));
    QCOMPARE(lines.at(4), QStringLiteral("  text “Title” 200×40 at 0,300, “HELLO” in Helvetica 24, fill #333333"));
    QCOMPARE(lines.last(), QStringLiteral("path “Line” 300×10 at 0,800, 120 points, hidden"));
    QVERIFY(!page.describe(200).contains(QStringLiteral("more layers")));

    // A limit of 3 shows the page line, three layer lines, and a last line counting the other
    // nine.
    const QStringList cut = page.describe(3).split(QLatin1Char('\n'));
    QCOMPARE(cut.size(), 5);
    QCOMPARE(cut.last(), QStringLiteral("… and 9 more layers not shown"));
    QCOMPARE(Page(QStringLiteral("Blank")).describe(200), QStringLiteral("page “Blank”: 0 layers"));
}

void TestPageRun::hostileBatch()
{
    // A thousand commands run; the page stays whole and every command answers.
    Page page = sample();
    QByteArray json = "[";
    // maxCommands is the most one batch may hold. Each move answers with its own line, so the
    // message has one newline fewer than there are commands.
    for (int i = 0; i < DocumentCommand::maxCommands; ++i)
        json += i ? R"(,{"op":"move","type":"path","dx":0.5})" : R"({"op":"move","type":"path","dx":0.5})";
    json += "]";
    const CommandRun result = run(page, json);
    QCOMPARE(result.message.count(QLatin1Char('\n')), DocumentCommand::maxCommands - 1);
    // Each move applies its 0.5 to Leaf, so Leaf moves 0.5 × maxCommands in all.
    QCOMPARE(page.layer(idOf(page, "Leaf"))->frame.x(), 200 + 0.5 * DocumentCommand::maxCommands);

    // Copies of copies stop at the run's budget instead of growing without bound.
    page = sample();
    QByteArray copies = "[";
    for (int i = 0; i < 10; ++i)
        copies += i ? R"(,{"op":"duplicate","times":100})" : R"({"op":"duplicate","name":"moon","times":100})";
    const CommandRun grown = run(page, copies + "]");
    QVERIFY(grown.message.contains(QStringLiteral("more than one run may make")));
    // 12 is the layer count of the sample page.
    QVERIFY(page.find(LayerQuery(), {}).size() <= 12 + CommandRunner::maxCreated);

    // A pattern that repeats the old name cannot make a name without bound.
    page = sample();
    // 5000 copies of {name} on a four-letter name would make 20000 characters.
    QByteArray pattern = R"({"op":"rename","name":"leaf","pattern":")";
    for (int i = 0; i < 5000; ++i)
        pattern += "{name}";
    run(page, pattern + R"("})");
    // No layer keeps the exact name Leaf afterwards.
    QVERIFY(idOf(page, "Leaf").isEmpty());
    const QStringList renamed = page.find(*LayerQuery::fromJson(R"({"name":"leafleaf"})"), {});
    QCOMPARE(renamed.size(), 1);
    // The new name is cut to 1000 characters.
    QCOMPARE(page.layer(renamed.first())->name.size(), 1000);
}

namespace {

// A 100 x 100 white picture with a gold 30 x 20 block, a gold 10 x 10 block
// holding a white pixel, and one gold pixel alone.
QImage coinPicture()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    const QColor gold(0xe8, 0xb0, 0x40);
    // The large gold block covers x 10 to 39 and y 10 to 29.
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 40; ++x)
            image.setPixelColor(x, y, gold);
    // The small block is a slightly darker gold, which eraseColor below still takes as the second
    // patch. The white pixel at 65,65 sits inside it.
    for (int y = 60; y < 70; ++y)
        for (int x = 60; x < 70; ++x)
            image.setPixelColor(x, y, (x == 65 && y == 65) ? QColor(Qt::white) : gold.darker(102));
    // The lone pixel is the third patch, taken only when everywhere is set.
    image.setPixelColor(90, 90, gold);
    return image;
}

QRectF strokeBounds(const EraseStroke& stroke)
{
    // The first ring is the outer outline, and any later rings are holes.
    return stroke.rings.value(0).boundingRect();
}

} // namespace

void TestPageRun::eraseColor()
{
    Page page = sample();
    const QImage picture = coinPicture();
    const Page::PictureProvider pixels = [&](const Layer& layer) {
        return layer.name == QStringLiteral("Coin") ? picture : QImage();
    };
    const auto erase = [&](const char* json) {
        page = sample();
        return page.run(DocumentCommand::decodeReport(QByteArray(json)).commands, {}, pixels);
    };

    // Coin is drawn 200×200 from a 100-pixel picture, so each pixel spans 2 units: the block at
    // 10,10 of size 30×20 becomes 20,20 of size 60×40.
    CommandRun result = erase(R"({"op":"eraseColor","in":"front","type":"image","color":"#E8B040","exact":true})");
    QCOMPARE(result.message, QStringLiteral("Erased 2 patches of #e8b040 from 1 picture."));
    QList<EraseStroke> strokes = page.layer(idOf(page, "Coin"))->eraseStrokes;
    QCOMPARE(strokes.size(), 2);
    // The picture is drawn at twice its pixel size: the large block first, in layer space.
    QCOMPARE(strokeBounds(strokes.at(0)), QRectF(20, 20, 60, 40));
    QCOMPARE(strokeBounds(strokes.at(1)), QRectF(120, 120, 20, 20));
    QCOMPARE(strokes.at(1).rings.size(), 2); // the white pixel stays as a hole

    // patches counts from 1, largest first, so 2 is the small block.
    result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true,"patches":[2]})");
    QCOMPARE(page.layer(idOf(page, "Coin"))->eraseStrokes.size(), 1);
    QCOMPARE(strokeBounds(page.layer(idOf(page, "Coin"))->eraseStrokes.first()), QRectF(120, 120, 20, 20));

    // everywhere adds the lone pixel as a third stroke.
    result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true,"everywhere":true})");
    QCOMPARE(page.layer(idOf(page, "Coin"))->eraseStrokes.size(), 3);

    // Nothing is close to blue, so the run refuses and adds no strokes.
    result = erase(R"({"op":"eraseColor","type":"image","color":"#0000ff"})");
    QCOMPARE(result.message, QStringLiteral("Command 1 (eraseColor): nothing in the picture is close to #0000ff."));
    QVERIFY(page.layer(idOf(page, "Coin"))->eraseStrokes.isEmpty());

    // Leaf is not a picture, so eraseColor has nothing to work on.
    result = erase(R"({"op":"eraseColor","name":"leaf","color":"#E8B040"})");
    QVERIFY(result.message.contains(QStringLiteral("no picture among")));

    page = sample();
    // Without a PictureProvider the run reports that the pixels are not at hand.
    result = page.run(DocumentCommand::decodeReport(QByteArray(R"({"op":"eraseColor","type":"image","color":"#E8B040"})")).commands, {});
    QVERIFY(result.message.contains(QStringLiteral("not at hand")));
}

namespace {

// A gold glow that fades into the white around (80, 25): a patch of gold with no clear edge.
void addGlow(QImage& image)
{
    QPainter painter(&image);
    // The gradient runs from gold at the centre to white at radius 30. The disc drawn is only 15
    // across its radius, so it stops part way to white.
    QRadialGradient glow(QPointF(80, 25), 30);
    glow.setColorAt(0, QColor(0xe8, 0xb0, 0x40));
    glow.setColorAt(1, Qt::white);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(80, 25), 15, 15);
}

} // namespace

// Without patch numbers eraseColor takes the sharp-edged patches (those the picture
// note stars and outlines) and leaves a glow that merely drifts into the colour.
void TestPageRun::eraseColorTakesTheSharpPatches()
{
    Page page = sample();
    QImage picture = coinPicture();
    addGlow(picture);
    const Page::PictureProvider pixels = [&](const Layer& layer) {
        return layer.name == QStringLiteral("Coin") ? picture : QImage();
    };
    const auto erase = [&](const char* json) {
        page = sample();
        return page.run(DocumentCommand::decodeReport(QByteArray(json)).commands, {}, pixels);
    };
    const auto strokes = [&] { return page.layer(idOf(page, "Coin"))->eraseStrokes; };

    // With no patch numbers, the glow is left alone and the result matches the plain coin picture.
    CommandRun result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true})");
    QCOMPARE(result.message, QStringLiteral("Erased 2 patches of #e8b040 from 1 picture."));
    QCOMPARE(strokes().size(), 2);
    QCOMPARE(strokeBounds(strokes().at(0)), QRectF(20, 20, 60, 40));
    QCOMPARE(strokeBounds(strokes().at(1)), QRectF(120, 120, 20, 20));

    // Named, the glow's patch (the third largest) goes; everywhere takes it as well.
    result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true,"patches":[3]})");
    QCOMPARE(strokes().size(), 1);
    // The glow, centred at 80,25 in pixels, lies at 160,50 in layer space.
    QVERIFY(strokeBounds(strokes().first()).contains(QPointF(160, 50)));
    result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true,"everywhere":true})");
    // everywhere takes all four: both blocks, the glow and the lone pixel.
    QCOMPARE(strokes().size(), 4);

    // A picture whose only gold fades in: nothing is taken without numbers, and the
    // model is told how to ask for it.
    picture = QImage(100, 100, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    addGlow(picture);
    result = erase(R"({"op":"eraseColor","type":"image","color":"#E8B040","exact":true})");
    QVERIFY(strokes().isEmpty());
    QCOMPARE(result.message, QStringLiteral("Command 1 (eraseColor): the 1 patch of #e8b040 fades into what is around "
                                            "it, with no clear edge; name it in patches, or use everywhere."));
}

namespace {

using subjectfixtures::twoSubjects;

// Whether the erases take out the point (layer space): inside an outline and none of its holes.
bool erasedAt(const QList<EraseStroke>& strokes, QPointF at)
{
    for (const EraseStroke& stroke : strokes) {
        // A stroke with no rings is skipped. Each ring is tested with odd-even filling on its own.
        if (stroke.rings.isEmpty() || !stroke.rings.first().containsPoint(at, Qt::OddEvenFill))
            continue;
        bool inHole = false;
        for (qsizetype i = 1; i < stroke.rings.size(); ++i)
            inHole = inHole || stroke.rings.at(i).containsPoint(at, Qt::OddEvenFill);
        if (!inHole)
            return true;
    }
    return false;
}

} // namespace

// The rows show that in twoSubjects subject 1 is the square and subject 2 the disc. A number the
// picture lacks, such as 7, is ignored while another number is valid, and leaving subjects out
// keeps every subject.
void TestPageRun::keepSubjects_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("squareKept");
    QTest::addColumn<bool>("discKept");
    QTest::newRow("the disc") << QByteArray(R"({"op":"keepSubjects","type":"image","subjects":[2]})")
                              << "Kept 1 of 2 subjects in Coin and erased the rest." << false << true;
    QTest::newRow("the square") << QByteArray(R"({"op":"keepSubjects","type":"image","subjects":[1,7]})")
                                << "Kept 1 of 2 subjects in Coin and erased the rest." << true << false;
    QTest::newRow("every one") << QByteArray(R"({"op":"keepSubjects","type":"image"})")
                               << "Kept 2 of 2 subjects in Coin and erased the rest." << true << true;
}

void TestPageRun::keepSubjects()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, message);
    QFETCH(bool, squareKept);
    QFETCH(bool, discKept);
    Page page = sample();
    const QImage picture = twoSubjects();
    const Page::PictureProvider pixels = [&](const Layer& layer) {
        return layer.name == QStringLiteral("Coin") ? picture : QImage();
    };
    const CommandRun result = page.run(DocumentCommand::decodeReport(command).commands, {}, pixels);
    QCOMPARE(result.message, message);
    // The picture is drawn at twice its pixel size.
    const QList<EraseStroke> strokes = page.layer(idOf(page, "Coin"))->eraseStrokes;
    QVERIFY(!strokes.isEmpty());
    // keepSubjects adds only strokes that erase.
    for (const EraseStroke& stroke : strokes)
        QVERIFY(stroke.erases());
    // The probe points are in layer space, twice the pixel coordinates.
    QVERIFY(erasedAt(strokes, QPointF(10, 190)));  // sand, bottom left
    QVERIFY(erasedAt(strokes, QPointF(190, 10)));  // sand, top right
    QVERIFY(erasedAt(strokes, QPointF(110, 110))); // sand between the two
    QCOMPARE(erasedAt(strokes, QPointF(60, 60)), !squareKept);
    QCOMPARE(erasedAt(strokes, QPointF(144, 144)), !discKept);
}

void TestPageRun::keepSubjectsRefusals()
{
    Page page = sample();
    // The signature taken here must match at the end, since none of the refusals may change the
    // page.
    const QString before = page.contentSignature();
    const QImage plain = [] {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(QColor(220, 205, 170));
        return image;
    }();
    QImage shown = twoSubjects();
    const Page::PictureProvider pixels = [&](const Layer& layer) {
        return layer.name == QStringLiteral("Coin") ? shown : QImage();
    };
    // Shadows fixtures::run so each call can pass its own provider and return just the message.
    const auto run = [&](const char* json, const Page::PictureProvider& provider) {
        return page.run(DocumentCommand::decodeReport(QByteArray(json)).commands, {}, provider).message;
    };
    // A number outside the picture, with no valid one beside it, is refused.
    QCOMPARE(run(R"({"op":"keepSubjects","type":"image","subjects":[3]})", pixels),
             QStringLiteral("Command 1 (keepSubjects): the picture Coin has 2 subjects; none of those numbers is among them."));
    QCOMPARE(run(R"({"op":"keepSubjects","name":"Black dot"})", pixels),
             QStringLiteral("Command 1 (keepSubjects): no picture among the 1 layer; keepSubjects works on pictures."));
    // An empty provider means no pixels are at hand.
    QCOMPARE(run(R"({"op":"keepSubjects","type":"image"})", {}),
             QStringLiteral("Command 1 (keepSubjects): the pictures' pixels are not at hand here; nothing was erased."));
    // shown is captured by reference, so swapping in a flat colour gives the next run a picture
    // with no subject.
    shown = plain;
    QCOMPARE(run(R"({"op":"keepSubjects","type":"image"})", pixels),
             QStringLiteral("Command 1 (keepSubjects): nothing in the picture Coin stands out from its background; "
                            "nothing was erased."));
    QCOMPARE(page.contentSignature(), before);
}

void TestPageRun::putBack()
{
    Page page = sample();
    const QString coin = idOf(page, "Coin");
    page.updateLayer(coin, [](Layer& l) {
        l.eraseStrokes = {EraseStroke::ofRect({0, 0, 1, 1}), EraseStroke::ofPoints({{1, 1}}, 2, 0, Color::black()),
                          EraseStroke::ofRect({2, 2, 1, 1}), EraseStroke::ofRect({3, 3, 1, 1})};
    });
    QVERIFY(lineOf(page, "Coin").contains(QStringLiteral("4 erases")));
    CommandRun result = run(page, R"({"op":"putBack","type":"image","erases":[2]})");
    QCOMPARE(result.message, QStringLiteral("Put 1 erase back."));
    const QList<EraseStroke> left = page.layer(coin)->eraseStrokes;
    QCOMPARE(left.size(), 3);
    QCOMPARE(left.at(0).rect, QRectF(0, 0, 1, 1));
    QVERIFY(!left.at(1).erases());
    QCOMPARE(left.at(2).rect, QRectF(3, 3, 1, 1));
    // 9 is past the picture's count, so nothing is put back and the refusal states the count.
    result = run(page, R"({"op":"putBack","type":"image","erases":[9]})");
    QCOMPARE(result.message, QStringLiteral("Command 1 (putBack): the picture has 2 erases; none of those numbers is among them."));
}

void TestPageRun::addLine()
{
    Page page = sample();
    // The added layer is what the following commands act on.
    const CommandRun result = run(page, R"([{"op":"add","kind":"line","name":"Rule","x":10,"y":20,"width":80,
        "parent":"back","stroke":"#ff0000","strokeWidth":3},{"op":"move","dx":5}])");
    QCOMPARE(result.message, QStringLiteral("Added the line “Rule” on “Back color”.\nMoved 1 layer by 5, 0."));
    const QString id = idOf(page, "Rule");
    QCOMPARE(result.selection, QSet<QString>{id});
    QCOMPARE(page.parentOf(id), idOf(page, "Back color"));
    const Layer line = *page.layer(id);
    // The move shifts x from 10 to 15. A line has zero height, and its frame is in the board's
    // space.
    QCOMPARE(line.frame, QRectF(15, 20, 80, 0));
    QCOMPARE(line.kind.path.points.size(), 2);
    // The second point sits at the width along the x axis, and the path is left open.
    QCOMPARE(line.kind.path.points.last().anchor, QPointF(80, 0));
    QVERIFY(!line.kind.path.closed);
    QCOMPARE(line.borders.first().thickness, 3.0);
    QVERIFY(line.borders.first().color.matches(*Color::fromHex("#ff0000")));
    // The new layer is the top-most on its board.
    QCOMPARE(page.children(idOf(page, "Back color")).last().id, id);

    // parent must name an existing artboard, or nothing is added.
    QCOMPARE(run(page, R"({"op":"add","kind":"line","parent":"nowhere"})").message,
             QStringLiteral("Command 1 (add): there is no artboard named \"nowhere\"; nothing was added."));
}

void TestPageRun::curveCentresOnTheBoard()
{
    Page page = sample();
    // Curving centres the text on its board: Back color is 500×500 at 0,0, so its centre is
    // 250,250.
    QCOMPARE(run(page, R"({"op":"curve","type":"text","angle":180,"flipped":true})").message,
             QStringLiteral("Curved 1 layer of text."));
    const Layer title = *page.layer(idOf(page, "Title"));
    QCOMPARE(title.frame.center(), QPointF(250, 250));
    QVERIFY(title.kind.text.arc);
    QCOMPARE(title.kind.text.arc->angle, 180.0);
    QVERIFY(title.kind.text.arc->flip);
    // straighten removes the arc.
    QCOMPARE(run(page, R"({"op":"curve","type":"text","straighten":true})").message,
             QStringLiteral("Straightened 1 layer of text."));
    QVERIFY(!page.layer(idOf(page, "Title"))->kind.text.arc);
}

void TestPageRun::combining()
{
    Page page = sample();
    // union is an alias of combine. Star and Moon become one shape group, which the run then
    // selects.
    CommandRun result = run(page, R"({"op":"union","in":"icons"})");
    QCOMPARE(result.message, QStringLiteral("Combined 2 layers into one shape (union)."));
    const QStringList shapes = page.find(*LayerQuery::fromJson(R"({"type":"shapeGroup"})"), {});
    QCOMPARE(shapes.size(), 1);
    QCOMPARE(page.layer(shapes.first())->booleanOp, BooleanOp::Union);
    QCOMPARE(result.selection, QSet<QString>{shapes.first()});

    // The chain goes on with the new shape: flatten it into one path.
    result = run(page, R"({"op":"combine","operation":"flatten"})", *result.selection);
    QCOMPARE(result.message, QStringLiteral("Flattened 1 layer into 1 path."));
    QVERIFY(page.find(*LayerQuery::fromJson(R"({"type":"shapeGroup"})"), {}).isEmpty());
    // Flattening turns the shape group into a path that keeps the same id.
    QVERIFY(page.layer(shapes.first())->kind.isPath());

    // Combining needs at least two matches.
    QCOMPARE(run(page, R"({"op":"subtract","name":"leaf"})").message,
             QStringLiteral("Command 1 (combine): combining needs at least 2 layers; 1 matched."));

    // Punch: a dark square with a light square inside it becomes one shape with a hole.
    Page punched(QStringLiteral("Punch"));
    punched.layers.append(square("Dark", {0, 0, 100, 100}, "#000000"));
    punched.layers.append(square("Light", {25, 25, 50, 50}, "#ffffff"));
    result = run(punched, R"({"op":"punch","type":"path"})");
    // The light square inside the dark one becomes a hole, leaving a single layer.
    QCOMPARE(result.message, QStringLiteral("Punched 1 dark shape and 1 hole into one shape."));
    QCOMPARE(punched.layers.size(), 1);
}

void TestPageRun::stacking()
{
    Page page = sample();
    QCOMPARE(run(page, R"({"op":"order","name":"star","where":"front"})").message,
             QStringLiteral("Brought 1 layer to the front."));
    // children lists back to front, so the last child is the front-most.
    QCOMPARE(page.children(idOf(page, "Icons")).last().name, QStringLiteral("Star"));
    QCOMPARE(run(page, R"({"op":"order","name":"star","where":"front"})").message,
             QStringLiteral("The layer was already there."));
    // Moving backward from the front of a two-layer group makes Star the back one.
    QCOMPARE(run(page, R"({"op":"order","name":"star","where":"backward"})").message,
             QStringLiteral("Sent 1 layer backward."));
    QCOMPARE(page.children(idOf(page, "Icons")).first().name, QStringLiteral("Star"));
    // Back color was appended first, so it is already the back-most top-level layer.
    QCOMPARE(run(page, R"({"op":"order","type":"artboard","name":"back","where":"back"})").message,
             QStringLiteral("The layer was already there."));
}

void TestPageRun::curvedTextOnANewBoard()
{
    // The vocabulary's "add curved text along the bottom of a new artboard".
    Page page = sample();
    const CommandRun result = run(page, R"([{"op":"add","kind":"artboard","name":"Back"},
        {"op":"add","kind":"text","text":"8760 HOURS","parent":"Back"},
        {"op":"curve","radius":200,"angle":180,"flipped":true}])");
    const QStringList lines = result.message.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(0), QStringLiteral("Added the artboard “Back”."));
    QVERIFY(lines.at(1).endsWith(QStringLiteral(" on “Back”.")));
    QCOMPARE(lines.at(2), QStringLiteral("Curved 1 layer of text."));
    // find returns page order, and the new board Back comes second among the boards whose names
    // contain "back", after Back color.
    const QString board = page.find(*LayerQuery::fromJson(R"({"type":"artboard","name":"back"})"), {}).value(1);
    const Layer boardLayer = *page.layer(board);
    QCOMPARE(boardLayer.name, QStringLiteral("Back"));
    QCOMPARE(boardLayer.frame.size(), QSizeF(500, 500));
    // The new board does not overlap the old ones.
    QVERIFY(!boardLayer.frame.intersects(page.layer(idOf(page, "Front"))->frame));
    const LayerList onBoard = page.children(board);
    QCOMPARE(onBoard.size(), 1);
    const Layer text = onBoard.first();
    QCOMPARE(text.kind.text.string, QStringLiteral("8760 HOURS"));
    QCOMPARE(text.kind.text.arc->radius, 200.0);
    // The text is centred on its new board, at 250,250 in the board's space.
    QCOMPARE(text.frame.center(), QPointF(250, 250));
    QCOMPARE(result.selection, QSet<QString>{text.id});
}

// A circle of many corner points, as a tracer leaves it.
Layer tracedCircle(const QString& name, int points)
{
    // Radius 100 around 100,100, so the points fill the 200×200 frame; the layer has no fill.
    VectorPath vp;
    for (int i = 0; i < points; ++i) {
        const double a = 2 * M_PI * i / points;
        vp.points << VectorPoint::corner(QPointF(100 + 100 * std::cos(a), 100 + 100 * std::sin(a)));
    }
    vp.closed = true;
    Layer layer(LayerKind::makePath(vp));
    layer.name = name;
    layer.frame = QRectF(0, 0, 200, 200);
    return layer;
}

void TestPageRun::simplifyPaths()
{
    Page page(QStringLiteral("Traced"));
    page.layers.append(tracedCircle("Heavy", 240));
    page.layers.append(square("Plain", {300, 0, 50, 50}, "#000000"));
    // The vocabulary's "clean up the traced shapes".
    CommandRun result = run(page, R"({"op":"simplify","type":"path","minPoints":80,"detail":0.5})");
    const Layer heavy = *page.layer(idOf(page, "Heavy"));
    // The 240-point circle must drop below 24 points, and the message reports the new count.
    QVERIFY2(heavy.kind.path.pointCount() < 24, qPrintable(result.message));
    QCOMPARE(result.message, QStringLiteral("Simplified 1 path from 240 points to %1.").arg(heavy.kind.path.pointCount()));
    // Every kept anchor still lies on the circle, within the tolerance of detail 0.5 (1 % of the diagonal).
    for (const VectorPoint& p : heavy.kind.path.points)
        QVERIFY(std::abs(QLineF(QPointF(100, 100), p.anchor).length() - 100) < 2.9);
    // minPoints 80 leaves out Plain, which keeps its 4 points.
    QCOMPARE(page.layer(idOf(page, "Plain"))->kind.path.pointCount(), 4);

    // A tolerance in page units; what is already simple stays and says so.
    page.layers.append(tracedCircle("Second", 120));
    // tolerance is given in page units instead of the relative detail.
    result = run(page, R"({"op":"simplify","name":"second","tolerance":1})");
    QVERIFY2(result.message.startsWith(QStringLiteral("Simplified 1 path from 120 points to ")), qPrintable(result.message));
    const QString before = page.contentSignature();
    // A square cannot lose points; the run says so and the page signature stays the same.
    QCOMPARE(run(page, R"({"op":"simplify","name":"plain"})").message,
             QStringLiteral("The path was already as simple as that allows."));
    QCOMPARE(page.contentSignature(), before);

    // The menu's command reaches the paths inside a selected group.
    Page grouped(QStringLiteral("Grouped"));
    grouped.layers.append(group("Wrap", {0, 0, 200, 200}, {tracedCircle("Inner", 200)}));
    // simplify(0.5) has no selector, so it acts on the selection, and selecting Wrap reaches the
    // path inside it.
    result = grouped.run({DocumentCommand::simplify(0.5)}, {idOf(grouped, "Wrap")});
    QVERIFY2(result.message.startsWith(QStringLiteral("Simplified 1 path")), qPrintable(result.message));
    QVERIFY(grouped.layer(idOf(grouped, "Inner"))->kind.path.pointCount() < 24);

    Page pictures = sample();
    // The one image matches the query, but it is not a path.
    QCOMPARE(run(pictures, R"({"op":"simplify","type":"image"})").message,
             QStringLiteral("Command 1 (simplify): no path among the 1 layer; simplify works on paths."));
}

// d is SVG path data in page coordinates, and the expected frame is in the parent's space. A path
// that lands on a board joins it, and parent moves it onto a named board. x and y place the path,
// and width scales it with the height following.
void TestPageRun::addPath_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QRectF>("frame"); // in the parent's space; null when nothing was added
    QTest::addColumn<QString>("parent");
    QTest::addColumn<int>("points");
    const auto row = [](const char* name, const char* command, const char* message, QRectF frame, const char* parent,
                        int points) {
        QTest::newRow(name) << QByteArray(command) << QString::fromUtf8(message) << frame << QString::fromUtf8(parent)
                            << points;
    };
    // At x 2000 the box lies clear of both boards and stays at the top level.
    row("off the boards", R"({"op":"add","kind":"path","name":"Box","d":"M2000 20 H2100 V70 H2000 Z"})",
        "Added the path “Box”.", QRectF(2000, 20, 100, 50), "", 4);
    // At 10,20 the box lies on Back color, which sits at 0,0, so it joins that board with the same
    // coordinates.
    row("joins the board under it", R"({"op":"add","kind":"path","name":"Box","d":"M10 20 h100 v50 h-100 z"})",
        "Added the path “Box”.", QRectF(10, 20, 100, 50), "Back color", 4);
    // Front sits at x 600, so page x 700 becomes 100 on the board.
    row("page coordinates on a named board", R"({"op":"add","kind":"path","name":"Box","d":"M700 100 h50 v50 h-50 z","parent":"front"})",
        "Added the path “Box” on “Front”.", QRectF(100, 100, 50, 50), "Front", 4);
    // Width 50 halves the 100×50 box, and the height follows to 25.
    row("scaled to a width", R"({"op":"add","kind":"path","name":"Box","d":"M2000 20 H2100 V70 H2000 Z","width":50})",
        "Added the path “Box”.", QRectF(2000, 20, 50, 25), "", 4);
    row("placed at x, y", R"({"op":"add","kind":"path","name":"Box","d":"M0 0 H100 V50 H0 Z","x":3000,"y":5})",
        "Added the path “Box”.", QRectF(3000, 5, 100, 50), "", 4);
    // The cubic runs from y 100 through controls at y 0 and back to y 100. Its highest point, at t
    // = 0.5, is 0.125 × 100 + 0.125 × 100 = 25, so the frame starts at y 25 rather than at the
    // controls. The path has two anchors.
    row("a curve", R"({"op":"add","kind":"path","name":"Arch","d":"M2000 100 C2000 0 2100 0 2100 100"})",
        "Added the path “Arch”.", QRectF(2000, 25, 100, 75), "", 2);
    // A horizontal run has no height, so only the width scales, from 100 to 300.
    row("a straight run scaled", R"({"op":"add","kind":"path","name":"Rule","d":"M2000 10 H2100","width":300})",
        "Added the path “Rule”.", QRectF(2000, 10, 300, 0), "", 2);
    // Data that cannot be parsed adds nothing and names the d field.
    row("unreadable data", R"({"op":"add","kind":"path","name":"Box","d":"M10 20 L abc"})",
        "Command 1 (add): the path data in \"d\" could not be read; nothing was added.", QRectF(), "", 0);
    // A lone move draws nothing and is refused.
    row("data that draws nothing", R"({"op":"add","kind":"path","name":"Box","d":"M10 20"})",
        "Command 1 (add): the path data in \"d\" draws nothing; nothing was added.", QRectF(), "", 0);
}

void TestPageRun::addPath()
{
    QFETCH(QByteArray, command);
    QFETCH(QString, message);
    QFETCH(QRectF, frame);
    QFETCH(QString, parent);
    QFETCH(int, points);
    Page page = sample();
    const int before = page.layerCount();
    const CommandRun result = run(page, command);
    QCOMPARE(result.message, message);
    // A null frame marks a row in which nothing is added, so the layer count must not change.
    if (frame.isNull()) {
        QCOMPARE(page.layerCount(), before);
        return;
    }
    // The added layer is the run's new selection.
    const QString id = *result.selection->cbegin();
    const Layer layer = *page.layer(id);
    QCOMPARE(layer.frame, frame);
    QCOMPARE(layer.kind.path.pointCount(), points);
    // An empty parent name means the layer sits at the top level with no parent id.
    QCOMPARE(page.parentOf(id).value_or(QString()), parent.isEmpty() ? QString() : idOf(page, parent));
    // The drawn outline spans the frame: its bounds in layer space fill it.
    const QRectF bounds = layer.kind.path.bounds();
    QVERIFY2(std::abs(bounds.width() - frame.width()) < 1e-6 && std::abs(bounds.height() - frame.height()) < 1e-6,
             qPrintable(QStringLiteral("%1×%2").arg(bounds.width()).arg(bounds.height())));
    // Unpainted data is drawn as an outline.
    QCOMPARE(layer.borders.size(), 1);
}

// Text on a curve is measured with real fonts, which need the GUI application.
TQ_TEST_MAIN(TestPageRun)
#include "tst_pagerun.moc"
