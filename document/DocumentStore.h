#pragma once

#include "chat/ChatDocument.h"
#include "core/Result.h"
#include "core/model/Color.h"
#include "core/model/ModelEnums.h"
#include "core/model/Page.h"
#include "document/CanvasTool.h"
#include "document/ZoomRequest.h"
#include "files/ExportFormat.h"

#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QPolygonF>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChatSession;
class ClipboardData;
class DocumentSource;
struct Document;
class ModelCall;
class QImage;
class QMimeData;
class QTimer;
class QUndoStack;
class QWidget;
template <typename T> class QFuture;
class AIDrawRun;

// The document controller of one window and the one road for every change to its
// document. Views read the published state (each published field has a NOTIFY signal
// emitted on every assignment) and call the operations; they never change a page.
//
// Main thread only. Background work (opening files, loading pages, punch-out,
// autosave) gets copies of values and applies its results back on the main thread.
//
// Undo steps remember their page by the page's stable id, so page inserts before the
// edited page never send an undo into another page.
class DocumentStore : public QObject, public ChatDocument {
    Q_OBJECT
public:
    using Tool = CanvasTool;
    enum class PixelPick { brush, box, oval, wand };

    struct Alarm {
        QUuid id;
        QString title;
        QString detail;
        bool settings = false;
        friend bool operator==(const Alarm&, const Alarm&) = default;
    };

    struct EditingPoint {
        int index = 0;
        CurveMode mode = CurveMode::Straight;
        friend bool operator==(const EditingPoint&, const EditingPoint&) = default;
    };

    struct WandColor {
        QString layerID;
        QString hex;
        friend bool operator==(const WandColor&, const WandColor&) = default;
    };

    struct AlignPointsRequest {
        int serial = 0;
        AlignEdge edge = AlignEdge::Left;
        friend bool operator==(const AlignPointsRequest&, const AlignPointsRequest&) = default;
    };

    struct PointModeRequest {
        int serial = 0;
        CurveMode mode = CurveMode::Straight;
        friend bool operator==(const PointModeRequest&, const PointModeRequest&) = default;
    };

    // A failure handed to the failure channels (document/StoreError.h).
    struct Error;

    // The layers after an edit, shared by an undo step and the open coalescing run
    // (document/UndoSteps.h).
    struct RedoBox;

    // Gives this store's document-change hooks to the recovery service (autosave and
    // recovery files). Without one, dirty marks only publish the flag.
    class RecoveryHooks {
    public:
        virtual ~RecoveryHooks() = default;
        virtual void scheduleAutosave(DocumentStore& store) = 0;
        virtual void clearRecovery(DocumentStore& store) = 0;
    };
    static void setRecoveryHooks(RecoveryHooks* hooks);
    // Runs after the chat follows a new file location, for the session list and the
    // file bookmark kept by the shell and the file layer.
    using UrlObserver = std::function<void(DocumentStore&)>;
    static void setUrlObserver(UrlObserver observer);

    explicit DocumentStore(QObject* parent = nullptr);
    ~DocumentStore() override;

    // --- Tool metadata
    static QString rawValue(Tool tool);
    static std::optional<Tool> toolFromRaw(const QString& raw);
    static QString title(Tool tool);
    static QString symbol(Tool tool);
    static QString rawValue(PixelPick pick);
    static std::optional<PixelPick> pixelPickFromRaw(const QString& raw);

