#pragma once
// A page template: text with "{{name}}" fields, parsed once and filled for every answer.
#include <QString>
#include <QStringView>
#include <initializer_list>
#include <utility>
#include <vector>

namespace demosite {

using Field = std::pair<QStringView, QStringView>;

class Template {
public:
    Template() = default;
    explicit Template(const QString &text);

    // Appends the template with its fields filled to out. A field without a value is an error
    // (std::logic_error): it means a template and the code went apart.
    void renderInto(QString &out, std::initializer_list<Field> values) const;
    QString render(std::initializer_list<Field> values) const;

private:
    struct Piece {
        QString text;
        bool field = false;
    };
    std::vector<Piece> m_pieces;
    qsizetype m_literalSize = 0;
};

// Loads a template from the demo site's resources (":/demo-site/templates/NAME.html").
Template loadTemplate(const QString &name);

} // namespace demosite
