#include "ui/common/SymbolImageProvider.h"

#include "core/AppLogger.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

// Whether `file` is an SVG drawing inside one of the icon theme folders.
bool isThemeDrawing(const QString& file)
{
    const QFileInfo info(file);
    if (info.suffix() != u"svg"_s || !info.isFile())
        return false;
    const QString canonical = info.canonicalFilePath();
    for (const QString& base : QIcon::themeSearchPaths()) {
        const QString folder = QDir(base).canonicalPath();
        if (!folder.isEmpty() && canonical.startsWith(folder + u'/'))
            return true;
    }
    return false;
}

} // namespace

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QUrl SymbolImageProvider::address(const QString& file, const QColor& tint)
{
    if (file.isEmpty())
        return {};
    QUrl url;
    url.setScheme(u"image"_s);
    url.setHost(name.toString());
    const QString shade = tint.isValid() ? tint.name(QColor::HexArgb).mid(1) : u"00000000"_s;
    url.setPath(u'/' + shade + QDir::cleanPath(file));
    return url;
}

// The identifier is the tint as eight hexadecimal digits (alpha first) and
// the file's absolute path.
QImage SymbolImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    const qsizetype slash = id.indexOf(u'/');
    const QColor tint = QColor::fromString(u'#' + id.left(slash));
    const QString file = slash > 0 ? id.mid(slash) : QString();
    if (!tint.isValid() || !isThemeDrawing(file)) {
        AppLogger::ui().error(u"No symbol drawing at %1"_s, id);
        return {};
    }
    QImageReader reader(file);
    if (requestedSize.isValid())
        reader.setScaledSize(requestedSize);
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        AppLogger::ui().error(u"Cannot draw the symbol %1: %2"_s, file, reader.errorString());
        return {};
    }
    if (tint.alpha() > 0) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    if (size)
        *size = image.size();
    return image;
}

} // namespace qm
