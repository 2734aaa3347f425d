/*
 * Splits a page's text once into an ordered list of literal and field pieces, then builds each
 * answer by walking that list and appending to a string. Rendering leaves the pieces untouched, so
 * one loaded template can be filled repeatedly with different values.
 */
#include "template.h"

#include <QFile>
#include <stdexcept>

namespace demosite {

Template::Template(const QString &text)
{
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QStringLiteral("{{"), at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QStringLiteral("}}"), open + 2);
        // An opening "{{" with no "}}" after it is no error: the rest, braces included, stays
        // literal.
        if (open < 0 || close < 0) {
            m_pieces.push_back({text.mid(at), false});
            break;
        }
        if (open > at)
            m_pieces.push_back({text.mid(at, open - at), false});
        // For "a{{b}}c", open is 1 and close is 4, so the field is "b" and the scan resumes at 6.
        m_pieces.push_back({text.mid(open + 2, close - open - 2), true});
        at = close + 2;
    }
    for (const Piece &piece : m_pieces)
        if (!piece.field)
            m_literalSize += piece.text.size();
}

void Template::renderInto(QString &out, std::initializer_list<Field> values) const
{
    for (const Piece &piece : m_pieces) {
        if (!piece.field) {
            out += piece.text;
            continue;
        }
        const Field *found = nullptr;
        for (const Field &value : values) {
            if (value.first == piece.text) {
                found = &value;
                break;
            }
        }
        // Names match exactly, blanks and case included; a supplied value that no field names is
        // ignored.
        if (!found)
            throw std::logic_error("template field without a value: " + piece.text.toStdString());
        out += found->second;
    }
}

QString Template::render(std::initializer_list<Field> values) const
{
    QString out;
    out.reserve(m_literalSize + 256);
    renderInto(out, values);
    return out;
}

Template loadTemplate(const QString &name)
{
    QFile file(QStringLiteral(":/demo-site/templates/") + name + QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing template " + name.toStdString());
    QString text = QString::fromUtf8(file.readAll());
    // The newline that ends the file is not part of the template.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return Template(text);
}

} // namespace demosite
