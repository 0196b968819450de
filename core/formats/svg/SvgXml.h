#pragma once

#include "core/Result.h"

#include <QByteArray>

#include <memory>

namespace pugi {
class xml_document;
}

namespace svg {

// Limits on SVG input. A file past any of them is refused outright, so a
// hostile file costs bounded time and memory before anything is built.
struct XmlLimits {
    qsizetype maxBytes = 64 * 1024 * 1024;
    int maxElements = 250000;
    int maxDepth = 512;
};

// Parses SVG bytes into a DOM. Never fetches anything and never expands
// entities: a DOCTYPE that declares entities is refused (the classic
// exponential-expansion attack lives there), other DOCTYPEs are ignored.
// Character references and the five predefined entities are decoded.
// The document must have an <svg> root element. Thread-safe (no shared state).
// The tree is parsed in place in `data` and keeps it: bytes handed over (moved) are not
// copied, bytes still shared with the caller are copied once, as any parse would.
Result<std::shared_ptr<pugi::xml_document>> parseXml(QByteArray data, const XmlLimits& limits = {});

} // namespace svg