    // --- Published state
    std::shared_ptr<DocumentSource> source() const { return m_source; }
    void setSource(std::shared_ptr<DocumentSource> source);
    QUrl url() const { return m_url; }
    // The file an open in progress reads (empty when none runs): the document is that
    // file's as far as a second request for it goes.
    QUrl openingUrl() const { return m_openingUrl; }
    // The folder of the document's file, where file dialogs start; empty without a file.
    QString documentFolder() const;
    void setUrl(const QUrl& url);
    int pageIndex() const { return m_pageIndex; }
    void setPageIndex(int index);
    QSet<QString> selection() const { return m_selection; }
    void setSelection(const QSet<QString>& selection);
    PixelPick pixelPick() const { return m_pixelPick; }
    void setPixelPick(PixelPick pick);
    int wandTolerance() const { return m_wandTolerance; }
    void setWandTolerance(int tolerance);
    std::optional<WandColor> wandColor() const { return m_wandColor; }
    void setWandColor(const std::optional<WandColor>& color);
    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    std::optional<QString> pendingTextEdit() const { return m_pendingTextEdit; }
    void setPendingTextEdit(const std::optional<QString>& id);
    std::optional<Alarm> alarm() const { return m_alarm; }
    void setAlarm(const std::optional<Alarm>& alarm);
    ZoomRequest zoomRequest() const { return m_zoomRequest; }
    void setZoomRequest(const ZoomRequest& request);
    // Publishes the next zoom serial with the intent.
    void requestZoom(ZoomRequest::ZoomIntent intent);
    // Asks the canvas to bring a page rectangle into view (nothing moves when it shows).
    void requestReveal(const QRectF& area);
    std::optional<EditingPoint> editingPoint() const { return m_editingPoint; }
    void setEditingPoint(const std::optional<EditingPoint>& point);
    QSet<int> selectedPoints() const { return m_selectedPoints; }
    void setSelectedPoints(const QSet<int>& points);
    std::optional<AlignPointsRequest> alignPointsRequest() const { return m_alignPointsRequest; }
    void setAlignPointsRequest(const std::optional<AlignPointsRequest>& request);
    std::optional<PointModeRequest> pointModeRequest() const { return m_pointModeRequest; }
    void setPointModeRequest(const std::optional<PointModeRequest>& request);
    QString status() const { return m_status; }
    void setStatus(const QString& status);
    // A status that belongs to the tool now chosen (its prompt): it goes when the
    // tool changes, unless another status has replaced it by then.
    void setModeStatus(const QString& status);
    // The prompts the brush and the eraser show while they are chosen.
    static QString brushPrompt();
    static QString eraserPrompt();
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading);
    bool isPageLoading() const { return m_isPageLoading; }
    // True while the page to show is on its way: a file is being opened into this window,
    // or the current page is read in the background. Select All and nudges asked for
    // meanwhile are done once it is there, and the status says so.
    bool isPageArriving() const { return !m_openingUrl.isEmpty() || m_isPageLoading; }
    void setIsPageLoading(bool loading);
    QList<QPair<QString, QString>> fontWarnings() const { return m_fontWarnings; }
    void setFontWarnings(const QList<QPair<QString, QString>>& warnings);
    const std::optional<Page>& page() const { return m_page; }
    void setPage(const std::optional<Page>& page);
    int pageToken() const { return m_pageToken; }
    void setPageToken(int token);
    int revision() const { return m_revision; }
    void setRevision(int revision);
    bool isDirty() const { return m_isDirty; }
    void setIsDirty(bool dirty);
    // Set while the window asks whether to save before it closes, and while the save
    // that closes it runs: agents leave the document alone meanwhile, since the answer
    // may drop what they would change.
    bool isClosing() const { return m_isClosing; }
    void setClosing(bool closing) { m_isClosing = closing; }
    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    bool pendingUsesModel() const { return m_pendingUsesModel; }
    void setPendingUsesModel(bool uses);
    std::optional<QString> pixelSelectID() const { return m_pixelSelectID; }
    void setPixelSelectID(const std::optional<QString>& id);
    int editPathToken() const { return m_editPathToken; }
    void setEditPathToken(int token);
    std::optional<QString> croppingID() const { return m_croppingID; }
    void setCroppingID(const std::optional<QString>& id);

    // --- Plain state
    QObject* window() const { return m_window; }
    void setWindow(QObject* window) { m_window = window; }
    std::optional<QByteArray> urlBookmark() const { return m_urlBookmark; }
    void setUrlBookmark(const std::optional<QByteArray>& bookmark) { m_urlBookmark = bookmark; }
    // The file as this store last read or wrote it (bookmark data: its device and inode,
    // size and modification time); none when that is not known. A save that finds the
    // file otherwise (another program changed or replaced it) asks before writing.
    std::optional<QByteArray> diskState() const { return m_diskState; }
    void setDiskState(const std::optional<QByteArray>& state) { m_diskState = state; }
    int coverPage() const { return m_coverPage; }
    void setCoverPage(int index) { m_coverPage = index; }
    ChatSession& chat() const { return *m_chat; }
    QUndoStack& undoManager() const { return *m_undoManager; }
    // The titles of Undo and Redo: "Undo " or "Redo " followed by the name of the step
    // they would run ("Undo Move"), or the bare word when there is none.
    QString undoTitle() const;
    QString redoTitle() const;
    std::optional<QRectF> pixelSelectRect() const { return m_pixelSelectRect; }
    // A box or oval in pixel-selection mode replaces a wand region and the other way round.
    void setPixelSelectRect(const std::optional<QRectF>& rect);
    // The wand region selected in pixel-selection mode (layer space), or none.
    std::optional<QList<QPolygonF>> pixelSelectRings() const { return m_pixelSelectRings; }
    void setPixelSelectRings(const std::optional<QList<QPolygonF>>& rings);
    QString autosaveID() const { return m_autosaveID; }

    // --- Derived values
    // The file name of `url`, or "Untitled".
    QString displayName() const;
    std::optional<QString> selectedLayerID() const;
    bool canEditPath() const;
    // Stored in the user defaults as hex text plus two alpha digits ("brushColor").
    Color brushColor() const;
    void setBrushColor(const Color& color);

    void setPointMode(CurveMode mode);
    void choosePixelPick(PixelPick pick, const QString& layerID);
    // Puts a picture layer of the current page into pixel-selection mode.
    void enterPixelSelect(const QString& layerID);

    // --- Pixel tools
    // A picture's pixels are never rewritten: erasing and painting append strokes to the
    // layer, cropping changes its crop and frame, and the picture is drawn with them.
    // Boxes, ovals, rings and stroke points are in the layer's own space (page units from
    // its frame's top-left, before rotation, flips and skew; the frame's box covers the
    // picture as shown). Each names a picture of the current page and does nothing when
    // it is locked or hidden or lies in a locked or hidden group.

    // The picture the pixel tools may change, or null.
    const Layer* editablePicture(const QString& id) const;
    // Erases a box wider and taller than 1 ("Erase Area"), then trims the picture to what
    // is left; erase and trim are one undo step ("Erase Area").
    void eraseRect(const QString& id, const QRectF& rect);
    // Erases the oval in a box wider and taller than 1 ("Erase Oval"), then trims.
    void eraseOval(const QString& id, const QRectF& rect);
    // Erases an outline (first ring) less its holes ("Erase Color"), then trims; status
    // "Erased that color".
    void erasePolygon(const QString& id, const QList<QPolygonF>& rings);
    // A freehand eraser stroke ("Erase") or brush stroke ("Brush") with the current
    // settings; neither trims.
    void erase(const QString& id, const QList<QPointF>& points);
    void paint(const QString& id, const QList<QPointF>& points);
    // Takes every erase stroke off the selected layers, brush strokes stay ("Restore Erased").
    void clearErasing();
    // Crops to a rectangle in fractions of the frame ("Crop Image") so the picture keeps
    // showing exactly that part where it was; ends crop mode.
    void applyCrop(const QString& id, const QRectF& unit);
    // Shows the whole picture again at the same scale ("Remove Crop").
    void removeCrop(const QString& id);
    // Remove on a box of the picture (a local fill, or the model run when `usingModel`),
    // and Extend into a box hanging off its edge. Neither acts on a picture the pixel
    // tools may not change.
    void removeRegion(const QString& id, const QRectF& rect, bool usingModel);
    void extendRegion(const QString& id, const QRectF& rect, bool usingModel);
    // The magic wand at a point of the layer's space: the region's rings in layer space
    // (outline first, then holes), remembered as the pixel selection when the layer is in
    // pixel-selection mode; its colour goes to `wandColor`. None (status "Nothing to
    // select there" when the wand found no region) otherwise.
    std::optional<QList<QPolygonF>> wandOutline(const QString& id, QPointF at);
    // `segments` points on the oval in `rect`, the first at the right end of its
    // horizontal axis, clockwise on screen.
    static QList<QPointF> ovalPoints(const QRectF& rect, int segments);
    // The stroke settings, read from the user defaults at every call.
    double eraseRadius() const;
    double eraseSoftness() const;
    double brushRadius() const;
    double brushSoftness() const;
    // Store the settings and announce a change of the store (as setBrushColor does).
    void setEraseRadius(double radius);
    void setEraseSoftness(double softness);
    void setBrushRadius(double radius);
    void setBrushSoftness(double softness);

    // --- Vectorize and boards beside (ai/)
    // Sends the selected picture, as it is shown, to our vectorize service with the
    // style ("lineart_bold", "color", "color_direct"); the traced shapes land as one
    // group on a new board beside the picture. Reports through the chat and `status`.
    void vectorizeSelection(const QString& style);
    // A new empty board beside the layer's artboard (or beside the layer when it sits
    // on none): that board's size and colour (white without one), named after it plus
    // " " + `naming` (or `naming` capitalised for an unnamed one), in the first free slot
    // to its right. One undo step "Artboard". `offset` is the layer's position inside
    // its own artboard ((0, 0) on none), where a result belongs on the new board.
    // None, and no board, without a current page or when the layer is not on it.
    struct BoardBeside; // ai/BoardBeside.h
    // With `reveal` the canvas is asked to bring the board and its source into view.
    std::optional<BoardBeside> boardBeside(const QString& layerID, const QString& naming, bool reveal = true);

    // --- Extend Image (ai/DocumentStoreExtend*)
    // Runs Extend at once on the box of a picture in pixel-selection mode (wider and
    // taller than 1), else arms the extend tool with the mode and says what to drag.
    void beginExtend(bool usingModel);
    // The model's run on a locally grown picture: a transparent canvas of the grown size
    // with `original` (the picture as shown before growing) at `offset` goes to the
    // service with the band the model should draw; its answer is merged into `grown`
    // and swapped in ("Extend Image") with `frame` when one is given (the grown frame of
    // the layer as it is now; one moved, resized or turned before the answer gets the same
    // grow from where it is then). A chat activity that Stop ends; encoding, decoding and
    // merging run off the main thread. A picture gone or edited before the answer is in
    // is left alone, and the activity says so.
    void extendModel(const QString& id, const QImage& original, QPoint offset, const QImage& grown,
                     const std::optional<QRectF>& frame);

    // --- AI Draw (ai/)
    // Redraws the selected picture as shapes with a model, over several scored passes:
    // a new board beside the picture ("Artboard"), the drawing shown growing on it while
    // the passes run ("AI Draw"), the result placed there as one group (and "Tidy Up"
    // when the local tidy-up won). Reports through the chat and `status`.
    void aiDrawSelection();

    // --- Runs under way when the window or the application closes (ai/)
    // Whether the document has unsaved changes beyond the boards of AI Draw runs under
    // way that stopping would take back (boards with nothing drawn on them yet).
    bool hasChangesBeyondRuns() const;
    // Stops every run under way as its Stop would, at once and for good (AI Draw takes
    // its board back when nothing shows on it), and ends each running activity as failed
    // with its title followed by `why` (" stopped when the window closed."). A document
    // whose only unsaved changes were such boards is unchanged again.
    void leaveRuns(const QString& why);

    // --- Failure channels (each leaves the document unchanged)
    void report(const Error& error, const QString& doing);
    void failRun(const QUuid& activity, const Error& error, const QString& doing);
    void refuse(const QString& what, const QString& needs);
    void needsAccount(const QString& what);

    // --- Documents (a new one, or one handed over whole)
    void newDocument();
    void adopt(const Document& document, const QHash<QString, QByteArray>& images);
    // Installs the page at `pageIndex`: at once when loaded, else from a background load
    // that is dropped when the index or the source changed meanwhile.
    void loadCurrentPage();

    // --- Opening files
    // What a foreign-format reader gives (document/StoreImport.h).
    struct Import;
    // Substituted fonts as the warnings list holds them: (asked for, used instead).
    static QList<QPair<QString, QString>> fontPairs(const QList<struct FontSubstitution>& fonts);
    // Reads the file at a path; called on a worker thread.
    using FormatReader = std::function<Result<Import>(const QString& path)>;
    // Replaces the reader for a lower-case extension ("svg", "sketch", "fig"); an empty
    // one puts back the built-in reader (SVGReader, SketchReader, FigReader). "svg" is
    // read only by its reader; the others are offered to the native reader first.
    static void setFormatReader(const QString& extension, FormatReader reader);
    // What the shell lends the store for opening: the Open panel, handing a file to
    // another window, the recent-documents list and the failure beep.
    struct OpenHooks {
        std::function<std::optional<QUrl>(DocumentStore&)> chooseFile;
        std::function<void(const QUrl&)> openElsewhere;
        std::function<void(const QUrl&)> noteRecent;
        std::function<void()> beep;
        // Brings forward another window that already shows the file; false when none does.
        std::function<bool(const DocumentStore&, const QUrl&)> showElsewhere;
        // Another store whose document is the file (however its path is spelled); null
        // when none is.
        std::function<DocumentStore*(const DocumentStore&, const QUrl&)> otherWithFile;
        // Closes a store's window without asking.
        std::function<void(DocumentStore&)> closeWindow;
    };
    static void setOpenHooks(OpenHooks hooks);
    // Reads the file in the background; the newest open wins, failures go to `status`.
    // The reads run on their own threads, which quitting does not wait for.
    void open(const QUrl& url);
    // Quitting abandons the reads still running (document/OpenReads.h).
    void openPanel();
    // No file, no unsaved changes and nothing loading: may take the next opened file.
    bool isVacant() const;
    // What a background read hands back to the main thread (defined with opening).
    struct OpenOutcome;

    // --- Edit and undo core
    using LayerChange = std::function<void(Layer&)>;
    using PageChange = std::function<void(Page&)>;

    // Changes each listed layer of the current page in place as one undo step named
    // `actionName`; with `coalescingAs` equal to the open run's key the change folds into
    // that run's step instead. Ids not on the page are skipped; when no layer changed,
    // nothing is registered, marked dirty or counted as a revision.
    void edit(const QStringList& ids, const QString& actionName, const std::optional<QString>& coalescingAs,
              const LayerChange& change);
    // The same, with `change` answering which recorded facts (LayerList::Mark) still hold
    // for the changed layer, and `namesSelection`: the ids, each on the page once, are the
    // whole selection.
    void editLayers(const QStringList& ids, const QString& actionName, const std::optional<QString>& coalescingAs,
                    const std::function<quint8(Layer&)>& change, bool namesSelection);
    // Runs `change` on a copy of the current page; when the content signature changed,
    // stores it and registers one step that puts back the page's whole layer list.
    // With `selectAfter` naming layers once `change` ran, they are the selection as the
    // changed page is published: what hears of the page finds them selected already, and
    // selectionChanged follows.
    void mutatePage(const QString& actionName, const PageChange& change, const QSet<QString>* selectAfter = nullptr);
    // Appends the layer frontmost, lets its artboard adopt it, selects it; one step.
    void addLayer(const Layer& layer, const QString& actionName);
    void undo();
    void redo();
    void refreshUndoState();
    void endCoalescing();

    // Removes every selected layer as one step named "Delete <name>" or "Delete N Layers";
    // its undo puts them back where they were. A picture in pixel-selection mode keeps
    // its layer: its selected pixels (box, oval or wand region) are erased instead and the
    // pixel selection is cleared (nothing without one).
    void deleteSelection();

    // The index of the page the store holds in the source; none while nothing is
    // installed or the page is gone.
    std::optional<int> heldPageIndex() const;

    // --- Selection and canvas gestures

    // Whether the tool drags out a box that placeShape turns into a new layer.
    static bool draws(Tool tool) { return drawsShapes(tool); }
    // Click selection: no id clears the selection (nothing with extend); with extend the
    // id is toggled, without it the selection becomes just the id.
    void select(const std::optional<QString>& id, bool extend);
    // Marquee: the layers the page-space rectangle hits on `page`, added to the current
    // selection with extend.
    void selectAll(const QRectF& rect, const Page& page, bool extend);
    // Select All: every top-level layer, artboards replaced by their direct children.
    void selectAll();
    // Names the layer with the trimmed text; blank text changes nothing ("Rename Layer").
    void rename(const QString& id, const QString& name);
    // Locks the selection, or unlocks it when every selected layer is locked.
    void toggleLock();
    // With hide: hides the selection, or shows it when none is visible ("Hide Layers",
    // "Show Layers"). Without hide it toggles the lock.
    void toggleLockOrHide(bool hide);
    // A new layer for a drawing tool's box (page space): sized to the box when it is at
    // least 2 units each way, else the kind's default size at the box's corner. Selects
    // it, opens text for editing, and always returns to the select tool. The new id.
    std::optional<QString> placeShape(Tool tool, const QRectF& rect);
    // A new layer of the AddSpec kind ("artboard", "star", "polygon", ...) under the
    // caller's undo name; selects it. An artboard takes the next free board slot beside
    // what the page holds; anything else lands in the middle of the visible area.
    void insert(const QString& kind, const QString& actionName);
    // The page-space area the canvas shows, reported by the canvas as its viewport
    // changes, with its scale (view points per page unit); empty until one is reported,
    // and then the page's content counts as shown.
    void setVisibleArea(const QRectF& area, double scale = 1);
    QRectF visibleArea() const { return m_visibleArea; }
    // How many times the view has been scrolled or zoomed (a new origin or scale; a
    // resize that keeps both is no move), so a late answer can tell whether the user
    // has looked elsewhere since asking.
    int viewMoves() const { return m_viewMoves; }
    // Moves begin at pointer-down and end at pointer-up with the total page-space offset.
    // They move the selection when the pressed layer is in it, else the pressed layer;
    // locked layers stay. A layer whose centre ends over another artboard joins it; one
    // dragged off every artboard goes to the top level.
    void beginDrag(const QString& pressedID);
    void endDrag(const QSizeF& offset);
    // Moves the unlocked selected layers by a page-space offset ("Nudge").
    void nudge(double dx, double dy);
    // An arrow press (canvas, layers panel): nudges at once, unless it was queued while the
    // nudge of an earlier press was made. Such presses join into one nudge (one step, their
    // offsets summed), made once the input queued with them is delivered, so a held key
    // never falls more than one nudge behind. Any other input, an undo, a redo or a new
    // selection makes the waiting nudge first.
    void nudgeByKey(double dx, double dy);
    // Makes the nudge arrow presses are waiting in now; nothing when none waits.
    void flushHeldNudge();
    // Delete on the canvas: as deleteSelection, but locked layers stay.
    void deleteUnlockedSelection();
    // Resizes the unlocked selection from its frames at begin by the factors per axis
    // (each at least 0.01) about the page point that stays fixed.
    void beginResize();
    void endResize(const QSizeF& scale, QPointF anchor);
    // Turns the unlocked selection from its angles and frames at begin about a page point.
    void beginRotate();
    void endRotate(double degrees, QPointF centre);
    // A page-space vector in the space of the layer's parent: only the linear part of the
    // ancestors' transforms acts. Unchanged at the top level or for an unknown id.
    static QPointF inParentSpace(QPointF vector, const QString& id, const Page& page);

    // --- Copying moves (document/DocumentStoreDragCopy.cpp)
    // Ends a move begun with beginDrag by leaving the originals where they are and
    // adding copies of them at the offset, each just above its original ("Duplicate").
    // The copies become the selection; nothing happens for a zero offset.
    void endDragCopy(const QSizeF& offset);

    // --- Paths and distortion

    // A finished pen path (page space, two or more points) becomes a new layer: "Line"
    // with one black border when open, "Path" with one black fill when closed.
    void commitDrawnPath(const VectorPath& path);
    // Stores an edited path (layer space) on its layer under the caller's undo name; the
    // layer keeps its transform so the path stays where it was drawn.
    void commitEditedPath(const VectorPath& path, const QString& layerID, const QString& actionName);
    // A scissors cut: the first piece stays on the layer, the second becomes a new layer
    // just below it ("Cut Path"). The selection is kept.
    void splitEditedPath(const VectorPath& first, const VectorPath& second, const QString& layerID);
    // Scissors on the one selected path layer; nothing otherwise.
    void armScissors();
    // Live distortions of one gesture; each pointer move folds into the gesture's one
    // undo step until endCoalescing. Corners are unit points of the frame.
    void warpCorner(const QString& id, int corner, QPointF point);
    void skew(const QString& id, double x, double y);
    // Turns the layer (not a picture or artboard) into the base path (layer space) in
    // `frame`, mapped onto the four corners.
    void perspective(const QString& id, const VectorPath& base, const QRectF& frame, const QList<QPointF>& corners);
    void unskew();
    void flattenDistort();

    // --- Pages
    // Each acts on the source's page list, then makes the affected page current, empties
    // the selection, marks the document dirty and reloads the page. Nothing happens
    // without a source. Every one is one undo step ("New Page", "Duplicate Page",
    // "Delete Page", "Rename Page", "Move Page"); the steps find their page by its id.

    // A page named "Page N" with no layers, right after the current page.
    void addPage();
    // A copy of the current page (its layers with new ids), right after it.
    void duplicatePage();
    // Removes the page at the index; the last page of a document is never removed.
    void deletePage(int index);
    // Names the page at the index; the name is trimmed and an empty one does nothing.
    void renamePage(int index, const QString& name);
    // Moves a page so that it ends at `to`; false when nothing moved.
    bool movePage(int from, int to);

    // --- Arrange
    // Each acts on the selected layers as one undo step; a whole-page step that changes
    // nothing registers none. Where a list of the selection is needed it is in page order
    // (each parent before its children, siblings bottom first; unknown ids last, sorted).

    // Aligns the layers ("Align " + edgeWord); with two or more path points selected it
    // only raises `alignPointsRequest` for the canvas.
    void align(AlignEdge edge, const QString& edgeWord);
    void distribute(Axis axis, const QString& actionName);
    void bringToFront();
    void bringForward();
    void sendBackward();
    void sendToBack();
    void roundSelectionToPixels();
    void flipSelection(bool horizontal);
    // Selects the new group.
    void groupSelection();
    // Selects the freed layers; keeps the selection when no group was selected.
    void ungroupSelection();
    // The first selected layer found decides: a mask clears the flag on all ("Remove
    // Mask"), else all become masks sent to the back ("Use as Mask").
    void toggleMask();
    // The same with the ignores-mask flag ("Honour Mask" / "Ignore Mask"), never moving.
    void toggleIgnoreMask();
    // Builds an artboard around top-level layers and selects it; otherwise says why in `status`.
    void insertArtboardFromSelection();
    // Simplifies the selected paths; `detail` 0 to 1 (1 keeps almost every point).
    // Returns the command's message, or "Nothing selected.".
    QString simplifySelection(double detail);

    // --- Style
    // Each is one `edit` of one layer under the name the user sees. An index outside its
    // list, or a layer without the part (a gradient command on a solid fill, text edits
    // on other kinds, shape edits on layers without an auto shape), leaves the layer as it
    // was; the undo step is still registered as `edit` does. Indexes count from 0.

    // The dash styles offered for a border.
    enum class BorderDash { solid, dashed, dotted };
    static QString rawValue(BorderDash dash);
    static std::optional<BorderDash> borderDashFromRaw(const QString& raw);
    static QList<BorderDash> allBorderDashes();
    // Dash and gap lengths in page units for a border of `width`: solid none, dashed
    // 3u, 2u, dotted u, 1.75u, with u the width but at least 0.5 (0.5 for no number).
    static QList<double> pattern(BorderDash dash, double width);

    using GradientChange = std::function<void(Gradient&)>;
    using ShadowChange = std::function<void(Shadow&)>;
    using TextChange = std::function<void(TextRun&)>;

    void addFill(const QString& id);
    void removeFill(const QString& id, int index);
    // Coalesces under "fill:<id>:<index>"; a gradient fill becomes solid.
    void setFillColor(const QString& id, int index, const Color& color);
    void setFillIsGradient(const QString& id, int index, bool gradient);
    // Coalesces under "grad:<id>:<fill>:<stop>".
    void setGradientStopColor(const QString& id, int fill, int stop, const Color& color);
    void setGradientDirection(const QString& id, int fill, GradientDirection direction);
    void reverseGradient(const QString& id, int fill);
    void editGradient(const QString& id, int fill, const QString& actionName, const GradientChange& change);
    void addBorder(const QString& id);
    void removeBorder(const QString& id, int index);
    // Coalesces under "border:<id>:<index>".
    void setBorderColor(const QString& id, int index, const Color& color);
    // A dashed or dotted border keeps its look at the new width.
    void setBorderThickness(const QString& id, int index, double width);
    void setBorderDash(const QString& id, int index, BorderDash dash);
    void setBorderPosition(const QString& id, int index, BorderPosition position);
    void addShadow(const QString& id);
    void removeShadow(const QString& id, int index);
    void editShadow(const QString& id, int index, const QString& actionName,
                    const std::optional<QString>& coalescingAs, const ShadowChange& change);
    void setCornerStyle(const QString& id, CornerStyle style);
    // Without points: the whole layer's radius (per-point radii cleared). With points on
    // a path layer: those points' radii. Negative or no number counts as 0.
    void setCornerRadius(double radius, const QString& id, const QSet<int>& points);
    // The radius the inspector shows: none when the points (or, without points, the
    // layer's corners) disagree.
    static std::optional<double> cornerRadiusShown(const Layer& layer, const QSet<int>& points);
    // Sides clamped to 3..60, inner ratio to 0.05..0.95; an absent value keeps its own.
    void setAutoShape(const QString& id, std::optional<int> sides, std::optional<double> innerRatio);
    // "Change Boolean". For a member of a combined shape that has its own operation
    // (which joins every member), the shape's operation is first handed to each member.
    void setBooleanOp(const QString& id, BooleanOp op);
    // Coalesces under "artboard:<id>".
    void setArtboardBackground(const QString& id, const Color& color);
    // Changes a text layer's run, then fits the frame's height to the run's natural
    // height at the frame's width (kept when that is not above 1).
    void editText(const QString& id, const QString& actionName, const std::optional<QString>& coalescingAs,
                  const TextChange& change);

    // --- Boolean and conversion operations
    // Each is one undo step on the current page and works on the selection.

    // Joins two or more selected layers into one combined shape and selects it; the
    // step is named after the operation ("Union", ..., "Combined" for none).
    void combineSelection(BooleanOp op);
    // Folds the selected shapes (or the one selected group's) in the background as a
    // chat activity that Stop cancels; the result goes onto the page it started on,
    // or is refused when that page is gone. The activity always ends.
    void punchOutSelection();
    // The progress line a fold reports after `done` of `total` steps: about fifty per
    // fold, none for folds of 50 steps or fewer.
    static std::optional<QString> punchOutProgressNote(int done, int total);
    // Borders and text of the selected layers become outline paths.
    void convertToOutlines();
    // Turns the selected combined shapes into single paths ("Flatten").
    void flattenSelection();
    // Renders the selected layers into one picture layer that takes the place of the
    // topmost of them, in that layer's parent.
    void flattenToImage();

    // --- Remove and Remove Background (ai/)
    // Runs Remove on the pixel-selection box when a picture is in pixel-selection mode
    // and the box is wider and taller than 1; otherwise arms the Remove tool for the mode
    // (`pendingUsesModel`) and shows the hint.
    void beginRemove(bool usingModel);
    // Cuts the subject of the picture in pixel-selection mode (else the one selected
    // picture) free of its background off the main thread: one step "Remove Background".
    void removeBackground();
    // The request of the latest model Remove or model Extend; null when none runs.
    ModelCall* removeTask() const;

    // --- Chat and agent bridge
    // The document as model-driven tools see and change it; all read the current page.

    // The document name, the page names, the selection and the page's own account.
    QString describeDocument() override;
    // The picture that goes with a chat turn: the wand's layer, a selected picture, the
    // one picture inside the selection or the one on the page.
    std::optional<ChatDocument::Picture> chatPicture() override;
    // The layers the commands would touch (selects only choose, they touch nothing).
    int countAffected(const QList<DocumentCommand>& commands) override;
    // "This affects N layers [on B | across K artboards (...)] [and off the boards]. Go ahead?"
    QString describeAffected(const QList<DocumentCommand>& commands) override;
    // Runs the commands as one undo step named by the summary of a single command or
    // "N Changes"; returns the interpreter's report.
    QString run(const QList<DocumentCommand>& commands) override;
    // The revision and the selection together (for telling a chat run that did nothing).
    std::optional<quint64> changeMark() const override;

    // --- Placing pictures and SVG
    // Picture bytes and SVG text become new layers of the current page, each placement
    // one undo step that leaves the new layer selected. Pictures are stored under their
    // content key with their bytes as given. Main thread.

    // The Open panel for one picture ("Choose an image to place"); the chosen file is
    // placed as a picture named after it. A file that cannot be placed sets the status
    // "Can't place <file name>" and beeps. Cancelling changes nothing.
    void insertImage();
    // A file dropped on the window, judged by its lower-cased name: an own document or a
    // Sketch file is opened (here when vacant, else in another window); an SVG file is
    // placed as shapes, or opened when that fails; anything else is placed as a picture,
    // else the status reads "Can't place <file name>" and the store beeps.
    void acceptDropped(const QUrl& url);
    // Dropped picture bytes, re-encoded as PNG when they decode, named after `name`
    // without its extension ("Dropped image" without one); else "That image couldn't be read".
    void acceptDroppedImage(const QByteArray& data, const std::optional<QString>& name);
    // Adds one picture layer ("Place Image") named `name` ("Image" when empty). Without
    // an origin it fits into the one selected artboard, else centres on the page's
    // content; without a size it takes the natural size (pixels, longer side at most
    // 800). False when nothing was placed: no source, no current page, unreadable bytes.
    bool placeImage(const QByteArray& data, const QString& name, const std::optional<QPointF>& origin = std::nullopt,
                    const std::optional<QSizeF>& size = std::nullopt);
    // Adds the drawing's shapes as one layer ("Paste SVG"): a single shape itself, several
    // as a group named `name`; content under 64 units is enlarged to 200. Status
    // "Pasted N shape(s)". False (nothing changed) for unreadable or empty drawings.
    bool placeSVG(const QByteArray& data, const QString& name);
    // The agent's placement: a picture at the top level or inside the artboard named
    // `artboardName` (exact name first, then any letter case), positions relative to
    // that board. Returns the sentence for the agent, which says what happened or why not.
    // `key` is the bytes' picture key when the caller worked it out already (off the main
    // thread: a large file's checksum takes a while); none: it is worked out here. Likewise
    // `pixels`, the size of the decoded picture when the caller decoded the bytes already:
    // then they are taken as a picture and not decoded here; none: they are decoded here
    // (from the shared picture cache when it holds them).
    QString placeImageFromAPI(const QByteArray& data, const QString& name, const std::optional<QString>& artboardName,
                              std::optional<double> x, std::optional<double> y, std::optional<double> width,
                              std::optional<double> height, const std::optional<QString>& key = std::nullopt,
                              std::optional<QSize> pixels = std::nullopt);

    // --- Clipboard
    // Layers, pictures, SVG and pixels through the system clipboard. The clipboard is
    // outside input: every payload is decoded with the bounded readers (layers data,
    // pixel hints, SVG, pictures), and a paste never replaces a picture the document
    // already holds under a key. Main thread.

    // "com.tavelquill.layers", "com.tavelquill.pixel-hint", "image/svg+xml".
    static QString pasteboardType();
    static QString pixelHintType();
    static QString svgType();

    // The boxed pixels of the picture in pixel-selection mode as displayed, and the box
    // pushed out to whole pixels (layer space); none without a box over the picture.
    std::optional<std::pair<QImage, QRectF>> pixelRegionImage() const;
    // In pixel-selection mode copies the boxed pixels as PNG with a pixel hint and
    // returns true (status "Copied W×H pixels", or "Drag a box over the pixels first");
    // false outside the mode.
    bool copyPixelSelection();
    // Pastes the clipboard's PNG (else TIFF) stretched over the box, in front of the
    // picture ("Paste Pixels"); false when there is no box or picture data. A picture
    // large in bytes or pixels is decoded off the main thread first: true then, and the
    // paste lands later (or goes on with its other routes).
    bool pastePixelSelection();
    // Pastes hinted pixels back where they were copied from (in front of their picture
    // when it is on the page, else at the top level); false without a valid hint whose
    // CRC matches the PNG beside it. A large picture is checked and decoded off the main
    // thread first, as above.
    bool pasteHintedPixels();
    // A picture layer "Pasted pixels" with `frame` (in the anchor's parent's space)
    // directly in front of the anchor layer ("Paste Pixels"); selects it.
    bool placePixels(const QByteArray& data, const QRectF& frame, const QString& beside);
    // Copies the pixel box, or the selected layers in page order with page origins as
    // layers data, PNG, TIFF, SVG and (without pictures among them) plain text.
    void copySelection();
    // Pastes pixels over the box, our own layers (at `at` for their top-left, in front
    // of `above`), or other programs' content. One step "Paste" / "Paste N Layers".
    void paste(const std::optional<QPointF>& at = std::nullopt, const std::optional<QString>& above = std::nullopt);
    // Pastes at the top-left of the selected layers, in front of the frontmost of them.
    void pasteAtSelection();
    // The frontmost selected layer that is not an artboard, depth first.
    std::optional<QString> frontmostSelected(const LayerList& layers) const;
    // Other programs' content: SVG text, hinted pixels, files (read in the background),
    // then PNG or TIFF data. Nothing usable changes nothing.
    void pasteExternal();
    // Places SVG markup given as plain text, else an "image/svg+xml" offer ("Pasted
    // SVG"); false when there is none. Markup of more than `svgReadInPlace` bytes is read
    // off the main thread: true then, and the paste lands later (or goes on with the
    // other routes when it is no drawing).
    bool pasteSVGText();
    static constexpr qsizetype svgReadInPlace = qsizetype(64) << 10;

    // --- Outline
    // Moves the layers under a parent (none = the page's top level) at an index into
    // its children in page order (0 = bottom-most), as one undo step "Move Layer" that
    // keeps the selection. True when the page's reparent moved anything; a move that
    // leaves the page as it was registers nothing. False without a current page.
    bool moveLayer(const QStringList& ids, const std::optional<QString>& parent, int index);

    // --- Files: save, autosave, export
    // Called once on the main thread with whether the document was written to its file.
    using Completion = std::function<void(bool written)>;
    // Writes the document to its file in the background, following a file renamed on disk
    // since it was opened; a document without a file, or whose folder is gone, goes
    // through saveAs. A save asked for while this store's write runs starts after it.
    void save(Completion completion = {});
    // Asks for a place and name (normalised to a native document name), then writes there.
    void saveAs(Completion completion = {});
    // Where the document's file went when it was renamed on disk since it was opened or
    // last saved; none when it was not (or cannot be found).
    std::optional<QUrl> movedLocation() const;
    // Runs after every successful save with the written file (the shell notes it among
    // the recent documents).
    using SavedObserver = std::function<void(const QUrl&)>;
    static void setSavedObserver(SavedObserver observer);

    // One document in the recovery folder: its snapshot, its JSON sidecar and the native
    // document file it belongs to (none: it had no file, or the sidecar names none).
    // `diskState` is the document file as the store knew it when the snapshot was kept
    // (see diskState()). `changedFile` is set for work restored beside its file as an
    // untitled document, `original` then being none: the file that changed after it.
    struct Recovery {
        QString snapshot;
        QString sidecar;
        std::optional<QString> original;
        std::optional<QByteArray> diskState;
        std::optional<QString> changedFile;
        friend bool operator==(const Recovery&, const Recovery&) = default;
    };
    // Makes isDirty drive autosave and the removal of recovery files (the application does
    // this once at launch; without it the flag only publishes).
    static void installAutosave();
    // Queues the writing of this dirty store's snapshot and sidecar. The future tells
    // whether both reached the disk; it is ready once the queue ran the write (at once,
    // true, when there is nothing to write: the store is clean or has no document).
    QFuture<bool> autosaveNow();
    // The same at quit, first leaving a note in the recovery folder that the snapshot
    // removes once it is on disk: work the quit could not keep is told of at the next
    // launch (files/QuitNotes.h).
    QFuture<bool> autosaveAtQuit();
    // Blocks until every recovery write and removal queued so far has finished (quitting),
    // or until the deadline; false when it passed first.
    static bool drainRecoveryQueue(std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
    // The recovery folder: the override when set, else "Tavelquill/Recovery" in the
    // user's data folder.
    static QString recoveryDir();
    static std::optional<QString> recoveryDirOverride();
    static void setRecoveryDirOverride(const std::optional<QString>& folder);
    // How long an armed autosave waits (3 s); the one place tests shorten it.
    static std::chrono::milliseconds autosaveDelay();
    static void setAutosaveDelay(std::chrono::milliseconds delay);
    // Whether an autosave is armed and waiting to run.
    bool autosaveArmed() const { return m_autosaveTask != nullptr; }
    // Every snapshot in the recovery folder, in listing order. Never fails: an unreadable
    // folder gives none. Called at launch, it also queues the removal of the files aside
    // that writes of a killed process left in the folder (those no process has locked).
    static QList<Recovery> pendingRecoveries();
    // Queues the removal of the recovery's snapshot and sidecar.
    static void discardRecovery(const Recovery& recovery);
    // Loads a recovery into this store as unsaved work and records it again under this
    // store's own name. The snapshot is read and decoded on the reader threads, like any
    // open: meanwhile the store is loading and counts as showing the recovery's file
    // (openingUrl), and a later open or restore supersedes it. The future (finished once
    // the result is applied on the main thread) is false when the snapshot cannot be read:
    // it is then moved aside into the recovery folder's "Unreadable" folder, the failure
    // is reported, and the store keeps the document it had.
    QFuture<bool> restoreFromRecovery(const Recovery& recovery);
    // What the background read of a snapshot hands back (defined with autosave).
    struct RestoredSnapshot;

    using ExportFormat = ::ExportFormat; // files/ExportFormat.h
    // "svg", "png", "jpg": the file extension written.
    static QString rawValue(ExportFormat format) { return extensionOf(format); }
    // The current page as one SVG file, through a save dialog.
    void exportCurrentPage();
    // Every page as "NNN-slug.svg" into a chosen folder, written in the background.
    void exportAllPages();
    // Each selected layer (or each artboard of the current page) as its own file, at
    // `scale` times its size for PNG and JPG: one through a save dialog, several into a
    // chosen folder.
    void exportSelected(ExportFormat format, double scale);
    void exportArtboards(ExportFormat format, double scale);
    // A file-name form of a name: lower case, letters and digits of any script kept,
    // everything else one "-" between them; "page" when nothing is left.
    static QString slugify(const QString& name);

Q_SIGNALS:
    void sourceChanged();
    void urlChanged();
    void pageIndexChanged();
    void selectionChanged();
    void pixelPickChanged();
    void wandToleranceChanged();
    void wandColorChanged();
    void toolChanged();
    void pendingTextEditChanged();
    void alarmChanged();
    void zoomRequestChanged();
    void editingPointChanged();
    void selectedPointsChanged();
    void alignPointsRequestChanged();
    void pointModeRequestChanged();
    void statusChanged();
    void isLoadingChanged();
    void isPageLoadingChanged();
    void fontWarningsChanged();
    void pageChanged();
    void pageTokenChanged();
    void revisionChanged();
    void isDirtyChanged();
    void canUndoChanged();
    void canRedoChanged();
    void pendingUsesModelChanged();
    void pixelSelectIDChanged();
    void editPathTokenChanged();
    void croppingIDChanged();
    // A change that has no field of its own (the brush colour in the user defaults).
    void storeChanged();

private:
    // Makes room ready for the copies an edit of the selection would make, when many.
    void keepRoomForEdits();
    friend class LayerSnapshotStep;
    friend class PageSnapshotStep;
    friend class AddLayerStep;
    friend class RemoveLayerStep;
    friend class RestoreStep;

    // Takes the selected layers off the held page and stores it; empty when none was found.
    // `refitted` gets the top-most groups that re-fitted to the removal, as they were before;
    // `inRefitted` says of each list taken from whether it lies in one of them.
    QList<Page::Taken> removeSelected(QList<Layer>& refitted, QList<bool>& inRefitted);

    void apply(Page page, int index);
    // Finds the page with the id, switching to it when it is not the current page.
    std::optional<int> switchToPage(const QString& pageID);
    std::optional<Page> sourcePage(int index) const;
    // Puts the layer values back wherever their ids are (looked for at `places` first) and
    // selects `selected`; false: the page is gone. `selection`, when not empty, is the
    // selection `selected` made up when recorded: found still held, it is kept as it is.
    bool replaceLayers(const LayerList& layers, const QList<Page::Place>& places, const QStringList& selected,
                       const QString& pageID, const QSet<QString>& selection = {});
    void registerStep(class StoreStep* step);
    void clearHistory();
    void resetForDocument(std::shared_ptr<DocumentSource> source);
    void onUrlAssigned();
    void bumpRevision();

    std::shared_ptr<DocumentSource> m_source;
    QUrl m_url;
    QUrl m_openingUrl;
    std::optional<QByteArray> m_urlBookmark;
    std::optional<QByteArray> m_diskState;
    QPointer<QObject> m_window;
    int m_pageIndex = 0;
    QSet<QString> m_selection;
    PixelPick m_pixelPick = PixelPick::brush;
    int m_wandTolerance = 32;
    std::optional<WandColor> m_wandColor;
    Tool m_tool = Tool::select;
    std::optional<QString> m_pendingTextEdit;
    std::optional<Alarm> m_alarm;
    ZoomRequest m_zoomRequest;
    ChatSession* m_chat = nullptr;
    std::optional<EditingPoint> m_editingPoint;
    QSet<int> m_selectedPoints;
    std::optional<AlignPointsRequest> m_alignPointsRequest;
    std::optional<PointModeRequest> m_pointModeRequest;
    QString m_status = QStringLiteral("Open an .lq or a .sketch file");
    QString m_modeStatus; // the tool's prompt while it is shown
    bool m_isLoading = false;
    bool m_isPageLoading = false;
    QList<QPair<QString, QString>> m_fontWarnings;
    QRectF m_visibleArea;
    // The view's moves as the canvas reports them (setVisibleArea)
    double m_viewScale = 1;
    int m_viewMoves = 0;
    std::optional<Page> m_page;
    int m_pageToken = 0;
    int m_revision = 0;
    int m_coverPage = 0;
    QUndoStack* m_undoManager = nullptr;
    bool m_isDirty = false;
    // How many times the document was marked changed, and that count when it was last
    // marked unchanged: the picture tools' runs count their own marks against them.
    int m_dirtyMarks = 0;
    int m_cleanMarks = 0;
    bool m_isClosing = false;
    bool m_canUndo = false;
    bool m_canRedo = false;
    std::optional<QString> m_coalescing;
    std::shared_ptr<RedoBox> m_coalescingRedo;
    bool m_pendingUsesModel = false;
    std::optional<QString> m_pixelSelectID;
    int m_editPathToken = 0;
    std::optional<QRectF> m_pixelSelectRect;
    std::optional<QString> m_croppingID;
    QString m_autosaveID;
    std::optional<QList<QPolygonF>> m_pixelSelectRings;
    // Serial of the latest page load; a load whose serial is not the latest is dropped.
    quint64 m_pageLoadSerial = 0;
    // Select All and nudges asked for while the page was on its way, done once it is there
    // (document/DocumentStoreArrival.cpp).
    struct WhenArrived {
        bool selectAll = false;
        QPointF nudge;
        QString statusBefore; // what the loading note replaced
    };
    WhenArrived m_whenArrived;
    // Arrow presses (document/DocumentStoreHeldNudge.cpp): while `m_joining`, the input queued
    // during the last nudge by key is still being delivered, and presses add to `m_heldNudge`.
    QPointF m_heldNudge;
    bool m_joining = false;
    quint64 m_joiningSerial = 0;
    QObject* m_heldNudgeGuard = nullptr; // makes the held nudge before other input
    // The layers the last nudge moved (document/DocumentStoreGestures.cpp), with the page's
    // list it left and the selection it moved: the next nudge of the same selection on that
    // list moves the same ones without a walk of the page. Let go when the page changes.
    struct MovedByNudge;
    std::shared_ptr<const MovedByNudge> m_lastNudged;
    void nudgeAndJoin(QPointF offset);
    void endJoining(quint64 serial);
    bool deferSelectAll();
    bool deferNudge(double dx, double dy);
    void pageArrived();
    void forgetArrival();
    // Serial of the newest open; only its result is applied.
    quint64 m_openSerial = 0;
    void applyOpened(const QUrl& url, quint64 serial, const OpenOutcome& outcome);

    // --- Selection and canvas gestures (private)

    // Gesture records: what begin saw, consumed (and cleared) by the matching end.
    struct DragStart {
        QSet<QString> ids; // the layers the drag moves
        int page = 0;
    };
    std::optional<DragStart> m_dragStart;
    QHash<QString, QRectF> m_resizeStart;
    QHash<QString, double> m_rotateAngles;
    QHash<QString, QRectF> m_rotateFrames;
    // The selected ids, sorted: one order for edits from run to run.
    QStringList sortedSelection() const;
    // The selected ids found on the page that gestures may move (neither the layer
    // nor any of its ancestors locked), sorted.
    QStringList movableSelection() const;
    // The layer or one of its ancestors is locked (false for an id not on the page).
    bool lockedWithin(const QString& id) const;
    void placeIntoArtboards(Page& page, const QStringList& moved) const;

    // --- Paths and distortion (private)

    // Writes the path (layer space) with its drawn bounds into the layer.
    static Layer place(const VectorPath& path, const QRectF& bounds, Layer layer);

    // --- Pages (private)
    friend class PageListStep;
    // `base` when it is free and not "Page"; else "<base> copy", "<base> copy N" or
    // "Page N", N counting up from the page count + 1 until the name is free.
    QString uniquePageName(const QString& base) const;
    // Selects the page (clamped to the list), marks the document dirty, empties the
    // selection and reloads the page.
    void pageDidChange(int select);
    void insertPage(const Page& page, int index, const QString& actionName);

    // --- Arrange (private)
    QStringList selectionInPageOrder() const;
    void restack(const QString& actionName, void (Page::*operation)(const QStringList&));
    void toggleLayerFlag(bool Layer::*flag, const QString& clearName, const QString& setName, bool sendNewToBack);

    // --- Style (private)

    // --- Boolean and conversion operations (private)
    void finishPunchOut(const QUuid& activity, const QString& pageID, const PunchOut::Prepared& prepared,
                        const Result<std::optional<QPainterPath>, PunchOut::FoldError>& folded);
    // Set by the running punch-out's Stop; a new punch-out replaces it.
    std::shared_ptr<std::atomic<bool>> m_punchOutCancel;

    // --- Vectorize (private)
    struct VectorizeRun;
    // The request is ready: sends it, unless the run was stopped or the picture left or
    // was edited meanwhile.
    void sendVectorize(const std::shared_ptr<VectorizeRun>& run, const QByteArray& request);
    void finishVectorize(const std::shared_ptr<VectorizeRun>& run, const QString& svg, std::optional<double> remaining);
    // Ends the run as stopped after Stop or a cancellation (or without an error, when it
    // found itself stopped), else as failed with the error.
    void stopOrFailVectorize(const std::shared_ptr<VectorizeRun>& run, const std::optional<Error>& error);

    // --- AI Draw (private)
    friend class AIDrawRun;
    // Removes the board a run made when it holds nothing but empty groups (one step
    // "AI Draw"); anything drawn on it keeps it. Nothing without a board.
    void cleanUpAbandoned(const std::optional<QString>& board, const std::optional<QString>& drawing);
    // The AI Draw runs started in this window; each one's Stop stops that run.
    QList<std::weak_ptr<AIDrawRun>> m_aiDrawRuns;

    // --- Chat and agent bridge (private)
    // The selected ids, those on the current page first in page order, then the rest sorted.
    QStringList orderedSelection() const;
    // The ids the commands touch, in page order.
    QStringList affectedIDs(const QList<DocumentCommand>& commands) const;

    // --- Pixel tools (private)
    // Stores a stroke setting in the user defaults and announces the change.
    void storeSetting(const QString& key, double value);
    // Appends the stroke to the editable picture as one step; with `trims` the picture
    // is then shrunk to what is left in the same step ("Erase Area" when it shrank).
    void addStroke(const QString& id, const EraseStroke& stroke, const QString& actionName, bool trims);

    // --- Picture replacement and Extend Image (private)
    // Stores the PNG under its key and points the picture layer at it as one step named
    // `actionName` (with `frame` when given). The new pixels show the old crop,
    // distortion, strokes and adjustments, so those go back to rest.
    void swapPixels(const QString& id, const QByteArray& png, const QString& actionName,
                    const std::optional<QRectF>& frame);
    // The local grow is done: with the model, hands over to extendModel; simply, swaps
    // the grown picture in, reports and offers the model's redraw.
    void finishExtend(const QString& id, const Layer& layer, const QImage& baked, const struct ExtendGrown& grown,
                      const QUuid& entry, bool usingModel);
    // The request of the latest model run of Remove or Extend (each run's Stop cancels its own).
    QPointer<class ModelCall> m_removeTask;
    // The steps of the model's run after the canvas is made (ai/DocumentStoreExtendModel).
    friend struct ExtendModelSteps;

    // --- Clipboard (private)
    // Adds the picture under its key unless the source holds that key; the key.
    QString addPictureOnce(const QByteArray& data, const std::optional<QString>& knownKey = std::nullopt);
    // The layers of the clipboard's own data, placed as a paste at `at` / `above`.
    void pasteLayers(QList<Layer> layers, const QHash<QString, QByteArray>& images, const std::optional<QPointF>& at,
                     const std::optional<QString>& above);
    // The routes of pasteExternal in order; a route that went to the background goes on
    // from the next one when it placed nothing.
    enum class ExternalRoute { svgText, hintedPixels, filesAndPictures };
    void pasteExternalFrom(ExternalRoute route);
    // The file and picture steps of pasteExternal, on the paste's reading of the
    // clipboard (its pictures are fetched only when no file placed).
    void pasteFiles(const QList<QUrl>& urls, std::shared_ptr<ClipboardData> clipboard);
    // Large pictures are decoded off the main thread first; `pngTried`: the PNG could not
    // be used, only the TIFF is left.
    void pastePictureData(ClipboardData& clipboard, bool pngTried = false);
    // `pixelsTried`: the paste over the box found nothing to place.
    void pasteRoutes(const std::optional<QPointF>& at, const std::optional<QString>& above, bool pixelsTried = false);
    // pastePixelSelection, with what to do when a picture decoded off the main thread
    // turns out unusable.
    bool pastePixelSelection(const std::function<void()>& otherwise);
    // Checks and decodes pasted picture bytes (PastedPicture), then runs `next` with the
    // result: at once for a small picture, else after the pool did it, holding the paste
    // meanwhile and resuming it on its reading (nothing runs once the store is gone).
    void whenPicture(const QByteArray& bytes, std::function<void(const struct PastedPicture&)> next);
    // placePixels for a picture already checked.
    bool placePastedPixels(const struct PastedPicture& picture, const QRectF& frame, const QString& beside);
    // Hinted pixels whose picture was checked: placed, or false (status on a CRC mismatch).
    bool placeHintedPixels(const struct PixelHint& hint, const struct PastedPicture& picture);
    // One paste at a time, each on its reading of the clipboard (files/PasteQueue.h);
    // made with the first paste.
    class PasteQueue& pasteQueue();
    std::shared_ptr<class PasteQueue> m_pasteQueue;

    // --- Placing pictures and SVG (private)
    // placeSVG for a drawing already read.
    bool placeReadSVG(const Document& drawing, const QHash<QString, QByteArray>& images, const QString& name);
    // placeImage for bytes already found to be a picture of `pixels` under `key`.
    bool placeImageOf(const QByteArray& data, const QString& key, const QSize& pixels, const QString& name,
                      const std::optional<QPointF>& origin, const std::optional<QSizeF>& size);
    // An origin and a size in page units (defined with placing).
    struct Placement;
    // The size fitted (never enlarged) and centred into the one selected artboard; none
    // unless exactly one artboard wider and taller than 1 is selected.
    std::optional<Placement> selectedBoardPlacement(const QSizeF& size) const;
    // The origin that centres the size on the current page's content.
    QPointF insertionPoint(const QSizeF& size) const;
    // Opens a dropped file here when vacant, else hands it to another window.
    void openDropped(const QUrl& url);
    // Reports a file that could not be placed.
    void refusePlacing(const QString& fileName);
    // The shell's opening hooks (the Open panel, another window).
    static OpenHooks shellHooks();

    // --- Files: save, autosave, export (private)
    friend class AutosaveHooks;
    struct WriteOutcome;
    bool applyRestored(const Recovery& recovery, quint64 serial, const Result<RestoredSnapshot>& contents);
    // Arms one autosave after autosaveDelay() unless one is armed already: later changes
    // ride along and never postpone it.
    void scheduleAutosave();
    // Disarms the pending autosave and queues the removal of this store's recovery files.
    void clearRecovery();
    void writeToDisk(Completion completion);
    void finishWrite(const WriteOutcome& outcome, const Completion& completion);
    // Makes urlBookmark follow url after every assignment.
    void refreshUrlBookmark();
    // A save found the file changed on disk: overwrite it, save elsewhere or stop, as the
    // user answers.
    void answerChangedFile(const WriteOutcome& outcome, const Completion& completion);
    // Before Save As writes to a file another store shows: asks, then that store lets the
    // file go. False when the user keeps it.
    bool takeFileFromOthers(const QString& target);
    // Another store's Save As took this store's file: a clean document's window closes,
    // unsaved work stays here as an untitled document.
    void fileTakenElsewhere();
    void exportIsolated(const QList<Page::Isolated>& items, ExportFormat format, double scale, const QString& what);
    QWidget* dialogParent() const;

    QTimer* m_autosaveTask = nullptr; // the armed autosave; null when none is pending
    bool m_isWriting = false;          // this store's save runs in the background
    QList<Completion> m_waitingSaves;  // saves asked for while it runs, in order

    // --- Remove and Remove Background (private)
    // Both start from the picture layer as it is now, and change it only while it shows
    // the same when their work is done.
    void removeLocally(const Layer& picture, const QRectF& rect, const QImage& shown, const QRectF& unit);
    void removeWithModel(const Layer& picture, const QImage& shown, const QRectF& unit);
    // Puts a model's answer into the picture `taken` (the layer as the run took it) while
    // the page still shows it as it was; otherwise says nothing was changed.
    void finishModelRemove(const Layer& taken, const QUuid& activity, const std::optional<QByteArray>& bytes,
                           bool unreadable, std::optional<double> remaining);
};
