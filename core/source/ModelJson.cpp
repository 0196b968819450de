/*
 * Converts layers and pages to and from JSON text. Encoding goes through Encoder, which writes
 * into a std::string and leaves out each object field whose text matches that field's text in a
 * blank object; the QJsonObject and QJsonArray encoders parse that text back. Decoding goes
 * through Decoder, which starts every value blank, overwrites only the keys present, and stops at
 * the first problem it records. decodePageText cuts a page's text into its top-level layers with a
 * light scanner and parses each one apart, and both page readers end with makeIDsUnique.
 * pictureKeysInText scans quoted strings without building a tree.
 */
#include "core/source/ModelJson.h"

#include "core/model/ModelFields.h"
#include "core/model/ModelFieldsEnums.h"
#include "core/source/PictureKey.h"

#include <QJsonDocument>
#include <QSet>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>
#include <cmath>

namespace {

// A blank value of a model type: what a reader starts from before it fills in keys.
template <class T> T blank()
{
    // Layer is built with explicit arguments, a default LayerKind and an empty QString; every
    // other type is value-initialised.
    if constexpr (std::is_same_v<T, Layer>)
        return Layer(LayerKind{}, QString());
    else
        return T{};
}

// Writes JSON text directly (no QJsonObject on the way): saves of large documents are
// dominated by this. Fields whose text equals that of a blank value are left out.
class Encoder {
public:
    explicit Encoder(std::string& out) : m_out(out) {}

    // The branches are tried in order and a type takes the first that fits; any type not listed is
    // written as an object through its ModelFields visitor.
    template <class T> void value(const T& value)
    {
        if constexpr (std::is_same_v<T, double>) {
            // NaN and infinities have no JSON form, so null is written. object() then drops such a
            // field, and decodeNumbers reads null back as NaN inside a point or rectangle.
            if (std::isfinite(value))
                number(value);
            else
                m_out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
            m_out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<T, int> || std::is_enum_v<T>) {
            // Enumerations are written as their int value; Decoder range-checks them on the way
            // back.
            number(int(value));
        } else if constexpr (std::is_same_v<T, QString>) {
            string(value);
        } else if constexpr (std::is_same_v<T, QPointF>) {
            // A point is written as [x,y] and a rectangle as [x,y,w,h], the shapes decodeNumbers
            // expects.
            numbers({value.x(), value.y()});
        } else if constexpr (std::is_same_v<T, QRectF>) {
            numbers({value.x(), value.y(), value.width(), value.height()});
        } else if constexpr (std::is_same_v<T, QPolygonF>) {
            // A polygon is flattened into one list: the points (1,2) and (3,4) become [1,2,3,4],
            // which Decoder splits back into pairs.
            m_out += '[';
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (i > 0)
                    m_out += ',';
                this->value(value[i].x());
                m_out += ',';
                this->value(value[i].y());
            }
            m_out += ']';
        } else if constexpr (ModelTraits::isOptional<T>) {
            // An empty optional is written as null, so as an object field it is dropped and reads
            // back as the blank value.
            if (value)
                this->value(*value);
            else
                m_out += "null";
        } else if constexpr (ModelTraits::isList<T> || std::is_same_v<T, LayerList>) {
            m_out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first)
                    m_out += ',';
                first = false;
                this->value(item);
            }
            m_out += ']';
        } else {
            object(value);
        }
    }

    template <class T> void object(const T& value)
    {
        const std::vector<std::string>& defaults = defaultsOf<T>();
        m_out += '{';
        bool first = true;
        int index = 0;
        auto visit = [&](const char* key, const auto& field) {
            // start is taken before the comma, so resize(start) removes the comma along with the
            // field, and first stays true so the next field writes none. Example: if the first
            // field is dropped, the second is written as {"b":… with no leading comma.
            const size_t start = m_out.size();
            if (!first)
                m_out += ',';
            m_out += '"';
            m_out += key;
            m_out += "\":";
            const size_t valueStart = m_out.size();
            this->value(field);
            const std::string_view written(m_out.data() + valueStart, m_out.size() - valueStart);
            // index lines up with defaults because visitFields walks the fields in the same order
            // here and in defaultsOf. A field whose text equals the blank text, such as a double 0
            // whose blank text is "0", is left out, and so is any null.
            if (written == "null" || written == defaults[index])
                m_out.resize(start);
            else
                first = false;
            ++index;
        };
        // visitFields takes a non-const reference; the visitor here only reads the fields.
        ModelFields::visitFields(visit, const_cast<T&>(value));
        m_out += '}';
    }

