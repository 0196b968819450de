#pragma once

// What the fuzz targets share with the application they stand for: a GUI application object
// on the offscreen platform, so that fonts resolve and text lays out as in the app, and a
// small drawing of what a reader made, so the renderer and text outlines run on it too.

#include "core/model/Document.h"
#include "core/render/Renderer.h"

#include <QGuiApplication>
#include <QHash>

namespace tq::fuzz {

inline void ensureApplication()
{
    static QGuiApplication* application = nullptr;
    if (application || QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tavelquill-fuzz";
    static char* argv[] = {name, nullptr};
    application = new QGuiApplication(argc, argv);
}

// Draws the first page small, as a thumbnail would, with the application's renderer.
inline void drawFirstPage(const Document& document, const QHash<QString, QByteArray>& images)
{
    if (document.pages.isEmpty())
        return;
    ensureApplication();
    const Renderer renderer(images, std::nullopt, false);
    renderer.render(document.pages.first(), 48, std::nullopt);
}

} // namespace tq::fuzz
