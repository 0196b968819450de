#include "tests/files/FileFixtures.h"
#include "tests/support/TestSupport.h"

#include "files/AtomicWrite.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <climits>
#include <optional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using filefixtures::readAll;

Q_DECLARE_METATYPE(AtomicWrite::Step)

namespace {

// The process's umask as the system reports it, without changing it.
int umaskNow()
{
    const int descriptor = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    char text[8192];
    const ssize_t length = ::read(descriptor, text, sizeof text - 1);
    ::close(descriptor);
    if (length <= 0)
        return -1;
    const QByteArray status(text, qsizetype(length));
    const qsizetype at = status.indexOf("\nUmask:");
    if (at < 0)
        return -1;
    return status.mid(at + 7, status.indexOf('\n', at + 1) - at - 7).trimmed().toInt(nullptr, 8);
}

int modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

bool isLink(const QString& path) { return QFileInfo(path).isSymLink(); }

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Makes a file as a write that was killed leaves it: named aside, nobody holding its lock.
void leaveAside(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write("half a document") < 0)
        qFatal("cannot make a leftover file");
}

// Holds the lock of a file aside, as a write still running does.
class HeldLock {
public:
    explicit HeldLock(const QString& path)
        : m_descriptor(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_descriptor < 0 || ::flock(m_descriptor, LOCK_EX | LOCK_NB) != 0)
            qFatal("cannot lock a file aside");
    }
    ~HeldLock() { ::close(m_descriptor); }

private:
    int m_descriptor;
};

constexpr char writerOption[] = "--write-forever";

// The other side of leftoverOfAKilledWriterGoes: writes a large file again and again.
int runWriter(const QString& path)
{
    const QByteArray bytes(48 << 20, 'w');
    for (;;) {
        if (!writeAtomically(path, bytes))
            return 1;
    }
}

// The file aside a write of `target` has open, or nothing.
QString asideOf(const QString& target)
{
    const QFileInfo info(target);
    for (const QString& name : entries(info.absolutePath())) {
        if (AtomicWrite::isAsideName(name, info.fileName()))
            return info.dir().filePath(name);
    }
    return {};
}

// Whether the process holds an flock on the file, as the system lists it.
bool lockedBy(pid_t process, const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields[1] == "FLOCK" && fields[4].toLongLong() == process
            && fields[5].split(':').value(2).toULongLong() == quint64(info.st_ino))
            return true;
    }
    return false;
}

// Sets the umask for the test's lifetime (before any thread of the test starts).
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : m_previous(::umask(mask)) {}
    ~UmaskScope() { ::umask(m_previous); }

private:
    mode_t m_previous;
};

} // namespace

