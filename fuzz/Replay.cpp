#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdint>
#include <cstdio>

// Replays kept inputs through a fuzz target in the ordinary build, so a bug that fuzzing once
// found stays found. Arguments are files or folders (read recursively). A folder that does not
// exist is a failure unless its argument starts with "?" (inputs that may be missing, such as
// outside fixtures); when only such inputs were given and none is there, the run ends with
// 77, which CTest reports as skipped. Any crash, sanitizer report or hang fails the test.

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

QStringList inputsOf(const QString& path)
{
    if (QFileInfo(path).isFile())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

bool replay(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(file));
        return false;
    }
    const QByteArray bytes = in.readAll();
    std::fprintf(stderr, "%s\n", qPrintable(file));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    bool ok = true;
    bool skippedAny = false;
    for (int i = 1; i < argc; ++i) {
        QString argument = QString::fromLocal8Bit(argv[i]);
        const bool optional = argument.startsWith(QLatin1Char('?'));
        if (optional)
            argument.remove(0, 1);
        if (!QFileInfo::exists(argument)) {
            std::fprintf(stderr, "%s: %s\n", optional ? "skipped, not found" : "missing", qPrintable(argument));
            ok = ok && optional;
            skippedAny = skippedAny || optional;
            continue;
        }
        for (const QString& file : inputsOf(argument)) {
            ok = replay(file) && ok;
            ++count;
        }
    }
    std::printf("%d inputs replayed\n", count);
    if (ok && count == 0 && skippedAny) {
        std::printf("skipped: none of the optional inputs is here (outside test files are looked for in "
                    "../shared/fixtures beside the repository)\n");
        return 77;
    }
    return ok && count > 0 ? 0 : 1;
}