private:
    // The text of each field of a blank T, in field order.
    template <class T> static const std::vector<std::string>& defaultsOf()
    {
        // Built once per T on first use; C++ makes the initialisation of a function-local static
        // thread-safe.
        static const std::vector<std::string> defaults = [] {
            std::vector<std::string> texts;
            T blankValue = blank<T>();
            auto visit = [&](const char*, const auto& field) {
                std::string text;
                // Each field is encoded with its own Encoder, so the text of a nested object
                // already has its own defaults left out.
                Encoder(text).value(field);
                texts.push_back(std::move(text));
            };
            ModelFields::visitFields(visit, blankValue);
            return texts;
        }();
        return defaults;
    }

    // Shortest text that reads back to the same number.
    template <class N> void number(N value)
    {
        // std::to_chars without a precision gives the shortest text that parses back to the same
        // double; 32 bytes holds the longest such double or int.
        char buffer[32];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        m_out.append(buffer, size_t(result.ptr - buffer));
    }

    void numbers(std::initializer_list<double> list)
    {
        m_out += '[';
        bool first = true;
        for (double number : list) {
            if (!first)
                m_out += ',';
            first = false;
            // Each number goes through value(double), so a non-finite coordinate is written as
            // null.
            value(number);
        }
        m_out += ']';
    }

    void string(const QString& text)
    {
        static const char hex[] = "0123456789abcdef";
        m_out += '"';
        for (char c : text.toUtf8()) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                m_out += '\\';
                m_out += c;
            } else if (byte < 0x20) {
                m_out += "\\u00";
                m_out += hex[byte >> 4];
                m_out += hex[byte & 15];
            } else {
                m_out += c;
            }
        }
        m_out += '"';
    }

    std::string& m_out;
};

// Records the first failure in problem. Every decode returns at once when problem is set, so the
// first message is the one reported.
class Decoder {
public:
    std::optional<QString> problem;

    Decoder() = default;
    // A decoder for values found inside `listDepth` layer lists (a page's layer: 1).
    explicit Decoder(int listDepth) : m_depth(listDepth) {}

