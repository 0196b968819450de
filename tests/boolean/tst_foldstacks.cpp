#include "core/boolean/PathBoolean.h"
#include "tests/boolean/ShapeSampling.h"
#include "tests/support/TestSupport.h"

#include <QTest>

Q_DECLARE_METATYPE(BooleanOp)

// Long folds of overlapping shapes: blobs, grid-aligned rectangles (shared and
// overlapping edges), circles, and repeats of earlier operands. Away from the
// outlines each result must say what the operands say of a point (in any for a
// union, in the first only for a subtraction, in all for an intersection, in
// an odd number for differences).

namespace {

QList<QPainterPath> randomStack(QRandomGenerator& random)
{
    QList<QPainterPath> operands;
    const int n = 3 + random.bounded(60);
    for (int i = 0; i < n; ++i) {
        switch (random.bounded(4)) {
        case 0:
            operands << shapes::blob(random, {100.0 + random.bounded(60), 100.0 + random.bounded(60)},
                                     40 + random.bounded(40), 12);
            break;
        case 1:
            operands << shapes::rectangle(QRectF(10 * random.bounded(12), 10 * random.bounded(12),
                                                 10 * (3 + random.bounded(8)), 10 * (3 + random.bounded(8))));
            break;
        case 2:
            operands << shapes::circle({100.0 + 10 * random.bounded(6), 100.0 + 10 * random.bounded(6)},
                                       30 + 10 * random.bounded(4));
            break;
        default:
            operands << (operands.isEmpty() ? shapes::circle({100, 100}, 50)
                                            : operands[random.bounded(int(operands.size()))]);
            break;
        }
    }
    return operands;
}

// Counts the times a boolean operation gave up tracing and fell back to
// polygons (right answer, curves lost) while it is installed.
int fallbacks = 0;

void countFallbacks(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QLatin1String("polygons")))
        ++fallbacks;
}

// Whether `p` lies in the fold's answer, read from the operands themselves.
bool expectedInside(const QList<QPainterPath>& operands, BooleanOp op, const QPointF& p)
{
    const qsizetype count = std::count_if(operands.begin(), operands.end(),
                                          [&](const QPainterPath& path) { return path.contains(p); });
    switch (op) {
    case BooleanOp::Subtract:
        return count == 1 && operands.first().contains(p);
    case BooleanOp::Intersect:
        return count == operands.size();
    case BooleanOp::Difference:
        return count % 2 == 1;
    case BooleanOp::None:
    case BooleanOp::Union:
        break;
    }
    return count > 0;
}

// The fold one operand at a time, each result taken up again as an operand.
QPainterPath stepwiseFold(const QList<QPainterPath>& operands, BooleanOp op)
{
    QPainterPath done = operands.first();
    for (qsizetype i = 1; i < operands.size(); ++i)
        done = PathBoolean::combine(done, operands[i], op).valueOr(QPainterPath());
    return done;
}

// Sample points where `result` disagrees with the operands, skipping those
// within 0.25 of any operand's outline.
int disagreements(const QPainterPath& result, const QList<QPainterPath>& operands, BooleanOp op)
{
    std::vector<std::vector<std::vector<QPointF>>> outlines;
    for (const QPainterPath& path : operands)
        outlines.push_back(shapes::outline(path, 16));
    QRectF area;
    for (const QPainterPath& path : operands)
        area |= path.boundingRect();
    area.adjust(-10, -10, 10, 10);
    QRandomGenerator random(11);
    int wrong = 0;
    for (int i = 0; i < 600; ++i) {
        const QPointF p = shapes::randomPoint(random, area);
        const bool nearEdge = std::any_of(outlines.begin(), outlines.end(),
                                          [&](const auto& rings) { return shapes::distanceToOutline(p, rings) < 0.25; });
        if (!nearEdge && result.contains(p) != expectedInside(operands, op, p))
            ++wrong;
    }
    return wrong;
}

} // namespace

