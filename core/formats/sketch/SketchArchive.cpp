#include "core/formats/sketch/SketchArchive.h"

#include <QFile>

#include <zip.h>

#include <algorithm>

struct SketchArchive::Handle {
    zip_t* zip = nullptr;
    ~Handle()
    {
        if (zip)
            zip_discard(zip);
    }
};

namespace {

Failure notAnArchive(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString why = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return Failure{QStringLiteral("This is not a readable Sketch file (%1)").arg(why)};
}

} // namespace

SketchArchive::SketchArchive(std::unique_ptr<Handle> handle, const Limits& limits)
    : m_handle(std::move(handle)), m_limits(limits)
{
}

SketchArchive::~SketchArchive() = default;

Result<std::shared_ptr<SketchArchive>> SketchArchive::open(const QString& path, const Limits& limits)
{
    int code = 0;
    auto handle = std::make_unique<Handle>();
    handle->zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!handle->zip)
        return notAnArchive(code);
    return adopt(std::move(handle), limits);
}

Result<std::shared_ptr<SketchArchive>> SketchArchive::open(const QByteArray& data, const Limits& limits)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    auto handle = std::make_unique<Handle>();
    if (source)
        handle->zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    const int code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    if (!handle->zip) {
        if (source)
            zip_source_free(source);
        return notAnArchive(code);
    }
    return adopt(std::move(handle), limits);
}

Result<std::shared_ptr<SketchArchive>> SketchArchive::adopt(std::unique_ptr<Handle> handle, const Limits& limits)
{
    const zip_int64_t count = zip_get_num_entries(handle->zip, 0);
    if (count < 0 || count > limits.maxEntries)
        return Failure{QStringLiteral("This Sketch file has more than %1 entries").arg(limits.maxEntries)};
    std::shared_ptr<SketchArchive> archive(new SketchArchive(std::move(handle), limits));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive->m_handle->zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (name)
            archive->m_entries.append(QString::fromUtf8(name));
    }
    return archive;
}

bool SketchArchive::contains(const QString& name) const
{
    return zip_name_locate(m_handle->zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS) >= 0;
}

Result<QByteArray> SketchArchive::read(const QString& name, qint64 maxBytes)
{
    const zip_int64_t index = zip_name_locate(m_handle->zip, name.toUtf8().constData(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return Failure{QStringLiteral("The Sketch file has no entry “%1”").arg(name)};
    const qint64 cap = std::min(maxBytes, m_limits.maxTotalBytes - m_spent);
    zip_file_t* file = zip_fopen_index(m_handle->zip, zip_uint64_t(index), 0);
    if (!file)
        return Failure{QStringLiteral("The entry “%1” of the Sketch file cannot be read").arg(name)};
    QByteArray data;
    char buffer[64 * 1024];
    bool tooLarge = false, broken = false;
    while (true) {
        const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
        if (got < 0) {
            broken = true;
            break;
        }
        if (got == 0)
            break;
        if (data.size() + got > cap) {
            tooLarge = true;
            break;
        }
        data.append(buffer, qsizetype(got));
    }
    zip_fclose(file);
    m_spent += data.size();
    if (tooLarge)
        return Failure{QStringLiteral("The entry “%1” of the Sketch file is too large").arg(name)};
    if (broken)
        return Failure{QStringLiteral("The entry “%1” of the Sketch file is damaged").arg(name)};
    return data;
}