    template <class T> void decode(const QJsonValue& json, T& out, const char* key)
    {
        // An undefined value is an absent key: the field keeps its blank value, which is how
        // fields that Encoder left out come back.
        if (problem || json.isUndefined())
            return;
        if constexpr (std::is_same_v<T, double>) {
            // A null double leaves the blank value, the counterpart of the null written for a
            // non-finite number.
            if (json.isNull())
                return;
            if (!json.isDouble())
                return fail(key);
            out = json.toDouble();
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!json.isBool())
                return fail(key);
            out = json.toBool();
        } else if constexpr (std::is_same_v<T, int>) {
            // The NaN fallback also fails the trunc comparison. Whole numbers from -2147483647 to
            // 2147483647 are accepted: 3.0 gives 3, while 3.5 or "3" fail.
            const double number = json.toDouble(std::nan(""));
            if (!json.isDouble() || number != std::trunc(number) || std::abs(number) > 2147483647.0)
                return fail(key);
            out = int(number);
        } else if constexpr (std::is_enum_v<T>) {
            int raw = 0;
            decode(json, raw, key);
            // Reuses the int rules, then requires 0 to caseCount-1; with three cases, 3 fails.
            if (!problem && (raw < 0 || raw >= ModelTraits::caseCount<T>))
                return fail(key);
            out = T(raw);
        } else if constexpr (std::is_same_v<T, QString>) {
            if (!json.isString())
                return fail(key);
            out = json.toString();
        } else if constexpr (std::is_same_v<T, QPointF>) {
            decodeNumbers(json, 2, key, [&](const double* n) { out = QPointF(n[0], n[1]); });
        } else if constexpr (std::is_same_v<T, QRectF>) {
            decodeNumbers(json, 4, key, [&](const double* n) { out = QRectF(n[0], n[1], n[2], n[3]); });
        } else if constexpr (std::is_same_v<T, QPolygonF>) {
            const QJsonArray array = json.toArray();
            if (!json.isArray() || array.size() % 2 != 0)
                return fail(key);
            out.clear();
            for (qsizetype i = 0; i < array.size(); i += 2) {
                QPointF p;
                // Each pair is decoded as a point, so a null coordinate becomes NaN and a
                // non-number fails under the same key.
                decode(QJsonArray{array[i], array[i + 1]}, p, key);
                out.append(p);
            }
        } else if constexpr (ModelTraits::isOptional<T>) {
            if (json.isNull()) {
                out.reset();
                return;
            }
            // The inner value starts blank so that keys absent from it keep their defaults.
            auto value = blank<typename T::value_type>();
            decode(json, value, key);
            out = std::move(value);
        } else if constexpr (ModelTraits::isList<T>) {
            if (!json.isArray())
                return fail(key);
            out.clear();
            const QJsonArray array = json.toArray();
            out.reserve(array.size());
            for (const QJsonValue& item : array) {
                // Each item starts blank and is decoded under the list's key.
                auto value = blank<typename T::value_type>();
                decode(item, value, key);
                out.append(std::move(value));
            }
        } else if constexpr (std::is_same_v<T, LayerList>) {
            decodeLayerList(json, out, key);
        } else {
            decodeObject(json, out, key);
        }
    }

    // m_depth counts the layer lists open around the current one: the page's list is 1 and a
    // group's children inside it are 2. Past maxLayerDepth it fails before reading any item. Items
    // are gathered in a std::vector and moved into the LayerList once; on a problem the loop stops
    // and callers return the failure.
    void decodeLayerList(const QJsonValue& json, LayerList& out, const char* key)
    {
        if (!json.isArray())
            return fail(key);
        if (++m_depth > ModelJson::maxLayerDepth) {
            problem = QStringLiteral("layers are nested too deeply");
            return;
        }
        const QJsonArray array = json.toArray();
        std::vector<Layer> layers;
        layers.reserve(size_t(array.size()));
        for (const QJsonValue& item : array) {
            Layer layer = blank<Layer>();
            decode(item, layer, "layer");
            if (problem)
                break;
            layers.push_back(std::move(layer));
        }
        --m_depth;
        out = LayerList(std::move(layers));
    }

    // Only the keys of the visited fields are looked up, so unknown keys in the object are ignored
    // and absent ones leave fields blank.
    template <class T> void decodeObject(const QJsonValue& json, T& out, const char* key)
    {
        if (!json.isObject())
            return fail(key);
        const QJsonObject object = json.toObject();
        auto visit = [&](const char* field, auto& value) { decode(object.value(QLatin1String(field)), value, field); };
        ModelFields::visitFields(visit, out);
    }

private:
    // A fixed buffer of four covers points (2) and rectangles (4); a null element becomes NaN,
    // matching what the encoder writes for a non-finite number.
    template <class F> void decodeNumbers(const QJsonValue& json, int count, const char* key, F&& assign)
    {
        const QJsonArray array = json.toArray();
        if (!json.isArray() || array.size() != count)
            return fail(key);
        double numbers[4] = {};
        for (int i = 0; i < count; ++i) {
            if (array[i].isNull())
                numbers[i] = std::nan("");
            else if (array[i].isDouble())
                numbers[i] = array[i].toDouble();
            else
                return fail(key);
        }
        assign(numbers);
    }

    void fail(const char* key)
    {
        // The key is the innermost one passed down; items of a list report the list's key and
        // layers report "layer".
        problem = QStringLiteral("\"%1\" has a value of the wrong type").arg(QLatin1String(key));
    }

    int m_depth = 0;
};

// Unlike a nested field, a missing or null top-level value is a failure rather than a blank value.
template <class T> Result<T> decodeValue(const QJsonValue& json, const char* key)
{
    Decoder decoder;
    T value = blank<T>();
    if (json.isUndefined() || json.isNull())
        return Failure{QStringLiteral("\"%1\" is missing").arg(QLatin1String(key))};
    decoder.decode(json, value, key);
    if (decoder.problem)
        return Failure{*decoder.problem};
    return value;
}

} // namespace

