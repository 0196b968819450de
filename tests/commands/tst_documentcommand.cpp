/*
 * Tests the decoding half of the command language, without running anything on a page. The areas
 * covered are JSON into commands and problem messages through DocumentCommand::decodeReport, and
 * code fences stripped from a reply by unwrap. Also covered are say, plan and commands pulled out
 * by ModelTurn, queries built by LayerQuery::fromJson, the two prompts, and the example replies in
 * the vocabulary. The data-driven slots pair each *_data table with the test of the same name.
 * decode and one are shorthands; one warns when the JSON does not give exactly one clean command.
 */
#include "core/commands/DocumentCommand.h"
#include "core/commands/LayerQuery.h"
#include "core/commands/ModelPrompt.h"
#include "core/commands/ModelTurn.h"
#include "core/commands/Vocabulary.h"
#include "tests/support/TestSupport.h"

using Op = DocumentCommand::Op;

namespace {

DocumentCommand::Report decode(const char* json)
{
    return DocumentCommand::decodeReport(QByteArray(json));
}

// Returns the first command even when decoding went wrong, so a bad case fails in the comparisons
// that follow. value(0) gives a default command when the list is empty.
DocumentCommand one(const char* json)
{
    const DocumentCommand::Report report = decode(json);
    if (report.commands.size() != 1 || !report.problems.isEmpty())
        qWarning() << "decoding" << json << "gave" << report.problems;
    return report.commands.value(0);
}

} // namespace

class TestDocumentCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyOpAndAlias_data();
    void everyOpAndAlias();
    void parametersAndDefaults();
    void selectorsInlineAndUnderWhere();
    void problems_data();
    void problems();
    void tooManyCommands();
    void deepNestingIsRefused();
    void unwrap_data();
    void unwrap();
    void modelTurn();
    void confirmation();
    void layerQueryFromJson();
    void prompts();
    void vocabularyExamplesDecode();
};

