#pragma once
// Whole files as bytes, for tests that compare what the program wrote or plant what it must read.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QString>
#include <gtest/gtest.h>

// The file's bytes, "<not a regular file>" for anything else under that name (opening a FIFO would
// wait for a writer) or "<unreadable>" when it cannot be opened.
inline QByteArray readBytes(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return QByteArray("<not a regular file>");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A file of more than the 16 MB the program reads: the bytes, then blank lines.
inline void writeOversizedFile(const QString &path, const QByteArray &bytes)
{
    writeBytes(path, bytes + QByteArray(16 * 1024 * 1024 + 1 - bytes.size(), '\n'));
}

// The same bytes for the same seed.
inline QByteArray randomBytes(quint32 seed, int size)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}
