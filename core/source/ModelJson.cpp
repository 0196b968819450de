#include "core/source/ModelJson.h"

#include "core/model/ModelFields.h"
#include "core/model/ModelFieldsEnums.h"

#include <QSet>

#include <cmath>

namespace {

// A blank value of a model type: what a reader starts from before it fills in keys.
template <class T> T blank()
{
    if constexpr (std::is_same_v<T, Layer>)
        return Layer(LayerKind{}, QString());
    else
        return T{};
}

class Encoder {
public:
    explicit Encoder(bool skipDefaults) : m_skipDefaults(skipDefaults) {}

    template <class T> QJsonValue encode(const T& value) const
    {
        if constexpr (std::is_same_v<T, double>) {
            return std::isfinite(value) ? QJsonValue(value) : QJsonValue();
        } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int>) {
            return QJsonValue(value);
        } else if constexpr (std::is_enum_v<T>) {
            return QJsonValue(int(value));
        } else if constexpr (std::is_same_v<T, QString>) {
            return QJsonValue(value);
        } else if constexpr (std::is_same_v<T, QPointF>) {
            return QJsonArray{encode(value.x()), encode(value.y())};
        } else if constexpr (std::is_same_v<T, QRectF>) {
            return QJsonArray{encode(value.x()), encode(value.y()), encode(value.width()), encode(value.height())};
        } else if constexpr (std::is_same_v<T, QPolygonF>) {
            QJsonArray array;
            for (const QPointF& p : value) {
                array.append(encode(p.x()));
                array.append(encode(p.y()));
            }
            return array;
        } else if constexpr (ModelTraits::isOptional<T>) {
            return value ? encode(*value) : QJsonValue();
        } else if constexpr (ModelTraits::isList<T> || std::is_same_v<T, LayerList>) {
            QJsonArray array;
            for (const auto& item : value)
                array.append(encode(item));
            return array;
        } else {
            return encodeObject(value);
        }
    }

    template <class T> QJsonObject encodeObject(const T& value) const
    {
        QJsonObject object;
        const QJsonObject* defaults = m_skipDefaults ? &defaultsOf<T>() : nullptr;
        auto visit = [&](const char* key, const auto& field) {
            const QJsonValue encoded = encode(field);
            const QString name = QLatin1String(key);
            if (encoded.isNull() || (defaults && defaults->value(name) == encoded))
                return;
            object.insert(name, encoded);
        };
        ModelFields::visitFields(visit, const_cast<T&>(value));
        return object;
    }

private:
    template <class T> static const QJsonObject& defaultsOf()
    {
        static const QJsonObject defaults = Encoder(false).encodeObject(blank<T>());
        return defaults;
    }

    bool m_skipDefaults;
};

class Decoder {
public:
    std::optional<QString> problem;

    template <class T> void decode(const QJsonValue& json, T& out, const char* key)
    {
        if (problem || json.isUndefined())
            return;
        if constexpr (std::is_same_v<T, double>) {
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
            const double number = json.toDouble(std::nan(""));
            if (!json.isDouble() || number != std::trunc(number) || std::abs(number) > 2147483647.0)
                return fail(key);
            out = int(number);
        } else if constexpr (std::is_enum_v<T>) {
            int raw = 0;
            decode(json, raw, key);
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
                decode(QJsonArray{array[i], array[i + 1]}, p, key);
                out.append(p);
            }
        } else if constexpr (ModelTraits::isOptional<T>) {
            if (json.isNull()) {
                out.reset();
                return;
            }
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

    template <class T> void decodeObject(const QJsonValue& json, T& out, const char* key)
    {
        if (!json.isObject())
            return fail(key);
        const QJsonObject object = json.toObject();
        auto visit = [&](const char* field, auto& value) { decode(object.value(QLatin1String(field)), value, field); };
        ModelFields::visitFields(visit, out);
    }

private:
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
        problem = QStringLiteral("\"%1\" has a value of the wrong type").arg(QLatin1String(key));
    }

    int m_depth = 0;
};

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

QJsonObject ModelJson::encodeLayer(const Layer& layer)
{
    return Encoder(true).encodeObject(layer);
}

QJsonArray ModelJson::encodeLayers(const LayerList& layers)
{
    return Encoder(true).encode(layers).toArray();
}

QJsonObject ModelJson::encodePage(const Page& page)
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), page.id);
    object.insert(QStringLiteral("name"), page.name);
    object.insert(QStringLiteral("layers"), encodeLayers(page.layers));
    return object;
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
    if (!id.isString() || id.toString().isEmpty() || !name.isString())
        return Failure{QStringLiteral("a page has no usable id or name")};
    auto layers = decodeLayers(object.value(QStringLiteral("layers")));
    if (!layers)
        return layers.error();
    Page page(name.toString(), id.toString());
    page.layers = std::move(layers).value();
    makeIDsUnique(page.layers);
    return page;
}

namespace {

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

void renewRepeatedIDs(LayerList& layers, QSet<QString>& seen)
{
    for (Layer& layer : layers) {
        if (layer.id.isEmpty() || seen.contains(layer.id))
            layer.id = Layer::newID();
        seen.insert(layer.id);
        if (!layer.kind.children.isEmpty())
            renewRepeatedIDs(layer.kind.children, seen);
    }
}

} // namespace

void ModelJson::makeIDsUnique(LayerList& layers)
{
    QSet<QString> seen;
    if (!hasRepeatedIDs(layers, seen))
        return;
    seen.clear();
    renewRepeatedIDs(layers, seen);
}