// The atomic writer: permissions, symbolic links, failures at every step and the files
// aside that killed writes leave.
class TestAtomicWrite : public QObject {
    Q_OBJECT
    QTemporaryDir m_folder;
    QString path(const QString& name) const { return m_folder.filePath(name); }

private Q_SLOTS:
    void init()
    {
        for (const QString& name : QDir(m_folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (QFileInfo(path(name)).isDir() && !QFileInfo(path(name)).isSymLink())
                QDir(path(name)).removeRecursively();
            else
                QFile::remove(path(name));
        }
    }

    // Threads writing new files at once never touch the umask: a thread watching it never
    // sees it change, it stays as it was, and every file has the permissions it leaves.
    void concurrentNewFilesKeepTheUmask()
    {
        if (umaskNow() < 0)
            QSKIP("this system does not report the umask in /proc/self/status");
        const UmaskScope scope(027);
        QCOMPARE(umaskNow(), 027);
        constexpr int threads = 4;
        constexpr int filesEach = 300;
        std::atomic<int> failures{0};
        std::atomic<bool> writing{true};
        std::atomic<int> changesSeen{0};
        std::thread watcher([&] {
            while (writing.load()) {
                if (umaskNow() != 027)
                    ++changesSeen;
            }
        });
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                for (int i = 0; i < filesEach; ++i) {
                    if (!writeAtomically(path(QStringLiteral("new-%1-%2.lq").arg(t).arg(i)), "bytes"))
                        ++failures;
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        writing = false;
        watcher.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(changesSeen.load(), 0);
        QCOMPARE(umaskNow(), 027);
        QStringList wrongModes;
        for (int t = 0; t < threads; ++t) {
            for (int i = 0; i < filesEach; ++i) {
                const QString file = path(QStringLiteral("new-%1-%2.lq").arg(t).arg(i));
                if (modeOf(file) != 0640)
                    wrongModes.append(QStringLiteral("%1: %2").arg(QFileInfo(file).fileName()).arg(modeOf(file), 0, 8));
            }
        }
        QVERIFY2(wrongModes.isEmpty(), qPrintable(wrongModes.mid(0, 5).join(QStringLiteral(", "))));
        QCOMPARE(entries(m_folder.path()).size(), threads * filesEach);
    }

    // A file written again keeps its own permissions, whatever the umask says.
    void replacedFileKeepsItsMode()
    {
        const UmaskScope scope(0);
        const QString file = path(QStringLiteral("private.lq"));
        QVERIFY(writeAtomically(file, "first"));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(writeAtomically(file, "second"));
        QCOMPARE(modeOf(file), 0600);
        QCOMPARE(readAll(file), QByteArray("second"));
    }

    void linkChainsWriteThroughToTheirFile_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("relative");
        QTest::addColumn<bool>("otherFolder");
        QTest::newRow("one link") << 1 << false << false;
        QTest::newRow("two links") << 2 << false << false;
        QTest::newRow("two relative links") << 2 << true << false;
        QTest::newRow("five links") << 5 << true << false;
        QTest::newRow("links into another folder") << 3 << true << true;
        QTest::newRow("forty links, as many as the system follows") << 40 << false << false;
    }

    // link<depth> -> ... -> link1 -> real.lq: the bytes reach real.lq, every link stays a
    // link naming what it named, and nothing is left beside any of them.
    void linkChainsWriteThroughToTheirFile()
    {
        QFETCH(int, depth);
        QFETCH(bool, relative);
        QFETCH(bool, otherFolder);
        const QString realFolder = otherFolder ? path(QStringLiteral("elsewhere")) : m_folder.path();
        QVERIFY(QDir().mkpath(realFolder));
        const QString real = QDir(realFolder).filePath(QStringLiteral("real.lq"));
        QVERIFY(writeAtomically(real, "old"));
        QVERIFY(QFile::setPermissions(real, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QString previous = real;
        QStringList links;
        for (int i = 1; i <= depth; ++i) {
            const QString link = path(QStringLiteral("link%1.lq").arg(i));
            const QString text = relative ? QDir(m_folder.path()).relativeFilePath(previous) : previous;
            QCOMPARE(::symlink(QFile::encodeName(text).constData(), QFile::encodeName(link).constData()), 0);
            links.append(text);
            previous = link;
        }
        const Status written = writeAtomically(previous, "new");
        QVERIFY2(written.ok(), written.ok() ? "" : qPrintable(written.error().message));
        QCOMPARE(readAll(real), QByteArray("new"));
        QCOMPARE(modeOf(real), 0640);
        for (int i = 1; i <= depth; ++i) {
            const QString link = path(QStringLiteral("link%1.lq").arg(i));
            QVERIFY2(isLink(link), qPrintable(link));
            char text[4096] = {};
            QVERIFY(::readlink(QFile::encodeName(link).constData(), text, sizeof text - 1) > 0);
            QCOMPARE(QFile::decodeName(text), links[i - 1]);
        }
        QCOMPARE(entries(realFolder).filter(QStringLiteral(".real.lq.")), QStringList());
        QCOMPARE(entries(m_folder.path()).filter(QRegularExpression(QStringLiteral("^\\."))), QStringList());
    }

    void linksThatLeadRoundFail_data()
    {
        QTest::addColumn<int>("links");
        QTest::addColumn<bool>("closed");
        QTest::newRow("a link to itself") << 1 << true;
        QTest::newRow("two links naming each other") << 2 << true;
        QTest::newRow("a chain longer than the system follows") << 41 << false;
    }

    // A loop is refused with its own cause; the links stay as they were and nothing is
    // written anywhere.
    void linksThatLeadRoundFail()
    {
        QFETCH(int, links);
        QFETCH(bool, closed);
        const QString end = path(QStringLiteral("end.lq"));
        QVERIFY(writeAtomically(end, "kept"));
        for (int i = 1; i <= links; ++i) {
            const QString next = i == 1 ? (closed ? path(QStringLiteral("link%1.lq").arg(links)) : end)
                                        : path(QStringLiteral("link%1.lq").arg(i - 1));
            QCOMPARE(::symlink(QFile::encodeName(next).constData(), QFile::encodeName(path(QStringLiteral("link%1.lq").arg(i))).constData()), 0);
        }
        const QString first = path(QStringLiteral("link%1.lq").arg(links));
        const Status written = writeAtomically(first, "lost");
        QVERIFY(!written);
        QCOMPARE(written.error().message,
                 QStringLiteral("“link%1.lq” couldn't be written: Its symbolic links lead round in a loop.").arg(links));
        for (int i = 1; i <= links; ++i)
            QVERIFY(isLink(path(QStringLiteral("link%1.lq").arg(i))));
        QCOMPARE(readAll(end), QByteArray("kept"));
        QCOMPARE(entries(m_folder.path()).size(), links + 1);
    }

    // A link to a file that is not there yet makes that file; the link stays.
    void danglingLinkMakesItsFile()
    {
        const QString target = path(QStringLiteral("later.lq"));
        const QString link = path(QStringLiteral("link.lq"));
        QVERIFY(QFile::link(target, link));
        QVERIFY(writeAtomically(link, "made"));
        QVERIFY(isLink(link));
        QCOMPARE(readAll(target), QByteArray("made"));
        QCOMPARE(QFile::symLinkTarget(link), target);
    }

    void failureAtEachStepIsReported_data()
    {
        QTest::addColumn<AtomicWrite::Step>("step");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("write: full disk") << AtomicWrite::Step::write << ENOSPC << QStringLiteral("The disk is full.");
        // The bytes must be on the disk before the file replaces the old one: after a power
        // loss the document would otherwise be empty.
        QTest::newRow("sync: device error") << AtomicWrite::Step::sync << EIO << QStringLiteral("The disk reported an error.");
        QTest::newRow("sync: full disk") << AtomicWrite::Step::sync << ENOSPC << QStringLiteral("The disk is full.");
        QTest::newRow("rename: permission") << AtomicWrite::Step::rename << EACCES
                                            << QStringLiteral("You don't have permission to write there.");
        QTest::newRow("rename: device error") << AtomicWrite::Step::rename << EIO << QStringLiteral("The disk reported an error.");
        QTest::newRow("rename: read-only") << AtomicWrite::Step::rename << EROFS << QStringLiteral("The disk is read-only.");
    }

    // Whichever step fails, the write reports it, the file keeps its bytes and nothing is
    // left beside it.
    void failureAtEachStepIsReported()
    {
        QFETCH(AtomicWrite::Step, step);
        QFETCH(int, fault);
        QFETCH(QString, cause);
        const QString file = path(QStringLiteral("kept.lq"));
        QVERIFY(writeAtomically(file, "before"));
        AtomicWrite::injectFault(fault, step);
        const Status written = writeAtomically(file, "after");
        AtomicWrite::injectFault(0, step);
        QVERIFY(!written);
        QCOMPARE(written.error().message, QStringLiteral("“kept.lq” couldn't be written: ") + cause);
        QCOMPARE(readAll(file), QByteArray("before"));
        QCOMPARE(entries(m_folder.path()), QStringList{QStringLiteral("kept.lq")});
    }

    void asideNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("aside");
        QTest::newRow("ours") << ".doc.lq.tavelquill-aB3xY9" << true;
        QTest::newRow("five letters") << ".doc.lq.tavelquill-aB3xY" << false;
        QTest::newRow("seven letters") << ".doc.lq.tavelquill-aB3xY9z" << false;
        QTest::newRow("not a letter") << ".doc.lq.tavelquill-aB3-Y9" << false;
        QTest::newRow("not hidden") << "doc.lq.tavelquill-aB3xY9" << false;
        QTest::newRow("another file's") << ".doc2.lq.tavelquill-aB3xY9" << false;
        QTest::newRow("without our tag") << ".doc.lq.aB3xY9" << false;
        QTest::newRow("another program's tag") << ".doc.lq.rsync-aB3xY9" << false;
        QTest::newRow("the file itself") << "doc.lq" << false;
    }

    void asideNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, aside);
        QCOMPARE(AtomicWrite::isAsideName(name, QStringLiteral("doc.lq")), aside);
    }