// Each row holds an op or alias, the op it must decode to, and the summary that command gives.
// Aliases such as show, hide, union or knockout share an op, and summary tells them apart:
// setVisible with value false summarises as Hide.
void TestDocumentCommand::everyOpAndAlias_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("summary");
    const auto row = [](const char* name, const char* json, Op op, const char* summary) {
        QTest::newRow(name) << QByteArray(json) << int(op) << QString::fromUtf8(summary);
    };
    row("select", R"({"op":"select","type":"path"})", Op::Select, "Select");
    row("delete", R"({"op":"delete","name":"x"})", Op::Delete, "Delete");
    row("setFill", R"({"op":"setFill","color":"#ff0000"})", Op::SetFill, "Set Fill");
    row("setStroke", R"({"op":"setStroke","color":"#00ff00","width":2})", Op::SetStroke, "Set Stroke");
    row("setOpacity", R"({"op":"setOpacity","value":0.5})", Op::SetOpacity, "Set Opacity");
    row("setVisible", R"({"op":"setVisible","value":false})", Op::SetVisible, "Hide");
    row("show", R"({"op":"show","name":"a"})", Op::SetVisible, "Show");
    row("hide", R"({"op":"hide","name":"a"})", Op::SetVisible, "Hide");
    row("rename", R"({"op":"rename","pattern":"Leaf {i}"})", Op::Rename, "Rename");
    row("setText", R"({"op":"setText","text":"Hello"})", Op::SetText, "Edit Text");
    row("move", R"({"op":"move","dx":10})", Op::Move, "Move");
    row("resize", R"({"op":"resize","width":100})", Op::Resize, "Resize");
    row("align", R"({"op":"align","edge":"center"})", Op::Align, "Align Center");
    row("flip", R"({"op":"flip","axis":"vertical"})", Op::Flip, "Flip Vertical");
    row("distribute", R"({"op":"distribute","axis":"horizontal"})", Op::Distribute, "Distribute Horizontally");
    row("order", R"({"op":"order","where":"back"})", Op::Order, "Send to Back");
    row("sort", R"({"op":"sort","by":"position"})", Op::Sort, "Sort Layers");
    row("group", R"({"op":"group","name":"Icons"})", Op::Group, "Group");
    row("ungroup", R"({"op":"ungroup"})", Op::Ungroup, "Ungroup");
    row("add", R"({"op":"add","kind":"ellipse"})", Op::Add, "Add Ellipse");
    row("duplicate", R"({"op":"duplicate","dx":5,"dy":5,"times":3})", Op::Duplicate, "Duplicate");
    row("combine", R"({"op":"combine","operation":"subtract"})", Op::Combine, "Subtract");
    row("union", R"({"op":"union"})", Op::Combine, "Union");
    row("subtract", R"({"op":"subtract"})", Op::Combine, "Subtract");
    row("intersect", R"({"op":"intersect"})", Op::Combine, "Intersect");
    row("difference", R"({"op":"difference"})", Op::Combine, "Difference");
    row("flatten", R"({"op":"flatten"})", Op::Combine, "Flatten");
    row("punch", R"({"op":"punch"})", Op::Combine, "Punch Out");
    row("simplify", R"({"op":"simplify","detail":0.5})", Op::Simplify, "Simplify");
    row("curve", R"({"op":"curve","radius":200,"angle":180,"flipped":true})", Op::Curve, "Curve Text");
    row("straighten", R"({"op":"curve","straighten":true})", Op::Curve, "Straighten Text");
    row("distort", R"({"op":"distort","corners":[0,0,0.85,0.1,0.85,0.9,0,1]})", Op::Distort, "Distort");
    row("skew", R"({"op":"skew","straighten":true})", Op::Distort, "Remove Distortion");
    row("perspective", R"({"op":"perspective","corners":[0,0.2,1,0,1,1,0,0.8]})", Op::Distort, "Distort");
    row("warp", R"({"op":"warp","corners":[0,0,1,0,1,1,0,1]})", Op::Distort, "Distort");
    row("eraseColor", R"({"op":"eraseColor","color":"#E8B040"})", Op::EraseColor, "Erase Color");
    row("removeColor", R"({"op":"removeColor","color":"#E8B040"})", Op::EraseColor, "Erase Color");
    row("knockout", R"({"op":"knockout","color":"#E8B040","exact":true})", Op::EraseColor, "Erase Color");
    row("keepSubjects", R"({"op":"keepSubjects","subjects":[1]})", Op::KeepSubjects, "Keep Subjects");
    row("putBack", R"({"op":"putBack","erases":[9]})", Op::PutBack, "Put Back");
}

void TestDocumentCommand::everyOpAndAlias()
{
    QFETCH(QByteArray, json);
    QFETCH(int, op);
    QFETCH(QString, summary);
    const DocumentCommand::Report report = DocumentCommand::decodeReport(json);
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.join(QLatin1Char('\n'))));
    QCOMPARE(report.commands.size(), 1);
    QCOMPARE(int(report.commands.first().op), op);
    QCOMPARE(report.commands.first().summary(), summary);
}

void TestDocumentCommand::parametersAndDefaults()
{
    // Opacity takes a percentage or a fraction: 50 becomes 0.5, but 1 stays 1.0, so 1 is read as a
    // fraction.
    QCOMPARE(one(R"({"op":"setOpacity","value":50})").value, 0.5);
    QCOMPARE(one(R"({"op":"setOpacity","value":1})").value, 1.0);
    // A lone fill on setFill is the new colour and leaves the query empty.
    QCOMPARE(one(R"({"op":"setFill","fill":"#ff0000"})").color, Color::fromHex("#ff0000"));
    QVERIFY(one(R"({"op":"setFill","fill":"#ff0000"})").query.isEmpty());
    // With color also present, fill turns into the selector and color becomes the new colour.
    const DocumentCommand fill = one(R"({"op":"setFill","fill":"#000000","color":"#ffffff"})");
    QCOMPARE(fill.query.fill, Color::fromHex("#000000"));
    QCOMPARE(fill.color, Color::fromHex("#ffffff"));
    const DocumentCommand text = one(R"({"op":"setText","text":"Hi","where":{"text":"Old"}})");
    QCOMPARE(text.text, QStringLiteral("Hi"));
    QCOMPARE(text.query.text, QStringLiteral("Old"));
    // For group, name names the new group, so it does not become a name selector.
    const DocumentCommand group = one(R"({"op":"group","name":"Icons","where":{"type":"path"}})");
    QCOMPARE(group.name, QStringLiteral("Icons"));
    QVERIFY(!group.query.name);
    // For order, where is a stacking word rather than a selector object, and name stays a
    // selector.
    QCOMPARE(one(R"({"op":"order","where":"forward","name":"a"})").stacking, DocumentCommand::Stacking::Forward);
    QCOMPARE(one(R"({"op":"order","where":"forward","name":"a"})").query.name, QStringLiteral("a"));
    // Defaults when fields are left out: duplicate steps 10 in x and makes one copy, flip is
    // horizontal, and eraseColor's colour tolerance is 20.
    const DocumentCommand dup = one(R"({"op":"duplicate"})");
    QCOMPARE(dup.dx, 10.0);
    QCOMPARE(dup.times, 1);
    QCOMPARE(one(R"({"op":"flip"})").axis, Axis::Horizontal);
    QCOMPARE(one(R"({"op":"sort","by":"name"})").sortKey, DocumentCommand::SortKey::Name);
    const DocumentCommand erase = one(R"({"op":"eraseColor","color":"#f2b448","patches":[1,2,3]})");
    QCOMPARE(erase.colorTolerance, 20.0);
    QCOMPARE(erase.patches, (QList<int>{1, 2, 3}));
    const DocumentCommand add = one(R"({"op":"add","kind":"star","name":"S","x":5,"y":6,"width":50,
        "height":40,"fill":"#112233","stroke":"#000000","strokeWidth":2,"sides":7,"innerRatio":0.4,
        "parent":"Back"})");
    QCOMPARE(add.add.kind, DocumentCommand::AddSpec::Kind::Star);
    QCOMPARE(add.add.name, QStringLiteral("S"));
    QCOMPARE(add.add.sides, 7);
    QCOMPARE(add.add.parent, QStringLiteral("Back"));
    QVERIFY(add.query.isEmpty());
    // simplify() builds the command directly, with no selector and no tolerance, so it works on
    // whatever selection it is given.
    QCOMPARE(DocumentCommand::simplify(0.25).detail, 0.25);
    QVERIFY(DocumentCommand::simplify(0.25).query.isEmpty());
    QVERIFY(!DocumentCommand::simplify(0.25).tolerance);
}

void TestDocumentCommand::selectorsInlineAndUnderWhere()
{
    // The same selector fields, given inline and under where, must build equal queries.
    const DocumentCommand inlined = one(R"({"op":"delete","name":"Leaf","in":"back color","type":"path",
        "fill":"#000000","stroke":"#ffffff","text":"x","visible":true,"minWidth":1,"maxWidth":500,
        "minPoints":3,"maxPoints":90,"empty":false,"selectedOnly":true,"limit":4})");
    const DocumentCommand nested = one(R"({"op":"delete","where":{"name":"Leaf","in":"back color",
        "type":"path","fill":"#000000","stroke":"#ffffff","text":"x","visible":true,"minWidth":1,
        "maxWidth":500,"minPoints":3,"maxPoints":90,"empty":false,"selectedOnly":true,"limit":4}})");
    QCOMPARE(inlined.query, nested.query);
    QCOMPARE(inlined.query.type, LayerQuery::Kind::Path);
    QCOMPARE(inlined.query.limit, 4);
    QCOMPARE(inlined.query.maxWidth, 500.0);
    QVERIFY(!inlined.query.isEmpty());
    // "where" wins over an inline field of the same name.
    QCOMPARE(one(R"({"op":"select","name":"a","where":{"name":"b"}})").query.name, QStringLiteral("b"));
}

// Each row gives bad input and the start of one problem it must raise; the test compares by
// prefix, so a row may hold only the first part of a longer message. Commands are numbered from 1
// in batch order, and the op name appears in parentheses once it is known.
void TestDocumentCommand::problems_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("problem");
    const auto row = [](const char* name, const char* json, const char* problem) {
        QTest::newRow(name) << QByteArray(json) << QString::fromUtf8(problem);
    };
    // The valid select before the bad op still decodes; only the second command is reported.
    row("unknown op", R"([{"op":"select"},{"op":"fly"}])", "Command 2: unknown op \"fly\".");
    row("no op", R"([{"name":"x"}])", "Command 1 has no \"op\".");
    row("not an object", R"([3])", "Command 1 is not an object.");
    row("wrong type", R"([{"op":"move","dx":"10"}])", "Command 1 (move): \"dx\" must be a number.");
    row("huge", R"([{"op":"move","dx":1e300}])", "Command 1 (move): \"dx\" is out of range");
    row("negative size", R"([{"op":"resize","width":-5}])", "Command 1 (resize): \"width\" is out of range");
    row("bad colour", R"([{"op":"setFill","color":"red"}])", "Command 1 (setFill): \"color\" must be a hex colour");
    row("missing colour", R"([{"op":"setFill"}])", "Command 1 (setFill): needs a hex colour");
    row("bad edge", R"([{"op":"align","edge":"up"}])", "Command 1 (align): \"edge\" must be one of");
    row("unknown field", R"([{"op":"delete","colour":"#000"}])", "Command 1 (delete): unknown field \"colour\".");
    row("bad type word", R"([{"op":"select","type":"circle"}])", "Command 1 (select): unknown type \"circle\"");
    row("selector type", R"([{"op":"select","visible":"yes"}])", "Command 1 (select): \"visible\" must be true or false.");
    row("where not object", R"([{"op":"select","where":"front"}])", "Command 1 (select): \"where\" must be an object");
    row("nested where", R"([{"op":"select","where":{"where":{"name":"a"}}}])", "Command 1 (select) where: \"where\" cannot hold");
    row("fractional limit", R"([{"op":"select","limit":1.5}])", "Command 1 (select): \"limit\" must be a whole number.");
    row("corners", R"([{"op":"distort","corners":[0,0,1]}])", "Command 1 (distort): \"corners\" must be a list of 8 numbers.");
    row("times", R"([{"op":"duplicate","times":100000}])", "Command 1 (duplicate): \"times\" is out of range");
    row("no where for order", R"([{"op":"order"}])", "Command 1 (order): needs \"where\"");
    row("not json", "{\"op\":", "The commands are not valid JSON");
    row("no commands", R"({"say":"hi"})", "The commands must be a list");
}

void TestDocumentCommand::problems()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, problem);
    const DocumentCommand::Report report = DocumentCommand::decodeReport(json);
    // Passes when at least one problem starts with the expected text, and prints them all when it
    // fails.
    QVERIFY2(std::any_of(report.problems.cbegin(), report.problems.cend(),
                         [&](const QString& p) { return p.startsWith(problem); }),
             qPrintable(report.problems.join(QLatin1Char('\n'))));
    // A command with a problem is dropped, never run with a guessed meaning.
    for (const DocumentCommand& command : report.commands)
        QCOMPARE(command.op, Op::Select);
}

void TestDocumentCommand::tooManyCommands()
{
    // 100000 selects are far over the limit of 1000. The whole batch is refused, not cut short,
    // with a single problem naming the count.
    QByteArray json = "[";
    for (int i = 0; i < 100000; ++i)
        json += i ? ",{\"op\":\"select\"}" : "{\"op\":\"select\"}";
    json += "]";
    const DocumentCommand::Report report = DocumentCommand::decodeReport(json);
    QVERIFY(report.commands.isEmpty());
    QCOMPARE(report.problems, QStringList{"Too many commands (100000); at most 1000 run in one batch."});
}

void TestDocumentCommand::deepNestingIsRefused()
{
    // A select whose where holds 5000 nested where objects.
    QByteArray json = "[{\"op\":\"select\",\"where\":";
    for (int i = 0; i < 5000; ++i)
        json += "{\"where\":";
    json += "{}";
    // The 5001 closing braces match the 5000 where objects and the command object, since the
    // innermost {} closes itself. The JSON is well formed and only its depth is at fault, which
    // must give one problem and no commands.
    const DocumentCommand::Report report = DocumentCommand::decodeReport(json + QByteArray(5001, '}') + "]");
    QVERIFY(report.commands.isEmpty());
    QCOMPARE(report.problems.size(), 1);
}

void TestDocumentCommand::unwrap_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("json");
    // unwrap takes the contents of a fenced block, allowing a language tag, prose around it and a
    // missing closing fence. A bare JSON reply, even one whose strings hold backticks, comes back
    // unchanged, and so does plain prose.
    QTest::newRow("bare") << QByteArray(R"({"say":"hi"})") << QByteArray(R"({"say":"hi"})");
    QTest::newRow("fence") << QByteArray("```json\n{\"say\":\"hi\"}\n```") << QByteArray(R"({"say":"hi"})");
    QTest::newRow("plain fence") << QByteArray("```\n[1]\n```\n") << QByteArray("[1]");
    QTest::newRow("prose around") << QByteArray("Here:\n```json\n{\"a\":1}\n```\nDone.") << QByteArray(R"({"a":1})");
    QTest::newRow("unclosed") << QByteArray("```json\n{\"a\":1}") << QByteArray(R"({"a":1})");
    QTest::newRow("backticks inside json") << QByteArray(R"({"say":"use ```x```"})")
                                            << QByteArray(R"({"say":"use ```x```"})");
    QTest::newRow("prose only") << QByteArray("I can't.") << QByteArray("I can't.");
}

void TestDocumentCommand::unwrap()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, json);
    QCOMPARE(DocumentCommand::unwrap(reply), json);
}

