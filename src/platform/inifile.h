#pragma once
// INI files as the program's settings and favourites use them: one value read or written per
// call, the file in GBK, section and key names compared case-insensitively, values trimmed of
// surrounding blanks, other lines kept as they were. A write goes to a temporary file in the same
// folder that is then renamed over the old one, so a crash never leaves half a file.
#include <QString>

namespace platform {

class IniFile {
public:
    explicit IniFile(const QString &path);

    const QString &path() const { return m_path; }

    // The value of key in section, at most maxChars characters; defaultValue when the file, the
    // section or the key is missing (or the file cannot be read).
    QString readString(const QString &section, const QString &key, const QString &defaultValue,
                       int maxChars = 2047) const;

    // Writes one value, creating the file and the section as needed. Throws platform::Error
    // "Unable to write to PATH" when the file cannot be written.
    void writeString(const QString &section, const QString &key, const QString &value);

private:
    QString m_path;
};

} // namespace platform