    void leftoverSweepRemovesOnlyOurs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("owner"); // -1: the test's own user
        QTest::addColumn<bool>("locked");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ours, left by a killed write") << ".doc.lq.tavelquill-Ab12Cd" << -1 << false << true;
        QTest::newRow("ours, another left") << ".doc.lq.tavelquill-zz99ZZ" << -1 << false << true;
        QTest::newRow("ours, a write still running") << ".doc.lq.tavelquill-Run123" << -1 << true << false;
        QTest::newRow("ours, of another document") << ".other.lq.tavelquill-Ab12Cd" << -1 << false << false;
        QTest::newRow("the user's backup") << ".doc.lq.backup" << -1 << false << false;
        QTest::newRow("the user's notes") << ".doc.lq.notes1" << -1 << false << false;
        QTest::newRow("a transfer of another program") << ".doc.lq.Xq3ZrT" << -1 << false << false;
        QTest::newRow("our name, another user's file") << ".doc.lq.tavelquill-Oth3r1" << 12345 << false << false;
    }

    // Before a write, what killed writes of that file left beside it goes; nothing else
    // does, whatever its name: another program's files, the user's own hidden files, a
    // running write's, another user's.
    void leftoverSweepRemovesOnlyOurs()
    {
        QFETCH(QString, name);
        QFETCH(int, owner);
        QFETCH(bool, locked);
        QFETCH(bool, removed);
        if (owner >= 0 && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        const QString file = path(QStringLiteral("doc.lq"));
        QVERIFY(writeAtomically(file, "v1"));
        leaveAside(path(name));
        if (owner >= 0)
            QCOMPARE(::chown(QFile::encodeName(path(name)).constData(), uid_t(owner), gid_t(owner)), 0);
        std::optional<HeldLock> running;
        if (locked)
            running.emplace(path(name));
        QVERIFY(writeAtomically(file, "v2"));
        QCOMPARE(readAll(file), QByteArray("v2"));
        QCOMPARE(QFile::exists(path(name)), !removed);
        if (!removed && !locked)
            QCOMPARE(readAll(path(name)), QByteArray("half a document"));
    }

    // A symbolic link named like a leftover is no file of ours: it stays.
    void linkNamedAsideStays()
    {
        const QString file = path(QStringLiteral("doc.lq"));
        QVERIFY(writeAtomically(file, "v1"));
        QVERIFY(::symlink("doc.lq", QFile::encodeName(path(QStringLiteral(".doc.lq.tavelquill-Lnk123"))).constData()) == 0);
        QVERIFY(writeAtomically(file, "v2"));
        QVERIFY(isLink(path(QStringLiteral(".doc.lq.tavelquill-Lnk123"))));
    }

    void longNamesFit_data()
    {
        QTest::addColumn<QString>("name");
        const auto ascii = [](int bytes) { return QString(QString(bytes - 3, QLatin1Char('n')) + QStringLiteral(".lq")); };
        QTest::newRow("248 bytes") << ascii(248);
        QTest::newRow("250 bytes") << ascii(250);
        QTest::newRow("255 bytes, the longest name") << ascii(255);
        // Three bytes each: 82 characters and the suffix are 249 bytes, 84 are 255.
        QTest::newRow("82 Japanese characters") << QString(82, QChar(0x6587)) + QStringLiteral(".lq");
        QTest::newRow("84 Japanese characters") << QString(84, QChar(0x6587)) + QStringLiteral(".lq");
        QTest::newRow("mixed, cut inside a character") << QStringLiteral("a") + QString(84, QChar(0x3042));
    }

    // Whatever the document's name, the file aside fits the folder's name limit: a new
    // file is written, written again, and what a killed write of it left is removed.
    void longNamesFit()
    {
        QFETCH(QString, name);
        QVERIFY(QFile::encodeName(name).size() <= NAME_MAX);
        const QString file = path(name);
        const Status first = writeAtomically(file, "first");
        QVERIFY2(first.ok(), first.ok() ? "" : qPrintable(first.error().message));
        const QByteArray leftover = AtomicWrite::asideName(QFile::encodeName(name), "Ab12Cd", NAME_MAX);
        QVERIFY(leftover.size() <= NAME_MAX);
        QVERIFY(AtomicWrite::isAsideName(QFile::decodeName(leftover), name));
        QVERIFY(QString::fromUtf8(leftover).toUtf8() == leftover); // no character cut in two
        leaveAside(path(QFile::decodeName(leftover)));
        const Status second = writeAtomically(file, "second");
        QVERIFY2(second.ok(), second.ok() ? "" : qPrintable(second.error().message));
        QCOMPARE(readAll(file), QByteArray("second"));
        QCOMPARE(entries(m_folder.path()), QStringList{name});
    }

    // A file whose path is as long as the system takes is written and written again: only
    // names relative to its folder reach the system for the file aside.
    void pathNearTheLongestWorks()
    {
        QString folder = m_folder.path();
        const QString part(200, QLatin1Char('d'));
        while (folder.size() + 1 + part.size() + 1 + 40 < PATH_MAX - 1)
            folder += QLatin1Char('/') + part;
        QVERIFY(QDir().mkpath(folder));
        // The longest path the system takes is PATH_MAX less its closing zero.
        const int room = PATH_MAX - 1 - int(QFile::encodeName(folder).size()) - 1;
        QVERIFY(room >= 40 && room <= NAME_MAX);
        const QString name = QString(room - 3, QLatin1Char('f')) + QStringLiteral(".lq");
        const QString file = folder + QLatin1Char('/') + name;
        QCOMPARE(QFile::encodeName(file).size(), PATH_MAX - 1);
        const Status first = writeAtomically(file, "first");
        QVERIFY2(first.ok(), first.ok() ? "" : qPrintable(first.error().message));
        QVERIFY(writeAtomically(file, "second"));
        QCOMPARE(readAll(file), QByteArray("second"));
        QCOMPARE(entries(folder), QStringList{name});
    }

    void readOnlyFileIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("0444") << 0444;
        QTest::newRow("0400") << 0400;
        QTest::newRow("0000") << 0000;
    }

    // A file nobody may write is not replaced behind its back: the write is refused with
    // the cause, as a plain write would be, and the file keeps its bytes and mode.
    void readOnlyFileIsRefused()
    {
        QFETCH(int, mode);
        const QString file = path(QStringLiteral("readonly.lq"));
        QVERIFY(writeAtomically(file, "kept"));
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        const Status written = writeAtomically(file, "lost");
        QVERIFY(!written);
        QCOMPARE(written.error().message, QStringLiteral("“readonly.lq” couldn't be written: The file is read-only."));
        QCOMPARE(modeOf(file), mode);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0600), 0);
        QCOMPARE(readAll(file), QByteArray("kept"));
        QCOMPARE(entries(m_folder.path()), QStringList{QStringLiteral("readonly.lq")});
        // Another name in the same folder is written as ever.
        QVERIFY(writeAtomically(path(QStringLiteral("copy.lq")), "copy"));
    }

    void ownerAndGroupAreKept_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("mode");
        QTest::newRow("another user's 0640") << 1000 << 1000 << 0640;
        QTest::newRow("a shared group's 0664") << int(::geteuid()) << 4242 << 0664;
        QTest::newRow("set-group-id kept after the group") << 1000 << 4242 << 02664;
    }

    // A file replaced keeps its owner and group (where the process may give them) and its
    // mode: its owner can still read it, its group still write it.
    void ownerAndGroupAreKept()
    {
        QFETCH(int, owner);
        QFETCH(int, group);
        QFETCH(int, mode);
        if (::geteuid() != 0)
            QSKIP("giving a file to another user or group needs root");
        const QString file = path(QStringLiteral("shared.lq"));
        QVERIFY(writeAtomically(file, "first"));
        QCOMPARE(::chown(QFile::encodeName(file).constData(), uid_t(owner), gid_t(group)), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
        QVERIFY(writeAtomically(file, "second"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        QCOMPARE(int(info.st_uid), owner);
        QCOMPARE(int(info.st_gid), group);
        QCOMPARE(int(info.st_mode & 07777), mode);
        QCOMPARE(readAll(file), QByteArray("second"));
    }

    // Extended attributes stay with the file, access control lists among them. Skipped
    // where the file system keeps none.
    void extendedAttributesAreKept()
    {
        const QString file = path(QStringLiteral("tagged.lq"));
        QVERIFY(writeAtomically(file, "first"));
        const QByteArray encoded = QFile::encodeName(file);
        if (::setxattr(encoded.constData(), "user.tavelquill.test", "blue", 4, 0) != 0)
            QSKIP("this file system keeps no extended attributes");
        // An access list granting user 12345 read and write: version 2, then entries of
        // tag, permissions and id.
        const auto entry = [](quint16 tag, quint16 permissions, quint32 id) {
            QByteArray bytes(8, '\0');
            std::memcpy(bytes.data(), &tag, 2);
            std::memcpy(bytes.data() + 2, &permissions, 2);
            std::memcpy(bytes.data() + 4, &id, 4);
            return bytes;
        };
        const quint32 version = 2;
        const QByteArray acl = QByteArray(reinterpret_cast<const char*>(&version), 4) + entry(0x01, 6, quint32(-1))
            + entry(0x02, 6, 12345) + entry(0x04, 4, quint32(-1)) + entry(0x10, 6, quint32(-1)) + entry(0x20, 0, quint32(-1));
        const bool withAcl = ::setxattr(encoded.constData(), "system.posix_acl_access", acl.constData(), size_t(acl.size()), 0) == 0;
        const int modeBefore = modeOf(file);
        QVERIFY(writeAtomically(file, "second"));
        QCOMPARE(readAll(file), QByteArray("second"));
        char value[64] = {};
        QCOMPARE(::getxattr(encoded.constData(), "user.tavelquill.test", value, sizeof value), ssize_t(4));
        QCOMPARE(QByteArray(value, 4), QByteArray("blue"));
        QCOMPARE(modeOf(file), modeBefore);
        if (!withAcl)
            QSKIP("this file system keeps no access control lists");
        QByteArray got(256, '\0');
        const ssize_t length = ::getxattr(encoded.constData(), "system.posix_acl_access", got.data(), size_t(got.size()));
        QCOMPARE(got.left(std::max<ssize_t>(0, length)), acl);
    }

    // Recovery files are the user's alone, whatever the umask and whatever was there.
    void ownerOnlyFilesAndFolders()
    {
        const UmaskScope scope(022);
        const QString folder = path(QStringLiteral("private/inner"));
        QVERIFY(AtomicWrite::makeOwnerOnlyFolder(folder));
        QCOMPARE(modeOf(folder), 0700);
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                  | QFile::ExeOther));
        QVERIFY(AtomicWrite::makeOwnerOnlyFolder(folder));
        QCOMPARE(modeOf(folder), 0700);
        const QString fresh = QDir(folder).filePath(QStringLiteral("new.lq"));
        QVERIFY(AtomicWrite::write(fresh, {"work"}, AtomicWrite::Access::ownerOnly));
        QCOMPARE(modeOf(fresh), 0600);
        const QString open = QDir(folder).filePath(QStringLiteral("open.lq"));
        QVERIFY(writeAtomically(open, "old"));
        QCOMPARE(modeOf(open), 0644);
        QVERIFY(AtomicWrite::write(open, {"work"}, AtomicWrite::Access::ownerOnly));
        QCOMPARE(modeOf(open), 0600);
    }

    // Leftovers are removed beside the file a chain of links ends at, where the writes
    // made them.
    void leftoversBesideTheLinkedFile()
    {
        QVERIFY(QDir().mkpath(path(QStringLiteral("real"))));
        const QString real = path(QStringLiteral("real/doc.lq"));
        QVERIFY(writeAtomically(real, "v1"));
        QVERIFY(QFile::link(real, path(QStringLiteral("link.lq"))));
        leaveAside(path(QStringLiteral("real/.doc.lq.tavelquill-Ab12Cd")));
        QVERIFY(writeAtomically(path(QStringLiteral("link.lq")), "v2"));
        QCOMPARE(entries(path(QStringLiteral("real"))), QStringList{QStringLiteral("doc.lq")});
    }

    // A folder cleaned of every target a test accepts (the recovery folder at launch).
    void leftoversOfAcceptedNames()
    {
        leaveAside(path(QStringLiteral(".A.lq.tavelquill-Ab12Cd")));
        leaveAside(path(QStringLiteral(".A.json.tavelquill-Ab12Cd")));
        leaveAside(path(QStringLiteral(".notes.txt.tavelquill-Ab12Cd")));
        leaveAside(path(QStringLiteral(".C.lq.Ab12Cd")));
        leaveAside(path(QStringLiteral("A.lq")));
        const HeldLock running(path(QStringLiteral(".B.lq.tavelquill-Run123")));
        const int removed = AtomicWrite::removeLeftovers(m_folder.path(), [](const QString& target) {
            return target.endsWith(QLatin1String(".lq")) || target.endsWith(QLatin1String(".json"));
        });
        QCOMPARE(removed, 2);
        QCOMPARE(entries(m_folder.path()),
                 (QStringList{QStringLiteral(".B.lq.tavelquill-Run123"), QStringLiteral(".C.lq.Ab12Cd"),
                              QStringLiteral(".notes.txt.tavelquill-Ab12Cd"), QStringLiteral("A.lq")}));
    }

    // A process killed while writing leaves its file aside; while it lives (stopped in the
    // middle of the write) the clean-up leaves that file alone, once it is gone the next
    // write removes it.
    void leftoverOfAKilledWriterGoes()
    {
        if (!QFile::exists(QStringLiteral("/proc/locks")))
            QSKIP("this system does not list its locks in /proc/locks");
        const QString target = path(QStringLiteral("big.lq"));
        QProcess writer;
        QString leftover;
        // The writer is stopped while its file aside is there and locked; should the stop
        // land just after a rename, or between making the file and locking it, it goes on
        // and is stopped again.
        writer.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(writerOption), target});
        QVERIFY(writer.waitForStarted(30000));
        const pid_t id = pid_t(writer.processId());
        for (int attempt = 0; attempt < 50 && leftover.isEmpty(); ++attempt) {
            QVERIFY(tq::test::waitUntil([&] { return !asideOf(target).isEmpty(); }, 60000));
            QCOMPARE(::kill(id, SIGSTOP), 0);
            QVERIFY(tq::test::waitUntil([&] {
                QFile status(QStringLiteral("/proc/%1/stat").arg(id));
                return status.open(QIODevice::ReadOnly) && status.readAll().contains(") T ");
            }, 30000));
            leftover = asideOf(target);
            if (!leftover.isEmpty() && !lockedBy(id, leftover))
                leftover.clear();
            if (leftover.isEmpty())
                QCOMPARE(::kill(id, SIGCONT), 0);
        }
        QVERIFY(!leftover.isEmpty());
        QCOMPARE(AtomicWrite::removeLeftovers(m_folder.path(), QStringLiteral("big.lq")), 0);
        QVERIFY(QFile::exists(leftover));
        writer.kill();
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY(QFile::exists(leftover));
        QVERIFY(writeAtomically(target, "small"));
        QVERIFY(!QFile::exists(leftover));
        QCOMPARE(entries(m_folder.path()), QStringList{QStringLiteral("big.lq")});
        QCOMPARE(readAll(target), QByteArray("small"));
    }

    // Writers of one file clean up beside it while the others write: the lock keeps every
    // file aside that is still being written, so every write lands.
    void concurrentWritesOfOneFileAllLand()
    {
        const QString file = path(QStringLiteral("shared.lq"));
        constexpr int threads = 4;
        constexpr int writesEach = 150;
        std::atomic<int> failures{0};
        QStringList messages;
        std::mutex guard;
        std::vector<std::thread> writers;
        for (int t = 0; t < threads; ++t) {
            writers.emplace_back([&, t] {
                const QByteArray bytes(64 * 1024, char('a' + t));
                for (int i = 0; i < writesEach; ++i) {
                    const Status written = writeAtomically(file, bytes);
                    if (!written) {
                        ++failures;
                        const std::lock_guard lock(guard);
                        messages.append(written.error().message);
                    }
                }
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        QVERIFY2(failures.load() == 0, qPrintable(QStringLiteral("%1 failed: %2").arg(failures.load()).arg(messages.value(0))));
        const QByteArray last = readAll(file);
        QCOMPARE(last.size(), 64 * 1024);
        QCOMPARE(last.count(last.at(0)), last.size());
        QCOMPARE(entries(m_folder.path()), QStringList{QStringLiteral("shared.lq")});
    }
};

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], writerOption) == 0)
        return runWriter(QFile::decodeName(argv[2]));
    tq::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestAtomicWrite test;
    return tq::test::run(&test, argc, argv);
}
#include "tst_atomicwrite.moc"
