#pragma once

#include "core/Result.h"
#include "core/formats/fig/KiwiSchema.h"
#include "core/formats/fig/KiwiValue.h"

#include <QByteArrayView>
#include <QString>

#include <cstdint>

// Decodes kiwi-encoded bytes into a KiwiValue tree, driven only by a schema.
// Bounded for hostile input: every read is length-checked, nesting depth and
// the number of decoded values are capped, and an array never claims more
// elements than bytes remain. Stateless apart from its limits; any thread.
class KiwiDecoder {
public:
    struct Limits {
        // Nesting of structs, messages and arrays.
        int maxDepth = 64;
        // Decoded values in one message (each costs a few dozen bytes of memory).
        int64_t maxValues = 20'000'000;
    };

    KiwiDecoder() = default;
    explicit KiwiDecoder(Limits limits) : m_limits(limits) {}

    // Decodes `bytes` as one value of the definition named `rootName`
    // (a file's data chunk is a "Message"). Trailing bytes are ignored.
    Result<KiwiValue> decode(const KiwiSchema& schema, QByteArrayView bytes, const QString& rootName) const;

private:
    Limits m_limits;
};