QByteArray ModelJson::layersText(const LayerList& layers)
{
    std::string out;
    // The reservation counts top-level layers only and sizes the buffer; the output is the same
    // whatever it is.
    out.reserve(size_t(layers.size()) * 512);
    Encoder(out).value(layers);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ModelJson::pageText(const Page& page)
{
    std::string out;
    out.reserve(size_t(page.layers.size()) * 512);
    Encoder encoder(out);
    // id and name are always written, without comparison to defaults, and decodePage requires
    // both.
    out += "{\"id\":";
    encoder.value(page.id);
    out += ",\"name\":";
    encoder.value(page.name);
    out += ",\"layers\":";
    encoder.value(page.layers);
    out += '}';
    return QByteArray(out.data(), qsizetype(out.size()));
}

// Gives the same bytes as pageText up to and including "[". pageOpening, then each layerText
// joined by ",", then pageClosing reproduce pageText exactly, because Encoder writes list items
// through the same object() path that layerText uses.
QByteArray ModelJson::pageOpening(const Page& page)
{
    std::string out;
    Encoder encoder(out);
    out += "{\"id\":";
    encoder.value(page.id);
    out += ",\"name\":";
    encoder.value(page.name);
    out += ",\"layers\":[";
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ModelJson::layerText(const Layer& layer)
{
    std::string out;
    Encoder(out).value(layer);
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray ModelJson::pageClosing() { return QByteArrayLiteral("]}"); }

QJsonObject ModelJson::encodeLayer(const Layer& layer)
{
    std::string out;
    Encoder(out).value(layer);
    // Goes through the text, so fields equal to their defaults are absent from the returned object
    // too.
    return QJsonDocument::fromJson(QByteArray(out.data(), qsizetype(out.size()))).object();
}

QJsonArray ModelJson::encodeLayers(const LayerList& layers)
{
    return QJsonDocument::fromJson(layersText(layers)).array();
}

QJsonObject ModelJson::encodePage(const Page& page)
{
    return QJsonDocument::fromJson(pageText(page)).object();
}

Result<Layer> ModelJson::decodeLayer(const QJsonValue& value)
{
    return decodeValue<Layer>(value, "layer");
}

Result<LayerList> ModelJson::decodeLayers(const QJsonValue& value)
{
    return decodeValue<LayerList>(value, "layers");
}

Result<Page> ModelJson::decodePage(const QJsonValue& value)
{
    if (!value.isObject())
        return Failure{QStringLiteral("a page is not an object")};
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    // The id must be a non-empty string; the name may be any string, empty included.
    if (!id.isString() || id.toString().isEmpty() || !name.isString())
        return Failure{QStringLiteral("a page has no usable id or name")};
    // A missing "layers" key fails with "\"layers\" is missing" rather than giving an empty page.
    auto layers = decodeLayers(object.value(QStringLiteral("layers")));
    if (!layers)
        return layers.error();
    Page page(name.toString(), id.toString());
    page.layers = std::move(layers).value();
    makeIDsUnique(page.layers);
    return page;
}

namespace {

// seen is shared across the recursion, so an id repeated anywhere in the tree counts, and an empty
// id counts as a repeat. The walk is depth first: a layer, then its children.
bool hasRepeatedIDs(const LayerList& layers, QSet<QString>& seen)
{
    for (const Layer& layer : layers) {
        if (layer.id.isEmpty() || seen.contains(layer.id))
            return true;
        seen.insert(layer.id);
        if (hasRepeatedIDs(layer.kind.children, seen))
            return true;
    }
    return false;
}

// The first layer holding an id keeps it; later holders and empty ids get Layer::newID(). Example:
// top-level ids a, b with a child a gives the child a fresh id.
void renewRepeatedIDs(LayerList& layers, QSet<QString>& seen)
{
    for (Layer& layer : layers) {
        if (layer.id.isEmpty() || seen.contains(layer.id))
            layer.id = Layer::newID();
        seen.insert(layer.id);
        // Empty child lists are not entered, so they are never touched through a non-const
        // reference.
        if (!layer.kind.children.isEmpty())
            renewRepeatedIDs(layer.kind.children, seen);
    }
}

} // namespace

void ModelJson::makeIDsUnique(LayerList& layers)
{
    QSet<QString> seen;
    // The read-only pass means lists with no repeats are never written to. seen is cleared because
    // the renaming pass must rebuild it from the start.
    if (!hasRepeatedIDs(layers, seen))
        return;
    seen.clear();
    renewRepeatedIDs(layers, seen);
}

// Example: a page list whose only group holds one layer gives 1 + (1 + 0) = 2; an empty list gives
// 1.
int ModelJson::layerDepth(const LayerList& layers)
{
    int deepest = 0;
    for (const Layer& layer : layers) {
        if (!layer.kind.children.isEmpty())
            deepest = std::max(deepest, layerDepth(layer.kind.children));
    }
    return 1 + deepest;
}

// --- A page's text, layer by layer

namespace {

// The four whitespace characters JSON allows between tokens.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

qsizetype skipSpace(const QByteArray& text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// The end of the string starting at `at` (its opening quote), or -1.
qsizetype stringEnd(const QByteArray& text, qsizetype at)
{
    for (++at; at < text.size(); ++at) {
        // A backslash skips the character after it, so \" does not end the string; the result is
        // the index just past the closing quote.
        if (text[at] == '\\')
            ++at;
        else if (text[at] == '"')
            return at + 1;
    }
    return -1;
}

// The end of the value starting at `at`, or -1. Only its extent is found (brackets and
// strings matched, without recursion); the JSON parser judges what lies inside.
qsizetype valueEnd(const QByteArray& text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    if (text[at] == '"')
        return stringEnd(text, at);
    if (text[at] != '{' && text[at] != '[') {
        // A scalar runs to the next whitespace, comma or closing bracket: in true,1 it ends at the
        // comma. With none of its own characters it ends where it starts.
        while (at < text.size() && !isSpace(text[at]) && text[at] != ',' && text[at] != ']' && text[at] != '}')
            ++at;
        return at;
    }
    // Braces and brackets share one counter; mismatched pairs are left for the JSON parser to
    // reject.
    qsizetype depth = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            at = stringEnd(text, at);
            if (at < 0)
                return -1;
            // Steps back one because the loop's ++at then lands on the character after the string.
            --at;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0)
                return at + 1;
        }
    }
    return -1;
}

// A half-open byte range [begin, end) in the page text.
struct Span {
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Where the page object's "layers" list lies and where each of its items does; none when
// the text is not laid out that way (the caller then parses it whole).
std::optional<std::pair<Span, std::vector<Span>>> layerSpans(const QByteArray& text)
{
    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    std::optional<Span> list;
    at = skipSpace(text, at + 1);
    while (at < text.size() && text[at] != '}') {
        // Keys must be strings; anything else sends the caller to the whole-text parse.
        const qsizetype keyEnd = text[at] == '"' ? stringEnd(text, at) : -1;
        if (keyEnd < 0)
            return std::nullopt;
        const QByteArrayView key = QByteArrayView(text).sliced(at, keyEnd - at);
        if (key.contains('\\'))
            return std::nullopt; // a key spelt with escapes could be "layers" too
        // Compared with its quotes, the form in which the key was sliced.
        const bool isLayers = key == QByteArrayView("\"layers\"");
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':')
            return std::nullopt;
        at = skipSpace(text, at + 1);
        const qsizetype end = valueEnd(text, at);
        if (end < 0)
            return std::nullopt;
        if (isLayers) {
            // A second "layers" key, or one whose value is not a list, also sends the caller to
            // the whole-text parse.
            if (list || text[at] != '[')
                return std::nullopt;
            list = Span{at, end};
        }
        at = skipSpace(text, end);
        if (at < text.size() && text[at] == ',')
            at = skipSpace(text, at + 1);
        else if (at >= text.size() || text[at] != '}')
            return std::nullopt;
    }
    // Only whitespace may follow the closing brace.
    if (!list || at >= text.size() || skipSpace(text, at + 1) != text.size())
        return std::nullopt;

    std::vector<Span> items;
    at = skipSpace(text, list->begin + 1);
    if (text[at] == ']')
        return std::pair{*list, items};
    for (;;) {
        const qsizetype end = valueEnd(text, at);
        // end <= at catches an empty item, as in [,] or [1,,2].
        if (end <= at)
            return std::nullopt;
        items.push_back({at, end});
        at = skipSpace(text, end);
        // An item should be followed, before the list's end, by a comma or the list's own closing
        // bracket.
        if (at >= list->end)
            return std::nullopt;
        if (text[at] == ']')
            return std::pair{*list, items};
        if (text[at] != ',')
            return std::nullopt;
        at = skipSpace(text, at + 1);
    }
}

std::optional<QJsonValue> parsed(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Any parse error gives nullopt; otherwise the document's object or array.
    if (error.error != QJsonParseError::NoError || document.isNull())
        return std::nullopt;
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

} // namespace

Result<Page> ModelJson::decodePageText(const QByteArray& text, bool& validJson)
{
    // Becomes false only where some text fails to parse as JSON.
    validJson = true;
    const auto spans = layerSpans(text);
    if (!spans) {
        // Not as our writers lay a page out: parsed whole, as any JSON.
        const std::optional<QJsonValue> whole = parsed(text);
        if (!whole) {
            validJson = false;
            return Failure{QStringLiteral("not valid JSON")};
        }
        return decodePage(*whole);
    }
    const auto& [list, items] = *spans;
    // The layer list is replaced with [] and the rest parsed: {"id":"p","name":"n","layers":[…]}
    // becomes {"id":"p","name":"n","layers":[]}, so decodePage checks id and name and the layers
    // are filled in below.
    const std::optional<QJsonValue> rest = parsed(text.left(list.begin) + "[]" + text.mid(list.end));
    if (!rest) {
        validJson = false;
        return Failure{QStringLiteral("not valid JSON")};
    }
    Result<Page> page = decodePage(*rest);
    if (!page)
        return page;
    std::vector<Layer> layers;
    layers.reserve(items.size());
    for (const Span& item : items) {
        // Brackets let any single value parse as an array; a size other than 1 means the span did
        // not hold exactly one value.
        const std::optional<QJsonValue> wrapped = parsed("[" + text.mid(item.begin, item.end - item.begin) + "]");
        if (!wrapped || wrapped->toArray().size() != 1) {
            validJson = false;
            return Failure{QStringLiteral("not valid JSON")};
        }
        // As the whole page's list decodes its items: inside one list.
        Decoder decoder(1);
        Layer layer = blank<Layer>();
        decoder.decode(wrapped->toArray().first(), layer, "layer");
        if (decoder.problem)
            return Failure{*decoder.problem};
        layers.push_back(std::move(layer));
    }
    page->layers = LayerList(std::move(layers));
    // Runs over all layers together, so an id repeated across separately parsed items is still
    // caught.
    makeIDsUnique(page->layers);
    return page;
}

// Looks at every quoted string in the text, keys and values alike; an unterminated string ends the
// scan.
QSet<QString> ModelJson::pictureKeysInText(const QByteArray& text)
{
    static const QByteArrayView keyOpening("\"images/");
    QSet<QString> keys;
    for (qsizetype at = text.indexOf('"'); at >= 0;) {
        const qsizetype end = stringEnd(text, at);
        if (end < 0)
            break;
        const QByteArrayView token = QByteArrayView(text).sliced(at, end - at);
        QString value;
        if (!token.contains('\\')) {
            // Without escapes, only a string starting with "images/ is kept, with its quotes
            // stripped.
            if (token.startsWith(keyOpening))
                value = QString::fromUtf8(token.sliced(1, token.size() - 2));
        } else if (const std::optional<QJsonValue> decoded = parsed("[" + token.toByteArray() + "]")) {
            value = decoded->toArray().first().toString();
        }
        if (!value.isEmpty() && PictureKey::isValid(value))
            keys.insert(value);
        // The search resumes after this string, so quotes inside it are never taken as openings.
        at = text.indexOf('"', end);
    }
    return keys;
}
