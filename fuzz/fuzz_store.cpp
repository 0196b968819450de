#include "tests/support/StoreOperations.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Sequences of store operations chosen by the input's bytes (the undo property test's
// table): undo and redo must pass back and forth through exactly the states the sequence
// went through. A fault aborts, so the fuzzer keeps the input.

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    storeops::ByteChoices choices(data, size);
    if (const std::optional<QString> fault = storeops::runAndCheck(choices, 60)) {
        std::fprintf(stderr, "history fault: %s\n", qPrintable(*fault));
        std::abort();
    }
    return 0;
}
