/*
 * Carries the tool and pixel-pick name tables, the setters of the published state, a few derived
 * values, entry into pixel-selection mode and the failure channels that turn an error into an
 * alarm, a status line or a chat problem. Each setter stores its field and emits its NOTIFY signal
 * even when the value is unchanged; some then run follow-ups such as reloading the page, ending
 * the coalescing run or calling the recovery hooks. The recovery hooks pointer and the URL
 * observer live at file scope and are shared by every store. setSelection makes any waiting
 * arrow-press nudge before it replaces the selection, so those presses still move what was
 * selected when they were pressed.
 */
#include "document/DocumentStore.h"
#include "document/StoreError.h"

#include "chat/ChatSession.h"
#include "core/model/Layer.h"
#include "platform/Defaults.h"

#include <QFileInfo>
#include <QUndoStack>

#include <algorithm>
#include <cmath>

namespace {

// From this many selected layers, room for an edit of them all is made ready ahead.
constexpr qsizetype roomAheadFrom = 2000;

// How many layers an edit of the selection may copy at once: every selected layer, or
// for a few selected groups the layers they hold (Ungroup copies each into its new place).
qsizetype layersAnEditCopies(const std::optional<Page>& page, const QSet<QString>& selection)
{
    // Groups are only scanned below the threshold; at or above it, or without a page, the
    // selection size is the answer. For three selected groups holding 500, 800 and 900 layers,
    // held is 2200.
    if (selection.size() >= roomAheadFrom || !page)
        return selection.size();
    qsizetype held = 0;
    for (const QString& id : selection) {
        if (const Layer* layer = page->find(id); layer && layer->kind.isGroup())
            held += layer->children().size();
    }
    // A selection without groups gives held 0, so the selection size wins: five plain layers give
    // 5.
    return std::max(held, selection.size());
}

// Null until setRecoveryHooks is called; with it null, setIsDirty only publishes the flag.
DocumentStore::RecoveryHooks* g_recoveryHooks = nullptr;
DocumentStore::UrlObserver& urlObserver()
{
    // A function-local static, built on first use, so every store reads the same observer; an
    // empty one is skipped in onUrlAssigned.
    static DocumentStore::UrlObserver observer;
    return observer;
}

struct ToolInfo {
    DocumentStore::Tool tool;
    const char* raw;
    const char* title;
    const char* symbol;
};

// info() indexes this table by int(tool), so the rows must stay in the order of CanvasTool's
// enumerators; a new tool needs its row at the same position.
constexpr ToolInfo toolTable[] = {
    {DocumentStore::Tool::select, "select", "Select", "cursorarrow"},
    {DocumentStore::Tool::pen, "pen", "Vector", "pencil.tip"},
    {DocumentStore::Tool::brush, "brush", "Brush", "paintbrush.pointed"},
    {DocumentStore::Tool::erase, "erase", "Erase", "eraser"},
    {DocumentStore::Tool::remove, "remove", "Remove", "wand.and.stars"},
    {DocumentStore::Tool::extend, "extend", "Extend", "arrow.up.left.and.arrow.down.right"},
    {DocumentStore::Tool::rect, "rect", "Rectangle", "rectangle"},
    {DocumentStore::Tool::oval, "oval", "Oval", "circle"},
    {DocumentStore::Tool::text, "text", "Text", "textformat"},
    {DocumentStore::Tool::scissors, "scissors", "Scissors", "scissors"},
};

// Indexed by int(PixelPick) in the same way, so the order must follow brush, box, oval, wand;
// pixelPickFromRaw walks exactly these four rows.
constexpr const char* pixelPickTable[] = {"brush", "box", "oval", "wand"};

const ToolInfo& info(DocumentStore::Tool tool) { return toolTable[int(tool)]; }

const QString brushColorKey = QStringLiteral("brushColor");

} // namespace

void DocumentStore::setRecoveryHooks(RecoveryHooks* hooks) { g_recoveryHooks = hooks; }
void DocumentStore::setUrlObserver(UrlObserver observer) { urlObserver() = std::move(observer); }

