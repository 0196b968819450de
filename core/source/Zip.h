#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace Zip {

// The CRC-32 of the ZIP format (polynomial 0xEDB88320); "123456789" gives 0xCBF43926.
quint32 crc32(const QByteArray& bytes);

} // namespace Zip
