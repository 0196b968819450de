#include "tests/support/HeavyGroups.h"

#include <QFile>
#include <QSaveFile>

#include <cstdio>
#include <cstdlib>

// Writes the heavy native document of groups (two texts and a rectangle each) to a file,
// for trying it in the window:
//   tq_heavy_groups GROUPS FILE.lq
int main(int argc, char** argv)
{
    const int groups = argc == 3 ? std::atoi(argv[1]) : 0;
    if (groups <= 0) {
        std::fputs("usage: tq_heavy_groups GROUPS FILE.lq\n", stderr);
        return 2;
    }
    const QByteArray bytes = tq::test::heavyGroupsFile(groups);
    QSaveFile file(QFile::decodeName(argv[2]));
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s: %d groups, %lld bytes\n", argv[2], groups, static_cast<long long>(bytes.size()));
    return 0;
}
