#include "tests/support/ScatteredPaths.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

// Writes the large flat drawing of scattered paths to a file, for trying it in the window:
//   tq_scattered_paths PATHS FILE.svg
int main(int argc, char** argv)
{
    const int paths = argc == 3 ? std::atoi(argv[1]) : 0;
    if (paths <= 0) {
        std::fputs("usage: tq_scattered_paths PATHS FILE.svg\n", stderr);
        return 2;
    }
    QSaveFile file(QFile::decodeName(argv[2]));
    const QByteArray svg = tq::test::scatteredPathsSvg(paths);
    if (!file.open(QIODevice::WriteOnly) || file.write(svg) != svg.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d paths, %lld bytes\n", argv[2], paths, static_cast<long long>(svg.size()));
    return 0;
}
