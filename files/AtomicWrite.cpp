#include "files/AtomicWrite.h"

#include <QFileInfo>
#include <QSaveFile>

Status writeAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    const auto failed = [&] {
        return Failure{QStringLiteral("“%1” couldn't be written: %2").arg(QFileInfo(path).fileName(), file.errorString())};
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    if (file.write(bytes) != bytes.size()) {
        const Failure failure = failed();
        file.cancelWriting();
        return failure;
    }
    if (!file.commit())
        return failed();
    return Done{};
}