DocumentStore::DocumentStore(QObject* parent)
    : QObject(parent)
    , m_chat(new ChatSession(this))
    , m_undoManager(new QUndoStack(this))
    , m_autosaveID(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

DocumentStore::~DocumentStore() = default;

QString DocumentStore::rawValue(Tool tool) { return QString::fromLatin1(info(tool).raw); }
QString DocumentStore::title(Tool tool) { return QString::fromLatin1(info(tool).title); }
QString DocumentStore::symbol(Tool tool) { return QString::fromLatin1(info(tool).symbol); }

std::optional<DocumentStore::Tool> DocumentStore::toolFromRaw(const QString& raw)
{
    // Linear search with an exact, case-sensitive match: "Pen" or an unknown name gives none.
    for (const ToolInfo& entry : toolTable) {
        if (raw == QLatin1String(entry.raw))
            return entry.tool;
    }
    return std::nullopt;
}

QString DocumentStore::rawValue(PixelPick pick) { return QString::fromLatin1(pixelPickTable[int(pick)]); }

std::optional<DocumentStore::PixelPick> DocumentStore::pixelPickFromRaw(const QString& raw)
{
    for (int i = 0; i < 4; ++i) {
        if (raw == QLatin1String(pixelPickTable[i]))
            return PixelPick(i);
    }
    return std::nullopt;
}

// --- Published setters: each emits on every assignment, then runs its observer.

void DocumentStore::setSource(std::shared_ptr<DocumentSource> source)
{
    // Emits even when the same pointer is assigned again.
    m_source = std::move(source);
    Q_EMIT sourceChanged();
}

void DocumentStore::setUrl(const QUrl& url)
{
    m_url = url;
    Q_EMIT urlChanged();
    // Runs after the signal, so the chat, the bookmark and the observer see the new URL already
    // published.
    onUrlAssigned();
}

QString DocumentStore::documentFolder() const
{
    // A URL that is not a local file gives an empty folder.
    return m_url.isLocalFile() ? QFileInfo(m_url.toLocalFile()).absolutePath() : QString();
}

void DocumentStore::setPageIndex(int index)
{
    m_pageIndex = index;
    Q_EMIT pageIndexChanged();
    // Reloads even when the index is unchanged.
    loadCurrentPage();
}

void DocumentStore::setSelection(const QSet<QString>& selection)
{
    // Arrow presses waiting move what was selected when they were pressed.
    flushHeldNudge();
    const bool differs = selection != m_selection;
    // An equal set is not taken: the one held stays shared with every view's copy, so
    // their own checks for a change answer without hashing each id again.
    if (differs) {
        m_selection = selection;
        // Runs only on a real change, since the room needed depends only on the selection and the
        // page.
        keepRoomForEdits();
    }
    Q_EMIT selectionChanged();
    // Republishing an equal set leaves the open coalescing run alone, so a continuous edit keeps
    // folding into one undo step.
    if (differs)
        endCoalescing();
}

void DocumentStore::keepRoomForEdits()
{
    // An edit of a large selection copies every selected layer (or what the selected
    // groups hold) at once: room for them is made ready meanwhile, so the edit need not
    // wait while the system clears it.
    const qsizetype copies = layersAnEditCopies(m_page, m_selection);
    // Below the threshold 0 is passed: 1500 selected plain layers give copies 1500, so
    // keepRoomFor(0).
    LayerList::keepRoomFor(copies >= roomAheadFrom ? copies : 0);
}

void DocumentStore::setPixelPick(PixelPick pick)
{
    m_pixelPick = pick;
    Q_EMIT pixelPickChanged();
}

void DocumentStore::setWandTolerance(int tolerance)
{
    m_wandTolerance = tolerance;
    Q_EMIT wandToleranceChanged();
}

void DocumentStore::setWandColor(const std::optional<WandColor>& color)
{
    m_wandColor = color;
    Q_EMIT wandColorChanged();
}

void DocumentStore::setTool(Tool tool)
{
    const bool changed = tool != m_tool;
    m_tool = tool;
    Q_EMIT toolChanged();
    // Every tool other than Remove and Extend drops the model flag, even when the tool is chosen
    // again.
    if (tool != Tool::remove && tool != Tool::extend)
        setPendingUsesModel(false);
    // Choosing the eraser always resets the pick to the brush, whatever pick was active.
    if (tool == Tool::erase)
        setPixelPick(PixelPick::brush);
    // Choosing the same tool again still emits and applies the two rules above, but leaves the
    // status untouched.
    if (!changed)
        return;
    // The old tool's prompt goes with it; the brush and the eraser bring their own.
    if (!m_modeStatus.isEmpty() && m_status == m_modeStatus)
        setStatus(QString());
    m_modeStatus.clear();
    if (tool == Tool::brush)
        setModeStatus(brushPrompt());
    else if (tool == Tool::erase)
        setModeStatus(eraserPrompt());
}

void DocumentStore::setPendingTextEdit(const std::optional<QString>& id)
{
    m_pendingTextEdit = id;
    Q_EMIT pendingTextEditChanged();
}

void DocumentStore::setAlarm(const std::optional<Alarm>& alarm)
{
    m_alarm = alarm;
    Q_EMIT alarmChanged();
}

void DocumentStore::setZoomRequest(const ZoomRequest& request)
{
    m_zoomRequest = request;
    Q_EMIT zoomRequestChanged();
}

void DocumentStore::requestZoom(ZoomRequest::ZoomIntent intent)
{
    // A new serial per request, so asking twice for the same intent still counts as two requests
    // to the canvas.
    setZoomRequest({m_zoomRequest.serial + 1, intent});
}

void DocumentStore::requestReveal(const QRectF& area)
{
    setZoomRequest({m_zoomRequest.serial + 1, ZoomRequest::ZoomIntent::reveal, area});
}

void DocumentStore::setVisibleArea(const QRectF& area, double scale)
{
    // The first report (nothing stored yet) and a resize that keeps the top-left and the scale do
    // not count as moves.
    if (!m_visibleArea.isEmpty() && (area.topLeft() != m_visibleArea.topLeft() || scale != m_viewScale))
        ++m_viewMoves;
    m_visibleArea = area;
    m_viewScale = scale;
}

void DocumentStore::setEditingPoint(const std::optional<EditingPoint>& point)
{
    m_editingPoint = point;
    Q_EMIT editingPointChanged();
}

void DocumentStore::setSelectedPoints(const QSet<int>& points)
{
    m_selectedPoints = points;
    Q_EMIT selectedPointsChanged();
}

void DocumentStore::setAlignPointsRequest(const std::optional<AlignPointsRequest>& request)
{
    m_alignPointsRequest = request;
    Q_EMIT alignPointsRequestChanged();
}

void DocumentStore::setPointModeRequest(const std::optional<PointModeRequest>& request)
{
    m_pointModeRequest = request;
    Q_EMIT pointModeRequestChanged();
}

void DocumentStore::setStatus(const QString& status)
{
    m_status = status;
    Q_EMIT statusChanged();
}

void DocumentStore::setModeStatus(const QString& status)
{
    m_modeStatus = status;
    // Sets both, because setTool clears the status only while it still equals m_modeStatus.
    setStatus(status);
}

QString DocumentStore::brushPrompt() { return QStringLiteral("Paint on a picture. Escape when you're done."); }

QString DocumentStore::eraserPrompt()
{
    return QStringLiteral("Erase on a picture; Ctrl-drag or Alt-drag erases a box. Escape when you're done.");
}

void DocumentStore::setIsLoading(bool loading)
{
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void DocumentStore::setIsPageLoading(bool loading)
{
    m_isPageLoading = loading;
    Q_EMIT isPageLoadingChanged();
}

void DocumentStore::setFontWarnings(const QList<QPair<QString, QString>>& warnings)
{
    m_fontWarnings = warnings;
    Q_EMIT fontWarningsChanged();
}

void DocumentStore::setPage(const std::optional<Page>& page)
{
    // The cached nudge targets belong to the old page's list, so any page assignment drops them.
    m_lastNudged.reset();
    m_page = page;
    Q_EMIT pageChanged();
}

void DocumentStore::setPageToken(int token)
{
    m_pageToken = token;
    Q_EMIT pageTokenChanged();
}

void DocumentStore::setRevision(int revision)
{
    m_revision = revision;
    Q_EMIT revisionChanged();
}

void DocumentStore::setIsDirty(bool dirty)
{
    m_isDirty = dirty;
    // Every dirty mark is counted; marking clean records the count reached, so marks made after
    // that can be told from earlier ones.
    if (dirty)
        ++m_dirtyMarks;
    else
        m_cleanMarks = m_dirtyMarks;
    Q_EMIT isDirtyChanged();
    // The hooks run on every assignment, repeats included: dirty arms an autosave, clean removes
    // the recovery files.
    if (!g_recoveryHooks)
        return;
    if (dirty)
        g_recoveryHooks->scheduleAutosave(*this);
    else
        g_recoveryHooks->clearRecovery(*this);
}

void DocumentStore::setPendingUsesModel(bool uses)
{
    m_pendingUsesModel = uses;
    Q_EMIT pendingUsesModelChanged();
}

void DocumentStore::setPixelSelectID(const std::optional<QString>& id)
{
    // Selected pixels belong to the picture in the mode: leaving it or moving to
    // another picture drops them.
    if (id != m_pixelSelectID) {
        // Only a different picture, or leaving the mode, drops the box and the wand rings; the
        // same id keeps them.
        m_pixelSelectRect.reset();
        m_pixelSelectRings.reset();
    }
    m_pixelSelectID = id;
    Q_EMIT pixelSelectIDChanged();
}

void DocumentStore::setPixelSelectRect(const std::optional<QRectF>& rect)
{
    m_pixelSelectRect = rect;
    // A box and a wand region exclude each other; assigning none leaves the other in place.
    if (rect)
        m_pixelSelectRings.reset();
}

void DocumentStore::setPixelSelectRings(const std::optional<QList<QPolygonF>>& rings)
{
    m_pixelSelectRings = rings;
    if (rings)
        m_pixelSelectRect.reset();
}

void DocumentStore::setEditPathToken(int token)
{
    m_editPathToken = token;
    Q_EMIT editPathTokenChanged();
}

void DocumentStore::setCroppingID(const std::optional<QString>& id)
{
    m_croppingID = id;
    Q_EMIT croppingIDChanged();
}

// --- Derived values

QString DocumentStore::displayName() const
{
    return m_url.isEmpty() ? QStringLiteral("Untitled") : m_url.fileName();
}

std::optional<QString> DocumentStore::selectedLayerID() const
{
    // Exactly one selected id; an empty or multiple selection gives none.
    if (m_selection.size() != 1)
        return std::nullopt;
    return *m_selection.begin();
}

bool DocumentStore::canEditPath() const
{
    const std::optional<QString> id = selectedLayerID();
    if (!m_page || !id)
        return false;
    // Asked by the toolbar at every change: after an undo the one selected id may name a
    // layer the page put back no longer has, and one look-up must not index every id.
    const Layer* layer = m_page->findOnce(*id);
    return layer && layer->kind.isPath();
}

Color DocumentStore::brushColor() const
{
    const std::optional<QString> stored = Defaults::standard().stringValue(brushColorKey);
    if (!stored)
        return Color::black();
    // A stored value that does not parse falls back to black, as a missing one does.
    return Color::fromHex(*stored, 1).value_or(Color::black());
}

void DocumentStore::setBrushColor(const Color& color)
{
    // Alpha from 0 to 1 becomes two hex digits appended to the colour's hex: 0.5 gives 127.5,
    // rounded to 128, written "80". Values out of range clamp to 0 or 255, and a non-finite alpha
    // counts as opaque.
    const double scaled = std::round(color.alpha * 255.0);
    const int alpha = std::isfinite(scaled) ? int(std::clamp(scaled, 0.0, 255.0)) : 255;
    Defaults::standard().set(brushColorKey, QString(color.hex() + QStringLiteral("%1").arg(alpha, 2, 16, QLatin1Char('0'))));
    Q_EMIT storeChanged();
}

void DocumentStore::setPointMode(CurveMode mode)
{
    // The first request gets serial 1 and each later one the previous serial plus 1, so an equal
    // mode still reads as new.
    const int serial = m_pointModeRequest ? m_pointModeRequest->serial + 1 : 1;
    setPointModeRequest(PointModeRequest{serial, mode});
}

void DocumentStore::choosePixelPick(PixelPick pick, const QString& layerID)
{
    setPixelPick(pick);
    // The brush pick means the eraser: the pixel selection is left, and the explicit resets cover
    // a store that had no pixel-select id already. setTool(erase) then shows the eraser prompt
    // over the emptied status.
    if (pick == PixelPick::brush) {
        setPixelSelectID(std::nullopt);
        m_pixelSelectRect.reset();
        m_pixelSelectRings.reset();
        setStatus(QString());
        setTool(Tool::erase);
        return;
    }
    // Box, oval and wand work in the select tool, so the two stroke tools give way to it.
    if (m_tool == Tool::erase || m_tool == Tool::brush)
        setTool(Tool::select);
    // Entered only for a different picture; the same picture keeps its current box or region.
    if (m_pixelSelectID != layerID)
        enterPixelSelect(layerID);
    switch (pick) {
    case PixelPick::box:
        setStatus(QStringLiteral("Drag a box, then Delete."));
        break;
    case PixelPick::oval:
        setStatus(QStringLiteral("Drag an oval, then Delete. Shift keeps it round."));
        break;
    case PixelPick::wand:
        setStatus(QStringLiteral("Click a color to select it, then Delete."));
        break;
    case PixelPick::brush:
        break;
    }
}

void DocumentStore::enterPixelSelect(const QString& layerID)
{
    // A picture the pixel tools may not change leaves everything as it was.
    if (!editablePicture(layerID))
        return;
    setPixelSelectID(layerID);
    m_pixelSelectRect.reset();
    m_pixelSelectRings.reset();
    // The picture becomes the sole selection; through setSelection this also makes waiting nudges
    // and ends the coalescing run.
    setSelection({layerID});
    // Reads the current pick, which choosePixelPick sets before calling here and then replaces
    // with its own status.
    const QString hint = m_pixelPick == PixelPick::oval ? QStringLiteral("Drag an oval") : QStringLiteral("Drag a box");
    setStatus(hint + QStringLiteral(" · Ctrl+C copies those pixels · Ctrl+V pastes over them · Esc leaves"));
}

// --- Failure channels

void DocumentStore::report(const Error& error, const QString& doing)
{
    // The alarm offers settings only when the model failure says it can.
    const bool settings = error.modelFailure && error.modelFailure->offersSettings();
    // A fresh id per alarm, so the same error reported twice still counts as a new alarm.
    setAlarm(Alarm{QUuid::createUuid(), doing + QStringLiteral(" couldn't finish"), error.description, settings});
    setStatus(error.description);
}

void DocumentStore::failRun(const QUuid& activity, const Error& error, const QString& doing)
{
    m_chat->endActivity(activity, error.description, {}, QStringLiteral("changes"), true);
    // Running out of credits adds a credit offer to the failed activity.
    if (error.modelFailure && error.modelFailure->kind == ModelConnector::Failure::Kind::outOfCredits)
        m_chat->offerCredits(activity);
    setStatus(doing + QStringLiteral(" failed: ") + error.description);
}

void DocumentStore::refuse(const QString& what, const QString& needs)
{
    QString sentence;
    const std::optional<QString> id = selectedLayerID();
    const Layer* layer = (id && m_page) ? m_page->find(*id) : nullptr;
    // Example: what "Vectorize", needs "a picture" and one text layer selected give "Vectorize
    // works on a picture. You have some text selected." A single selected id no longer on the page
    // reads as nothing selected.
    if (m_selection.size() >= 2) {
        sentence = QStringLiteral("You have %1 layers selected.").arg(m_selection.size());
    } else if (!layer) {
        sentence = QStringLiteral("Nothing is selected.");
    } else {
        QString phrase;
        switch (layer->kind.type) {
        case LayerKind::Type::Group:
            phrase = layer->isArtboard ? QStringLiteral("an artboard") : QStringLiteral("a group");
            break;
        case LayerKind::Type::ShapeGroup:
            phrase = QStringLiteral("a group of shapes");
            break;
        case LayerKind::Type::Path:
            phrase = QStringLiteral("a shape");
            break;
        case LayerKind::Type::Text:
            phrase = QStringLiteral("some text");
            break;
        case LayerKind::Type::Image:
            phrase = QStringLiteral("a picture");
            break;
        }
        sentence = QStringLiteral("You have ") + phrase + QStringLiteral(" selected.");
    }
    const QString message = what + QStringLiteral(" works on ") + needs + QStringLiteral(". ") + sentence;
    m_chat->problem(message);
    setStatus(message);
}

void DocumentStore::needsAccount(const QString& what)
{
    const QString message = what + QStringLiteral(" needs your Tavelquill account. Connect it in Settings.");
    const QUuid id = m_chat->problem(message);
    // The settings offer is attached to the chat entry that problem() just returned.
    m_chat->offerSettings(id);
    setStatus(message);
}

void DocumentStore::onUrlAssigned()
{
    m_chat->setDocumentURL(m_url);
    refreshUrlBookmark();
    // Runs last, after the chat and the bookmark follow the new URL; with no observer set, nothing
    // is called.
    if (urlObserver())
        urlObserver()(*this);
}
