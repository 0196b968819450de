// Linked into every fuzz target, the libFuzzer programs and the replay programs alike.

#include "core/model/Document.h"
#include "core/render/fonts/FontService.h"
#include "fuzz/support/FuzzApp.h"

// fontconfig keeps its configuration and caches for the life of the process and frees them
// only in FcFini, which Qt never calls; the leak checker would stop every run that reaches
// text. Allocations made inside fontconfig are therefore not reported; leaks in our own code
// still are.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// What every target shares is made before the first input, so that its cost (the GUI
// application, fontconfig's font list, a first text layout) never counts against an input's
// time-out: on a busy machine it took longer than the time-out itself. Weak, so a target that
// needs more than a GUI application (the store's, which needs widgets) brings its own.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int*, char***)
{
    tq::fuzz::ensureApplication();
    FontService::shared().resolve(QStringLiteral("Helvetica"));
    Page page(QStringLiteral("Warm-up"));
    TextRun run;
    run.string = QStringLiteral("Warm-up");
    Layer text(LayerKind::makeText(run));
    text.frame = QRectF(0, 0, 80, 20);
    page.layers.append(text);
    Document document;
    document.pages.append(page);
    tq::fuzz::drawFirstPage(document, {});
    return 0;
}
