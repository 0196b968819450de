#include "agents/MCPServer.h"
#include "app/AppDelegate.h"
#include "app/CloseGuard.h"
#include "app/DocumentWindow.h"
#include "app/WindowTabbing.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"
#include "tests/agents/ActiveStore.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

// Agents and a document whose window asks whether to save before it closes: what they
// would change meanwhile could be dropped by the answer, so they are refused.
class TestMCPClosing : public QObject {
    Q_OBJECT
private:
    MCPServer server;
    std::unique_ptr<AppDelegate> delegate;
    QPointer<DocumentWindow> window;

    DocumentStore& store() { return window->store(); }
    QString call(const QString& name, const QByteArray& arguments)
    {
        return callTool(server, name, jsonObject(arguments));
    }
    int layerCount() { return store().page() ? int(store().page()->layers.size()) : -1; }
    QString addBox() { return call(QStringLiteral("run_commands"), R"({"commands":[{"op":"add","kind":"rect","name":"Box"}]})"); }
    static QByteArray placePicture() { return R"({"path":"~/pic.png"})"; }

    QMessageBox* askToClose()
    {
        if (window->requestClose())
            return nullptr;
        QMessageBox* sheet = window->closeGuard().sheet();
        return sheet && QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }
    static void click(QMessageBox* sheet, const QString& text)
    {
        for (QAbstractButton* button : sheet->buttons()) {
            if (button->text() == text)
                return QTest::mouseClick(button, Qt::LeftButton);
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QFile file(QDir::homePath() + QStringLiteral("/pic.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tq::test::solidPng(4, 3, Qt::red));
    }
    void init()
    {
        delegate = std::make_unique<AppDelegate>(QStringList());
        DocumentWindow::setHooks({[this](DocumentStore& store) { delegate->registerStore(store); },
                                  [this](DocumentStore& store) { delegate->unregisterStore(store); },
                                  {}});
        window = DocumentWindow::open();
        QVERIFY(QTest::qWaitForWindowExposed(window->window()));
        QCOMPARE(delegate->active(), &store());
        // The agent's own edit leaves unsaved changes.
        QVERIFY(addBox().contains(QLatin1String("Box")));
        QVERIFY(store().isDirty());
    }
    void cleanup()
    {
        for (WindowTabbing::Host* host : WindowTabbing::hosts())
            delete host;
        DocumentWindow::setHooks({});
        delegate.reset();
    }

    // While the question is up, edits are refused and change nothing; reading goes on.
    void editsWaitForTheAnswer()
    {
        QMessageBox* sheet = askToClose();
        QVERIFY(sheet);
        const QString refused = QStringLiteral("Nothing was changed: the document is closing.");
        const int layers = layerCount();
        const int steps = store().undoManager().count();
        QCOMPARE(addBox(), refused);
        QCOMPARE(call(QStringLiteral("place_image"), placePicture()), refused);
        QCOMPARE(layerCount(), layers);
        QCOMPARE(store().undoManager().count(), steps);
        QVERIFY(call(QStringLiteral("describe_document"), "{}").contains(QLatin1String("Box")));
        QVERIFY(call(QStringLiteral("list_pages"), "{}").startsWith(QLatin1String("0: ")));
        // Don't Save drops the document as the user last saw it, and tells nobody it was done.
        click(sheet, QStringLiteral("Don't Save"));
        QVERIFY(tq::test::waitUntil([&] { return window.isNull(); }));
    }

    // A picture whose file was still being read when the question came is not placed.
    void aPictureReadBeforeTheQuestionIsNotPlaced()
    {
        auto result = std::make_shared<std::optional<QString>>();
        server.call(QStringLiteral("place_image"), jsonObject(placePicture()),
                    [result](const QString& text) { *result = text; });
        const int layers = layerCount();
        QVERIFY(askToClose());
        QVERIFY(tq::test::waitUntil([&] { return result->has_value(); }));
        QCOMPARE(**result, QStringLiteral("Nothing was changed: the document is closing."));
        QCOMPARE(layerCount(), layers);
    }

    // Once the window stays (Cancel, or a save that failed), agents edit it again.
    void editsResumeWhenTheWindowStays_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("cancel") << QStringLiteral("Cancel");
        QTest::newRow("a save that fails") << QStringLiteral("Save");
    }
    void editsResumeWhenTheWindowStays()
    {
        QFETCH(QString, button);
        // A save fails where the document's file name is taken by a folder.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("drawing.lq"));
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("drawing.lq")));
        store().setUrl(QUrl::fromLocalFile(path));
        QMessageBox* sheet = askToClose();
        QVERIFY(sheet);
        click(sheet, button);
        QVERIFY(tq::test::waitUntil([&] { return !store().isClosing(); }));
        QVERIFY(window);
        const int layers = layerCount();
        QVERIFY(addBox().contains(QLatin1String("Box")));
        QVERIFY(call(QStringLiteral("place_image"), placePicture()).startsWith(QLatin1String("Placed")));
        QCOMPARE(layerCount(), layers + 2);
    }
};

TQ_TEST_MAIN(TestMCPClosing)
#include "tst_mcpclosing.moc"
