#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>

class DocumentStore;
struct Document;

// Random sequences of store operations and the history check run over them, shared by the
// undo property test (seeded) and the store fuzz target (driven by the fuzzer's bytes).
// Needs a QGuiApplication; main thread only.
namespace storeops {

// Where the operations take their choices from.
class Choices {
public:
    virtual ~Choices() = default;
    // A number in 0 .. bound - 1 (0 when bound is 0).
    virtual quint32 below(quint32 bound) = 0;
    // Whether there is anything left to choose from (a seeded source never runs dry).
    virtual bool exhausted() const { return false; }

    double between(double low, double high) { return low + (high - low) * below(1001) / 1000.0; }
    bool chance(quint32 percent) { return below(100) < percent; }
    template <typename List>
    const auto& pick(const List& list) { return list.at(qsizetype(below(quint32(list.size())))); }
};

class SeededChoices final : public Choices {
public:
    explicit SeededChoices(quint32 seed) : m_random(seed) {}
    quint32 below(quint32 bound) override { return bound == 0 ? 0 : m_random.bounded(bound); }

private:
    QRandomGenerator m_random;
};

// Reads choices from bytes, two at a time; once they run out every choice is 0.
class ByteChoices final : public Choices {
public:
    ByteChoices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    quint32 below(quint32 bound) override;
    bool exhausted() const override { return m_at >= m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Operation {
    const char* name;
    // Whether the operation may fold its change into the step before it (a keyed run).
    bool joins;
    void (*run)(DocumentStore& store, Choices& choices);
};

// The operation table: selection, nudges, moves, resizes, turns, point edits, distortions,
// keyed colour runs, alignment, stacking, booleans, grouping, pages, pixel edits, deletion,
// and undo and redo in the middle of a sequence.
const QList<Operation>& operations();

// The starting document: two pages with layers at several depths of groups (plain groups,
// a turned group, an artboard), a combined shape, a polygon and a star, and pictures at the
// top level and inside groups. Its groups already hug their children. A `crowd` adds that
// many small rectangles to the first page's top level and, from 300, a group of 260 more.
Document startDocument(int crowd = 0);
// The pictures the starting document refers to.
QHash<QString, QByteArray> startPictures();

// The document as it would be saved: each page's stored form (id, name, layers) in order.
QByteArray savedForm(const DocumentStore& store);

// Runs up to `steps` operations (fewer when the choices run dry) on a store holding the
// starting document and checks its history on the way: an undo or redo in the sequence
// gives the state recorded at the step it lands on, a change without a new step comes
// only from an operation that joins a run; at the end, undoing step by step passes every
// recorded state back to the start, and redoing passes them again to the end. Gives the
// first fault found, none when everything held. `log` gets the operations run. `crowd`
// as for startDocument.
std::optional<QString> runAndCheck(Choices& choices, int steps, QStringList* log = nullptr, int crowd = 0);

} // namespace storeops
