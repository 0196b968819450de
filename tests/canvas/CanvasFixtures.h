#pragma once

#include "canvas/CanvasRepresentable.h"
#include "canvas/PageCanvas.h"
#include "core/model/Document.h"
#include "core/model/Page.h"
#include "document/DocumentStore.h"
#include "tests/app/WindowFixtures.h"
#include "tests/support/TestSupport.h"

#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <memory>

// A real store with a shown canvas and its bridge, for the canvas tests.
namespace canvasfixtures {

using windowfixtures::group;
using windowfixtures::rectangle;

struct Harness {
    DocumentStore store;
    PageCanvas canvas;
    CanvasRepresentable* bridge = nullptr;

    explicit Harness(QSize size = QSize(800, 600))
    {
        canvas.resize(size);
        bridge = new CanvasRepresentable(store, canvas);
    }

    // Adopts a one-page document of the layers, shows the canvas and waits for the
    // bridge to push it (fitted).
    void open(const QList<Layer>& layers, bool show = true)
    {
        store.adopt(windowfixtures::document({{QStringLiteral("Page 1"), layers}}), {});
        if (show) {
            canvas.show();
            QVERIFY(QTest::qWaitForWindowExposed(&canvas));
        }
        settle();
    }

    // Lets the queued bridge update run, and a heavy page's composition land.
    void settle()
    {
        QVERIFY(tq::test::waitUntil([&] {
            return canvas.pageToken() == store.pageToken() && canvas.revision() == store.revision()
                && canvas.selected() == store.selection() && canvas.tool() == store.tool()
                && !canvas.compositionPending();
        }));
        QCoreApplication::processEvents();
    }

    // The view point showing a page point.
    QPoint view(QPointF page) const { return canvas.pageToView().map(page).toPoint(); }

    void press(QPointF page, Qt::KeyboardModifiers mods = {}) { QTest::mousePress(&canvas, Qt::LeftButton, mods, view(page)); }
    void release(QPointF page, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseRelease(&canvas, Qt::LeftButton, mods, view(page));
    }
    void move(QPointF page, Qt::KeyboardModifiers mods = {})
    {
        // QTest::mouseMove carries no buttons or modifiers; send the event a drag makes.
        QMouseEvent event(QEvent::MouseMove, QPointF(view(page)), canvas.mapToGlobal(QPointF(view(page))),
                          Qt::NoButton, Qt::LeftButton, mods);
        QCoreApplication::sendEvent(&canvas, &event);
    }
    // Press, move in steps to the end point, release.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = {}, int steps = 4)
    {
        press(from, mods);
        for (int i = 1; i <= steps; ++i)
            move(from + (to - from) * double(i) / steps, mods);
        release(to, mods);
    }
    void click(QPointF page, Qt::KeyboardModifiers mods = {}) { QTest::mouseClick(&canvas, Qt::LeftButton, mods, view(page)); }
    void doubleClick(QPointF page, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(&canvas, Qt::LeftButton, mods, view(page));
        QTest::mouseDClick(&canvas, Qt::LeftButton, mods, view(page));
        QTest::mouseRelease(&canvas, Qt::LeftButton, mods, view(page));
    }

    const Layer* layer(const QString& name) const
    {
        if (!store.page())
            return nullptr;
        for (const Layer& found : store.page()->layersInOrder()) {
            if (found.name == name)
                return store.page()->find(found.id);
        }
        return nullptr;
    }
    QString id(const QString& name) const
    {
        const Layer* found = layer(name);
        return found ? found->id : QString();
    }
};

// A group layer at `frame` holding the children (their frames in the group's space).
inline Layer framedGroup(const QString& name, const QRectF& frame, const QList<Layer>& children, bool artboard = false)
{
    Layer layer = group(name, children, artboard);
    layer.frame = frame;
    return layer;
}

// The page shown 1:1 with page (0, 0) at view (100, 100).
inline void showOneToOne(Harness& h) { h.canvas.setViewport(QPointF(-100, -100), 1); }

// `p` turned about `c` so that the select tool's rotation reads `degrees`
// (counter-clockwise on screen is positive).
inline QPointF turned(QPointF p, QPointF c, double degrees)
{
    const double a = -degrees * M_PI / 180;
    const QPointF d = p - c;
    return c + QPointF(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace canvasfixtures