void TestDocumentCommand::modelTurn()
{
    // The unknown second op is dropped with a problem, while say, plan and the valid first command
    // still come through.
    const ModelTurn turn = ModelTurn::decode(R"({"say":"Done.","plan":"p","commands":[{"op":"delete","fill":"#000000"},{"op":"nope"}]})");
    QCOMPARE(turn.say, QStringLiteral("Done."));
    QCOMPARE(turn.plan, QStringLiteral("p"));
    QCOMPARE(turn.commands.size(), 1);
    QCOMPARE(turn.problems, QStringList{"Command 2: unknown op \"nope\"."});

    // A reply with no JSON at all gives a problem, no say and no commands.
    const ModelTurn prose = ModelTurn::decode("Sure, I will do that.");
    QVERIFY(prose.say.isEmpty());
    QVERIFY(prose.commands.isEmpty());
    QVERIFY(!prose.problems.isEmpty());

    // JSON set inside prose is still found.
    const ModelTurn wrapped = ModelTurn::decode("Okay: {\"say\":\"Hi\",\"commands\":[]} thanks");
    QCOMPARE(wrapped.say, QStringLiteral("Hi"));

    // A say that is not a string and commands that are not a list each give their own problem, and
    // neither is taken.
    const ModelTurn wrongTypes = ModelTurn::decode(R"({"say":5,"commands":"all"})");
    QVERIFY(wrongTypes.say.isEmpty());
    QVERIFY(wrongTypes.commands.isEmpty());
    QCOMPARE(wrongTypes.problems.size(), 2);

    // A bare list is accepted as the commands on their own.
    QCOMPARE(ModelTurn::decode(R"([{"op":"hide"}])").commands.size(), 1);
    QVERIFY(ModelTurn::decode(QByteArray()).commands.isEmpty());
    // Bytes that are not valid UTF-8 must not yield a say.
    QVERIFY(ModelTurn::decode(QByteArray("\xff\xfe{", 3)).say.isEmpty());
}

void TestDocumentCommand::confirmation()
{
    // needsConfirmation is given a number. A deleting turn asks from 6 up and a fill from 25 up,
    // so each kind of command has its own threshold. An empty turn never asks.
    const ModelTurn deleting = ModelTurn::decode(R"({"commands":[{"op":"delete","type":"path"}]})");
    const ModelTurn colouring = ModelTurn::decode(R"({"commands":[{"op":"setFill","color":"#ff0000"}]})");
    QVERIFY(!deleting.needsConfirmation(5));
    QVERIFY(deleting.needsConfirmation(6));
    QVERIFY(!colouring.needsConfirmation(24));
    QVERIFY(colouring.needsConfirmation(25));
    QVERIFY(!ModelTurn().needsConfirmation(0));
}

void TestDocumentCommand::layerQueryFromJson()
{
    // fromJson ignores an unknown key such as x, which a command would report as a problem. A
    // field of the wrong type, or JSON that is not an object, gives no query.
    const std::optional<LayerQuery> query = LayerQuery::fromJson(R"({"name":"Back","type":"artboard","x":1})");
    QVERIFY(query);
    QCOMPARE(query->name, QStringLiteral("Back"));
    QCOMPARE(query->type, LayerQuery::Kind::Artboard);
    QVERIFY(!LayerQuery::fromJson(R"({"minWidth":"wide"})"));
    QVERIFY(!LayerQuery::fromJson("[1]"));
    QVERIFY(LayerQuery::fromJson("{}")->isEmpty());
}

void TestDocumentCommand::prompts()
{
    // The system prompt holds the whole vocabulary. The user prompt puts the document description
    // before the request and ends with the request.
    QVERIFY(ModelPrompt::system().contains(Vocabulary::text()));
    const QString user = ModelPrompt::user(QStringLiteral("document: Untitled"), QStringLiteral("make it red"));
    QVERIFY(user.indexOf(QStringLiteral("document: Untitled")) < user.indexOf(QStringLiteral("make it red")));
    QVERIFY(user.endsWith(QStringLiteral("make it red")));
}

void TestDocumentCommand::vocabularyExamplesDecode()
{
    // Every example reply in the vocabulary decodes without a problem.
    const QString text = Vocabulary::text();
    int examples = 0;
    // Starting the search at the first "Example" skips any {"say": that comes before it.
    qsizetype from = text.indexOf(QStringLiteral("Example"));
    while ((from = text.indexOf(QStringLiteral("{\"say\":"), from)) >= 0) {
        // The example ends at the first "]}" after which the JSON is whole.
        ModelTurn turn;
        qsizetype end = from;
        // Each "]}" after the start is tried in turn. A slice that is not yet whole JSON decodes
        // with an empty say, so the slice grows to the next "]}" until say comes back. end + 2
        // takes in the two closing characters.
        while (turn.say.isEmpty() && (end = text.indexOf(QStringLiteral("]}"), end + 1)) > 0)
            turn = ModelTurn::decode(text.mid(from, end + 2 - from).toUtf8());
        QVERIFY2(!turn.say.isEmpty(), qPrintable(text.mid(from, 80)));
        QVERIFY2(turn.problems.isEmpty(), qPrintable(turn.problems.join(QLatin1Char('\n'))));
        ++examples;
        // The next search starts where this example ended, so each example is counted once.
        from = end;
    }
    // The vocabulary holds exactly 11 example replies; adding or removing one changes this count.
    QCOMPARE(examples, 11);
}

TQ_TEST_CORE_MAIN(TestDocumentCommand)
#include "tst_documentcommand.moc"
