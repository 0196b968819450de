#pragma once

#include "core/Result.h"
#include "core/model/Document.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

// JSON form of the model, as stored in native files and on the clipboard. Every field
// of core/model/ModelFields.h is written under its key, except those equal to the value
// a blank object has, which readers fill in. Numbers that are not finite are written as
// null and read back as the field's default.
//
// Decoding treats its input as hostile: a value of the wrong type, an enumeration case
// out of range or layers nested deeper than `maxLayerDepth` give a failure that names the
// offending key; nothing is half-read. Safe to call from any thread.
namespace ModelJson {

// Layer lists nested in one another, the page's own list counting as one: deeper than any
// import makes (groups up to 256 deep), well within the JSON parser's nesting bound.
inline constexpr int maxLayerDepth = 300;

// How deep the lists nest as `maxLayerDepth` counts them: 1 for a list without groups
// that hold layers, plus one for each level of groups below it.
int layerDepth(const LayerList& layers);

// Compact JSON text of layers and of a page (id, name, layers), written directly.
QByteArray layersText(const LayerList& layers);
QByteArray pageText(const Page& page);
// The pieces pageText joins: the page's opening up to its layer list's "[", one layer's
// text, and the closing "]}" (layers are joined with ","). Encoders that keep the text
// of unchanged layers build a page from these.
QByteArray pageOpening(const Page& page);
QByteArray layerText(const Layer& layer);
QByteArray pageClosing();

QJsonObject encodeLayer(const Layer& layer);
QJsonArray encodeLayers(const LayerList& layers);
// A page's id, name and layers.
QJsonObject encodePage(const Page& page);

Result<Layer> decodeLayer(const QJsonValue& value);
Result<LayerList> decodeLayers(const QJsonValue& value);
// Pages read this way have unique layer ids (see makeIDsUnique).
Result<Page> decodePage(const QJsonValue& value);

// A page from its JSON text, as decodePage reads it. A page laid out as our writers lay it
// (an object with one "layers" list) is parsed one top-level layer at a time, so that
// reading takes about the memory of the text and the page rather than of a JSON tree of
// the whole page. `validJson` is false when the failure is text that is not JSON.
Result<Page> decodePageText(const QByteArray& text, bool& validJson);

// Every string of a JSON text that is a picture key (core/source/PictureKey.h), found
// without decoding the text: at least the keys of the pictures a page's text refers to,
// whatever escapes spell them (a name spelt like a key counts too).
QSet<QString> pictureKeysInText(const QByteArray& text);

// Gives a fresh id to every layer whose id is empty or already used earlier in the tree
// (depth first, page order). Lists without such layers are left untouched (still shared).
void makeIDsUnique(LayerList& layers);

} // namespace ModelJson
