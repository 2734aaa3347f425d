#pragma once
// INI files as the program's settings and favourites use them: one value read or written per
// call, the file in GBK, section and key names compared case-insensitively, values trimmed of
// surrounding blanks and, on reading, freed of one pair of enclosing quotes, other lines kept as
// they were. A write goes to a temporary file in the same folder that is then renamed over the
// old one, so a crash never leaves half a file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace platform {

class IniFile {
public:
    using Entry = std::pair<QString, QString>; // key, value

    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // The value of key in section, as asRead gives it; defaultValue when the file, the section or
    // the key is missing (or the file cannot be read). A key present with an empty value reads as
    // empty.
    QString readString(const QString &section, const QString &key, const QString &defaultValue,
                       int maxChars = 2047) const;

    // Writes one value, creating the file and the section as needed. Throws platform::Error
    // "Unable to write to PATH" when the file cannot be written. The value must not hold line
    // breaks (they would end the entry).
    void writeString(const QString &section, const QString &key, const QString &value);

    // Every key and value of every section with that name, in file order (values as readString
    // gives them, cut to maxChars; -1: whole). Empty when the file cannot be read.
    QList<Entry> readSection(const QString &section, int maxChars = 2047) const;
    // The same with the values as the file holds them (trimmed of blanks only, quotes kept, whole):
    // what writing them back keeps unchanged.
    QList<Entry> readSectionAsStored(const QString &section) const;

    // An entry as the file holds it, for a rewrite that keeps what it does not change byte for byte.
    struct StoredEntry {
        QString key;           // as a read gives it
        QString value;         // as readSection gives it, whole
        QByteArray valueBytes; // every byte after the first "=", untouched
        QByteArray line;       // the whole line, without its line break
    };
    // The entries of every section with that name, in file order; empty for a missing file,
    // nothing when the file exists but cannot be read.
    std::optional<QList<StoredEntry>> readSectionBytes(const QString &section) const;

    // A value as a read of at most maxChars characters gives it (-1: whole).
    static QString cut(const QString &value, int maxChars);
    // The value without one pair of enclosing quotes: when it is at least two characters long and
    // begins and ends with the same quote (' or "), both go, as the Windows profile functions
    // drop them. A lone quote or two different ones stay.
    static QString unquoted(const QString &value);
    // A stored value (trimmed of blanks) as a read gives it: unquoted, then cut to maxChars.
    static QString asRead(const QString &stored, int maxChars);

    // Replaces the whole file with one section holding entries, in order. The new file is written
    // completely before it takes the old one's place; with no entries the file is removed. Throws
    // "Unable to write to PATH" on failure, leaving the old file as it was.
    void replaceWithSection(const QString &section, const QList<Entry> &entries);
    // Replaces the whole file with bytes the same way; empty bytes remove the file.
    void replaceWithBytes(const QByteArray &bytes);

private:
    QString m_path;
};

} // namespace platform