class TestFoldStacks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void foldsAgreeWithOperands_data()
    {
        QTest::addColumn<QList<QPainterPath>>("operands");
        QTest::addColumn<BooleanOp>("op");
        QRandomGenerator random(9);
        const struct {
            const char* name;
            BooleanOp op;
        } ops[] = {{"union", BooleanOp::Union}, {"subtract", BooleanOp::Subtract}, {"union", BooleanOp::Union},
                   {"subtract", BooleanOp::Subtract}, {"union", BooleanOp::Union}, {"difference", BooleanOp::Difference},
                   {"intersect", BooleanOp::Intersect}, {"difference", BooleanOp::Difference}};
        for (int stack = 0; stack < 8; ++stack) {
            const QList<QPainterPath> operands = randomStack(random);
            QTest::newRow(qPrintable(QStringLiteral("stack %1 %2").arg(stack).arg(QLatin1String(ops[stack].name))))
                << operands << ops[stack].op;
        }
    }

    void foldsAgreeWithOperands()
    {
        QFETCH(QList<QPainterPath>, operands);
        QFETCH(BooleanOp, op);
        const QPainterPath folded = PathBoolean::fold(operands, op).valueOr(QPainterPath());
        QCOMPARE(disagreements(folded, operands, op), 0);
        QCOMPARE(disagreements(stepwiseFold(operands, op), operands, op), 0);
    }

    void copiesAlongOneLineTrace()
    {
        // A zigzag whose closing edge runs at 45°, copied 40 times a step of
        // (10, 10) along it: the copies' closing edges overlap on one line.
        // Such overlaps once made tracing give up and fall back to polygons.
        QList<QPainterPath> copies;
        for (int k = 0; k < 40; ++k) {
            QPolygonF zigzag;
            for (int i = 0; i < 6; ++i)
                zigzag << QPointF(10 * k + 6 * i, 10 * k + 30 * (i % 2));
            QPainterPath path;
            path.setFillRule(Qt::WindingFill);
            path.addPolygon(zigzag);
            path.closeSubpath();
            copies << path;
        }
        fallbacks = 0;
        qInstallMessageHandler(countFallbacks);
        const QPainterPath united = PathBoolean::fold(copies, BooleanOp::Union).valueOr(QPainterPath());
        QPainterPath stepwise = copies.first();
        for (qsizetype i = 1; i < copies.size(); ++i)
            stepwise = PathBoolean::combine(stepwise, copies[i], BooleanOp::Union).valueOr(QPainterPath());
        qInstallMessageHandler(nullptr);
        QCOMPARE(fallbacks, 0);
        QCOMPARE(disagreements(united, copies, BooleanOp::Union), 0);
        QCOMPARE(disagreements(stepwise, copies, BooleanOp::Union), 0);
    }

    void repeatedOperandsChangeNothing()
    {
        // A union or subtraction of the same outline many times over is the
        // outline once; differences cancel in pairs.
        const QPainterPath square = shapes::rectangle({0, 0, 100, 100});
        const QPainterPath circle = shapes::circle({100, 50}, 40);
        QList<QPainterPath> many{square};
        for (int i = 0; i < 300; ++i)
            many << circle;
        const Result<QPainterPath> united = PathBoolean::fold(many, BooleanOp::Union);
        QVERIFY(united.ok());
        // The square plus the half disc beyond x = 100: 10,000 + π·40²/2.
        QCOMPARE_LE(std::abs(PathBoolean::area(*united) - (10000 + M_PI * 1600 / 2)), 1.0);
        const Result<QPainterPath> cut = PathBoolean::fold(many, BooleanOp::Subtract);
        QVERIFY(cut.ok());
        QCOMPARE_LE(std::abs(PathBoolean::area(*cut) - (10000 - M_PI * 1600 / 2)), 1.0);
        many.append(circle);
        const Result<QPainterPath> odd = PathBoolean::fold(many, BooleanOp::Difference);
        QVERIFY(odd.ok());
        // 301 circles: one is left, so the half disc inside the square is cut
        // out and the half beyond it added.
        QCOMPARE_LE(std::abs(PathBoolean::area(*odd) - 10000), 1.0);
        QVERIFY(!odd->contains(QPointF(90, 50)));
        QVERIFY(odd->contains(QPointF(110, 50)));
    }
};

TQ_TEST_CORE_MAIN(TestFoldStacks)
#include "tst_foldstacks.moc"
