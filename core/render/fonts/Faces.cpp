#include "core/render/fonts/Faces.h"

#include "core/render/fonts/FontService.h"

#include <QMutex>

namespace Faces {

namespace {

QMutex& cacheLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, QList<Choice>>& cachedMembers()
{
    static QHash<QString, QList<Choice>> cache;
    return cache;
}

} // namespace

const QList<Choice>& installed()
{
    static const QList<Choice> list = [] {
        QList<Choice> result;
        for (const QString& name : FontService::shared().families())
            result.append(Choice{name, name, name});
        return result;
    }();
    return list;
}

QList<Choice> families(const QString& family)
{
    const QList<Choice>& list = installed();
    for (const Choice& choice : list) {
        if (choice.value == family)
            return list;
    }
    QList<Choice> result = list;
    result.append(Choice{family, family, std::nullopt});
    std::stable_sort(result.begin(), result.end(),
                     [](const Choice& a, const Choice& b) { return a.label < b.label; });
    return result;
}

QList<Choice> members(const QString& family, const QString& fallback)
{
    {
        QMutexLocker locker(&cacheLock());
        auto found = cachedMembers().constFind(family);
        if (found == cachedMembers().constEnd()) {
            QList<Choice> list;
            for (const FontFace& face : FontService::shared().faces(family))
                list.append(Choice{face.postScriptName, face.style, face.postScriptName});
            found = cachedMembers().insert(family, list);
        }
        if (!found->isEmpty())
            return *found;
    }
    return {Choice{fallback, QStringLiteral("Regular"), std::nullopt}};
}

QString family(const QString& fontName)
{
    if (auto found = FontService::shared().face(fontName))
        return found->family;
    return fontName;
}

QString face(const QString& fontName)
{
    for (const Choice& choice : members(family(fontName), fontName)) {
        if (choice.value == fontName)
            return choice.label;
    }
    return QStringLiteral("Regular");
}

std::optional<QString> member(const QString& label, const QString& family)
{
    const QList<Choice> list = members(family, family);
    if (list.isEmpty())
        return std::nullopt;
    for (const Choice& choice : list) {
        if (choice.label.compare(label, Qt::CaseInsensitive) == 0)
            return choice.value;
    }
    for (const Choice& choice : list) {
        if (choice.label.compare(QLatin1String("Regular"), Qt::CaseInsensitive) == 0)
            return choice.value;
    }
    return list.first().value;
}

} // namespace Faces
