// Scales the program's icon to the sizes of the freedesktop icon theme, at build time:
//
//   tolvane-icon-sizes SOURCE.png OUTPUT_FOLDER NAME SIZE...
//
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/NAME.png for each size.
#include <QDir>
#include <QImage>
#include <QString>

#include <cstdio>

// Sizes are handled one by one in argument order, so a bad size or failed write stops the run and
// leaves the files already written for earlier sizes.
int main(int argc, char **argv)
{
    // argc counts the program name too, so 5 means source, folder, name and at least one size.
    if (argc < 5) {
        std::fputs("usage: tolvane-icon-sizes SOURCE.png OUTPUT_FOLDER NAME SIZE...\n", stderr);
        return 2;
    }
    const QImage source(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "tolvane-icon-sizes: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString name = QString::fromLocal8Bit(argv[3]);
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size <= 0) {
            std::fprintf(stderr, "tolvane-icon-sizes: bad size %s\n", argv[i]);
            return 2;
        }
        // arg() replaces both %1 markers, so 48 gives "/48x48/apps".
        const QString folder = output + QStringLiteral("/%1x%1/apps").arg(size);
        const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        // Each size is scaled from the source, not from the previous result, so losses don't add
        // up. A source that isn't square is stretched to fill the square.
        const QImage scaled = source.size() == QSize(size, size)
                                  ? source
                                  : source.scaled(size, size, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
        if (!QDir().mkpath(folder) || !scaled.save(file, "PNG")) {
            std::fprintf(stderr, "tolvane-icon-sizes: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
