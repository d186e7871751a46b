#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>

// What a file or the hub's echo stream holds so far, for the tests that read
// the log back.
inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads the whole stream and leaves it at its end, so the hub's next lines
// still append.
inline QByteArray readStream(std::FILE *stream)
{
    std::fflush(stream);
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, qsizetype(n));
    std::fseek(stream, 0, SEEK_END);
    return bytes;
}
