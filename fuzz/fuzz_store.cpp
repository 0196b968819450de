#include "tests/support/StoreOperations.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Sequences of store operations chosen by the input's bytes (the undo property test's
// table): undo and redo must pass back and forth through exactly the states the sequence
// went through. A fault aborts, so the fuzzer keeps the input.
//
// An input whose first byte is 0xC0 or more starts from a document with a crowd of layers
// (that byte says how many), so that edits of hundreds and thousands of layers at once take
// the paths kept for them; any other input starts from the small document.

namespace {

// The crowd a first byte asks for; none for a byte below 0xC0, which is not taken.
int crowdFor(uint8_t first)
{
    if (first < 0xC0)
        return 0;
    if (first < 0xE0)
        return 300;
    return 2100;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int crowd = size > 0 ? crowdFor(data[0]) : 0;
    const size_t skip = crowd > 0 ? 1 : 0;
    storeops::ByteChoices choices(data + skip, size - skip);
    // A crowd's every step is checked against the whole page: fewer steps keep an input quick.
    const int steps = crowd >= 2000 ? 24 : crowd > 0 ? 40 : 60;
    if (const std::optional<QString> fault = storeops::runAndCheck(choices, steps, nullptr, crowd)) {
        std::fprintf(stderr, "history fault: %s\n", qPrintable(*fault));
        std::abort();
    }
    return 0;
}
