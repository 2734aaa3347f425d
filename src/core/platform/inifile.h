#pragma once
// INI files as the program's settings and favourites use them: one value read or written per
// call, the file in GBK (or UTF-16LE after its byte-order mark), only the first section of a name
// used, section and key names compared case-insensitively, values trimmed of
// surrounding blanks and, on reading, freed of one pair of enclosing quotes, other lines kept as
// they were. A write goes to a temporary file in the same folder that is then renamed over the
// old one, so a crash never leaves half a file.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace platform {

// The program reads only regular files of at most this size; anything else counts as unreadable.
inline constexpr qint64 maxIniFileBytes = 16 * 1024 * 1024;

class IniFile {
public:
    using Entry = std::pair<QString, QString>; // key, value

    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // Only the first section of a name is read and written; later sections of the same name stay
    // as they are, line for line. A file that begins with a UTF-16LE byte-order mark is read and
    // written as UTF-16LE, any other as GBK; either way the lines a write does not touch stay
    // byte for byte (in UTF-16 an unpaired surrogate too, and a last odd byte stays the file's
    // last). A file that is not a regular file (a FIFO, a device,
    // a folder; a symbolic link counts as what it points to) or is larger than maxIniFileBytes is
    // never opened for reading and never replaced.

    // The value of key in section, as asRead gives it; defaultValue when the file, the section or
    // the key is missing (or the file cannot be read). A key present with an empty value reads as
    // empty.
    QString readString(const QString &section, const QString &key, const QString &defaultValue,
                       int maxChars = 2047) const;

    // Writes one value, creating the file and the section as needed. Throws platform::Error
    // "Unable to write to PATH" when the file cannot be written, followed by what is wrong with
    // a file that is not regular or too large. The value must not hold line breaks (they would
    // end the entry).
    void writeString(const QString &section, const QString &key, const QString &value);

    // Every key and value of the section, in file order (values as readString gives them, cut to
    // maxChars; -1: whole). Empty when the file cannot be read.
    QList<Entry> readSection(const QString &section, int maxChars = 2047) const;
    // The same, but nothing when the file exists and cannot be read.
    std::optional<QList<Entry>> tryReadSection(const QString &section, int maxChars = 2047) const;
    // The same with the values as the file holds them (trimmed of blanks only, quotes kept, whole):
    // what writing them back keeps unchanged.
    QList<Entry> readSectionAsStored(const QString &section) const;

    // An entry as the file holds it, for a rewrite that keeps what it does not change byte for
    // byte. Bytes are the file's text as the lines of replaceSectionLines take it: GBK, or for a
    // UTF-16 file its text as platform/utf16text gives it (UTF-8, unpaired surrogates kept).
    struct StoredEntry {
        QString key;           // as a read gives it
        QString value;         // as readSection gives it, whole
        QByteArray valueBytes; // every byte after the first "=", untouched
        QByteArray line;       // the whole line, without its line break
    };
    struct StoredSection {
        QList<StoredEntry> entries;
        bool utf16 = false;
        // A text in the same form as the bytes of the entries.
        QByteArray encode(const QString &text) const;
    };
    // The entries of the section, in file order; empty for a missing file, nothing when the file
    // exists but cannot be read.
    std::optional<StoredSection> readSectionBytes(const QString &section) const;
    // The message a write fails with when the file cannot be read: "Unable to write to PATH",
    // and what is wrong with a file that is not regular or too large.
    QString writeErrorOfUnreadable() const;

    // A value as a read of at most maxChars characters gives it (-1: whole).
    static QString cut(const QString &value, int maxChars);
    // The value without one pair of enclosing quotes: when it is at least two characters long and
    // begins and ends with the same quote (' or "), both go, as the Windows profile functions
    // drop them. A lone quote or two different ones stay.
    static QString unquoted(const QString &value);
    // A stored value (trimmed of blanks) as a read gives it: unquoted, then cut to maxChars.
    static QString asRead(const QString &stored, int maxChars);

    // Replaces the section's lines (its first copy, header to the next header) with one holding
    // entries, in order; the rest of the file stays as it was. With no entries the section goes
    // (its header stays where a later section of the name follows, which would else become the
    // first), and a file left with nothing is removed. The new file is written completely before it takes
    // the old one's place. Throws as writeString does, leaving the old file as it was.
    void replaceSection(const QString &section, const QList<Entry> &entries);
    // The same with the section's lines given as bytes (see StoredEntry), without line breaks.
    void replaceSectionLines(const QString &section, const QList<QByteArray> &lines);

private:
    QString m_path;
};

} // namespace platform
