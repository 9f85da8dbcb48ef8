/*
 * Turns the interface's symbol names into icon files of the Breeze theme and says how each is
 * drawn. A symbol goes through table() to an icon name, then through iconFile(), which searches
 * the light theme and switches to the dark one under a dark palette. source() returns that file,
 * and drawing() passes it on with a tint to SymbolImageProvider, which create() registers on the
 * engine. shape() works from the symbol alone, isColoured() from the file's contents. Found files
 * and colour verdicts stay in static hashes without a lock, so callers must share one thread.
 */
#include "ui/common/Icons.h"

#include "ui/common/SymbolImageProvider.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QPalette>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace qm {

namespace {

const QHash<QString, QString>& table()
{
    // Built once, on first use. Values are bare icon names without folder or suffix, and several
    // symbols may share one. Keys must stay unique, because a later duplicate would silently
    // replace the earlier entry. A new value needs a drawing in one of the folders listed by
    // folders(), or source() returns an empty URL for it.
    static const QHash<QString, QString> icons{
        // The main window and its tabs
        {u"envelope"_s, u"mail-message"_s},
        {u"envelope.fill"_s, u"mail-message"_s},
        {u"envelope.open"_s, u"mail-read"_s},
        {u"doc.text.magnifyingglass"_s, u"document-preview"_s},
        {u"macwindow"_s, u"window-new"_s},
        {u"envelope.badge"_s, u"mail-unread"_s},
        {u"envelope.badge.fill"_s, u"mail-unread"_s},
        {u"envelope.stack"_s, u"mail-folder-inbox"_s},
        {u"envelope.badge.person.crop"_s, u"im-user"_s},
        {u"envelope.badge.shield.half.filled"_s, u"security-high-symbolic"_s},
        {u"checklist"_s, u"view-task"_s},
        {u"newspaper"_s, u"news-subscribe"_s},
        {u"clock.arrow.circlepath"_s, u"view-history"_s},
        {u"sidebar.left"_s, u"sidebar-collapse"_s},
        {u"magnifyingglass"_s, u"search"_s},
        {u"keyboard"_s, u"input-keyboard"_s},
        {u"questionmark.circle"_s, u"question"_s},
        {u"gearshape"_s, u"configure"_s},
        {u"gearshape.fill"_s, u"configure"_s},
        {u"tray.fill"_s, u"mail-folder-inbox"_s},
        {u"tray.full"_s, u"mail-folder-inbox"_s},
        // States and notices
        {u"checkmark.circle"_s, u"emblem-ok-symbolic"_s},
        {u"checkmark.circle.fill"_s, u"checkmark"_s},
        {u"circle"_s, QString()},
        {u"checkmark.seal"_s, u"emblem-ok-symbolic"_s},
        {u"checkmark.seal.fill"_s, u"checkmark"_s},
        // Stopping or refusing: the sign for cancel, not the red cross of removing.
        {u"xmark.circle"_s, u"dialog-cancel"_s},
        {u"xmark.circle.fill"_s, u"edit-delete-remove"_s},
        {u"exclamationmark.triangle"_s, u"emblem-warning"_s},
        {u"exclamationmark.triangle.fill"_s, u"emblem-warning"_s},
        {u"info.circle"_s, u"help-about"_s},
        {u"clock"_s, u"clock"_s},
        {u"pause.circle.fill"_s, u"media-playback-pause"_s},
        {u"wifi.slash"_s, u"network-disconnect"_s},
        // Work in progress and navigation
        {u"arrow.clockwise"_s, u"view-refresh"_s},
        {u"arrow.clockwise.circle"_s, u"view-refresh"_s},
        {u"arrow.clockwise.circle.fill"_s, u"view-refresh"_s},
        {u"arrow.triangle.2.circlepath"_s, u"view-refresh"_s},
        {u"arrow.triangle.2.circlepath.circle"_s, u"view-refresh"_s},
        {u"arrow.down.circle"_s, u"go-down"_s},
        {u"arrow.down.circle.fill"_s, u"go-down"_s},
        {u"arrow.down.doc"_s, u"document-import"_s},
        {u"arrow.down.to.line"_s, u"download"_s},
        {u"arrow.right"_s, u"go-next"_s},
        {u"arrow.up.arrow.down"_s, u"view-sort"_s},
        {u"arrow.triangle.branch"_s, u"vcs-branch"_s},
        {u"chevron.left"_s, u"go-previous"_s},
        {u"chevron.right"_s, u"go-next"_s},
        {u"chevron.down"_s, u"go-down"_s},
        {u"arrow.uturn.backward"_s, u"edit-undo"_s},
        {u"list.bullet"_s, u"view-list-details"_s},
        {u"rectangle.split.3x1"_s, u"view-file-columns"_s},
        {u"calendar"_s, u"view-calendar"_s},
        {u"arrowshape.turn.up.left.fill"_s, u"mail-reply-sender"_s},
        {u"arrowshape.turn.up.right.fill"_s, u"mail-forward"_s},
        // Security and accounts
        {u"lock.fill"_s, u"object-locked"_s},
        {u"lock"_s, u"object-locked"_s},
        {u"lock.shield"_s, u"security-high-symbolic"_s},
        {u"lock.shield.fill"_s, u"security-high-symbolic"_s},
        {u"lock.open"_s, u"object-unlocked"_s},
        {u"shield"_s, u"security-high-symbolic"_s},
        {u"shield.checkered"_s, u"security-high-symbolic"_s},
        {u"person.fill"_s, u"user"_s},
        {u"person.2"_s, u"system-users"_s},
        {u"person.2.badge.gearshape"_s, u"system-users"_s},
        {u"person.3"_s, u"system-users"_s},
        {u"building.2"_s, u"folder-network"_s},
        {u"building.columns"_s, u"folder-network"_s},
        {u"plus.circle"_s, u"list-add"_s},
        {u"plus.circle.fill"_s, u"list-add"_s},
        {u"trash"_s, u"trash-empty"_s},
        {u"trash.slash"_s, u"edit-delete"_s},
        {u"ellipsis.circle"_s, u"overflow-menu"_s},
        // Content and data
        {u"doc.text"_s, u"note"_s},
        {u"doc.on.doc.fill"_s, u"edit-copy"_s},
        {u"square.and.arrow.up"_s, u"document-export"_s},
        {u"square.and.arrow.down"_s, u"document-import"_s},
        {u"folder.fill"_s, u"folder"_s},
        {u"folder"_s, u"folder"_s},
        {u"archivebox"_s, u"archive-insert"_s},
        {u"tray"_s, u"mail-folder-inbox"_s},
        {u"paperclip"_s, u"mail-attachment"_s},
        {u"exclamationmark.octagon"_s, u"mail-mark-junk"_s},
        {u"externaldrive"_s, u"drive-harddisk"_s},
        {u"externaldrive.badge.icloud"_s, u"drive-harddisk"_s},
        {u"tag"_s, u"tag"_s},
        {u"tag.fill"_s, u"tag"_s},
        {u"star.fill"_s, u"rating"_s},
        {u"calendar.badge.clock"_s, u"view-calendar-tasks"_s},
        {u"chart.bar"_s, u"office-chart-bar"_s},
        {u"cpu.fill"_s, u"cpu"_s},
        // The machine and the model set-up
        {u"memorychip.fill"_s, u"media-flash-memory-stick"_s},
        {u"internaldrive.fill"_s, u"drive-harddisk"_s},
        {u"desktopcomputer"_s, u"computer"_s},
        {u"terminal.fill"_s, u"utilities-terminal"_s},
        {u"cloud.fill"_s, u"cloud-upload"_s},
        {u"eye"_s, u"view-visible"_s},
        {u"eye.slash"_s, u"view-hidden"_s},
        {u"link"_s, u"link"_s},
        // Newsletter senders and their unsubscribe links
        {u"link.circle"_s, u"link"_s},
        {u"link.circle.fill"_s, u"link"_s},
        {u"arrow.up.right.square"_s, u"document-open-remote"_s},
        {u"doc.on.doc"_s, u"edit-copy"_s},
        {u"star.circle"_s, u"draw-star"_s},
        {u"note.text"_s, u"note"_s},
        {u"play.fill"_s, u"media-playback-start"_s},
        {u"building.2.fill"_s, u"folder-network"_s},
        {u"info.circle.fill"_s, u"help-about"_s},
        {u"brain"_s, u"tools-wizard"_s},
        {u"brain.head.profile"_s, u"tools-wizard"_s},
        {u"stethoscope"_s, u"tools-report-bug"_s},
        {u"bubble.left.and.bubble.right"_s, u"dialog-messages"_s},
        {u"photo.on.rectangle"_s, u"viewimage"_s},
        {u"dollarsign.circle"_s, u"wallet-open"_s},
        {u"cross.case"_s, u"emblem-important"_s},
        {u"fork.knife"_s, u"food"_s},
        {u"figure.run"_s, u"games-highscores"_s},
        {u"scale.3d"_s, u"zoom-fit-best"_s},
        {u"plus"_s, u"list-add"_s},
        {u"sparkles"_s, u"tools-wizard"_s},
        {u"lightbulb.fill"_s, u"games-hint"_s},
        {u"lightbulb"_s, u"games-hint"_s},
        // The search window and the categories tab
        {u"arrow.turn.down.right"_s, u"format-indent-more"_s},
        {u"arrow.right.circle.fill"_s, u"go-next"_s},
        {u"sparkles.rectangle.stack"_s, u"tools-wizard"_s},
        {u"pencil.circle"_s, u"document-edit"_s},
        {u"paintbrush.fill"_s, u"draw-brush"_s},
        {u"airplane"_s, u"map-globe"_s},
        {u"cart"_s, u"amarok_cart_view"_s},
        {u"bell"_s, u"notifications"_s},
        {u"house"_s, u"go-home"_s},
        // The label editors: symbols of labels and of the custom label form
        {u"pencil"_s, u"document-edit"_s},
        {u"checkmark"_s, u"object-select-symbolic"_s},
        {u"star"_s, u"draw-star"_s},
        {u"flag"_s, u"flag"_s},
        {u"bookmark"_s, u"bookmarks"_s},
        {u"person"_s, u"user"_s},
        {u"building"_s, u"folder-network"_s},
        {u"creditcard"_s, u"view-financial-account-credit-card"_s},
        {u"dollarsign"_s, u"format-currency"_s},
        {u"heart"_s, u"love"_s},
        {u"bolt"_s, u"flash"_s},
        {u"megaphone"_s, u"irc-voice"_s},
        {u"theatermasks"_s, u"view-media-artist"_s},
        {u"graduationcap"_s, u"applications-education"_s},
        {u"briefcase"_s, u"applications-office"_s},
        // Task stages and priorities
        {u"arrow.right.circle"_s, u"arrow-right"_s},
        {u"arrow.down"_s, u"arrow-down"_s},
        {u"arrow.up"_s, u"arrow-up"_s},
        {u"equal"_s, u"format-align-vertical-center"_s},
        {u"exclamationmark.2"_s, u"emblem-important"_s},
        {u"minus"_s, u"list-remove"_s},
    };
    return icons;
}

} // namespace

Icons::Icons(QObject* parent)
    : QObject(parent)
{
}

Icons* Icons::create(QQmlEngine* engine, QJSEngine* /*scriptEngine*/)
{
    const QString provider = SymbolImageProvider::name.toString();
    // The engine takes ownership of the provider, so it is not deleted here. One already
    // registered under this name is left in place.
    if (!engine->imageProvider(provider))
        engine->addImageProvider(provider, new SymbolImageProvider);
    // Made without a parent: the QML engine owns the singleton that a create() function returns.
    return new Icons(nullptr);
}

QString Icons::name(const QString& symbol)
{
    const auto found = table().constFind(symbol);
    // A symbol that is absent from the table gets the fallback, while one listed with no icon name
    // keeps its empty name. "circle" is such an entry, and isColoured() relies on the difference.
    return found == table().cend() ? fallback.toString() : *found;
}

Icons::Shape Icons::shape(const QString& symbol)
{
    // Each drawn as its glyph, white on a disc of the tint.
    static const QSet<QString> discs{
        u"checkmark.circle.fill"_s,   u"checkmark.seal.fill"_s,         u"xmark.circle.fill"_s,
        u"plus.circle.fill"_s,        u"arrow.clockwise.circle.fill"_s, u"arrow.down.circle.fill"_s,
        u"arrow.right.circle.fill"_s, u"pause.circle.fill"_s,           u"link.circle.fill"_s};
    // The ring has no icon file at all, which is why source() returns early for it.
    if (symbol == u"circle"_s)
        return Shape::Ring;
    // Membership is by exact name, not by the ".fill" ending: "xmark.circle.fill" is a disc, but
    // "gearshape.fill" and "xmark.circle" are plain. A new disc symbol must be added to the set as
    // well as to the table.
    return discs.contains(symbol) ? Shape::Disc : Shape::Plain;
}

namespace {

// The theme's folders in the order a name is looked up: line drawings before
// pictures, the 16-pixel drawings first, whose strokes read at text size and
// grow with it.
const QStringList& folders()
{
    static const QStringList order = [] {
        QStringList list;
        // Size is the outer loop, so all six contexts at 16 are tried before any at 22:
        // "actions/16", "status/16" and so on to "mimetypes/16", then "actions/22". That makes 30
        // folders, and swapping the loops would prefer a large action icon to a small status icon.
        for (const char* size : {"16", "22", "24", "32", "symbolic"}) {
            for (const char* context : {"actions", "status", "places", "devices", "emblems", "mimetypes"})
                list.append(QLatin1String(context) + u'/' + QLatin1String(size));
        }
        // The remaining 12 folders come last, so they supply an icon only when none of the 30
        // above has the name.
        for (const char* rest : {"apps/16", "apps/22", "preferences/22", "categories/32", "apps/32", "apps/48",
                                 "places/48", "status/48", "actions/48", "devices/64", "places/64", "status/64"})
            list.append(QLatin1String(rest));
        return list;
    }();
    return order;
}

// The file of the light theme that draws the icon.
QString lightFile(const QString& iconName)
{
    // The first search path that has the icon in any folder wins, even if a later path has it in a
    // preferred folder. A name that is nowhere costs 42 folders times 2 names, or 84 file checks,
    // for each path, which is why iconFile() remembers the outcome.
    for (const QString& base : QIcon::themeSearchPaths()) {
        const QDir theme(base + u"/breeze"_s);
        for (const QString& folder : folders()) {
            // The plain name comes first only within one folder. For "tag", a "tag-symbolic.svg"
            // in actions/16 is taken before a "tag.svg" in actions/22.
            for (const QString& name : {iconName, iconName + u"-symbolic"_s}) {
                const QString path = theme.filePath(folder + u'/' + name + u".svg"_s);
                // A link whose target is missing does not count as existing, so the search goes
                // on. Resolving the link matters to iconFile(): it must look in the dark theme for
                // the drawing that the light name leads to, not for the name itself.
                if (QFileInfo::exists(path))
                    return QFileInfo(path).canonicalFilePath();
            }
        }
    }
    // An empty path tells the callers that the theme has no such icon.
    return {};
}

// Under a dark palette, the dark theme's file of the same drawing: its line
// drawings are light where a control does not tint them. The two themes link
// some names to different drawings, so the light theme's choice decides.
QString iconFile(const QString& iconName)
{
    // Lives as long as the process and is never cleared, so an icon theme installed while the
    // program runs does not change names already looked up.
    static QHash<QString, QString> files;
    // Lightness runs from 0 to 255, so a window colour of 127 counts as dark and 128 as light. The
    // palette is read on every call, so a change of colour scheme takes effect at the next lookup.
    const bool dark = QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
    // The palette is part of the key, so "dark/mail-read" and "light/mail-read" are separate
    // entries and switching back and forth reuses both.
    const QString key = (dark ? u"dark/"_s : u"light/"_s) + iconName;
    const auto cached = files.constFind(key);
    if (cached != files.cend())
        return *cached;
    QString file = lightFile(iconName);
    // Matches only the theme folder that is followed by exactly a context, a size and a file name.
    // In "/opt/breeze/icons/breeze/actions/16/edit-undo.svg" the first "/breeze/" has five parts
    // after it and is left alone; the second has three and becomes "/breeze-dark/".
    static const QRegularExpression lightTheme(u"/breeze/(?=[^/]+/[^/]+/[^/]+$)"_s);
    if (dark && !file.isEmpty()) {
        const QString darkFile = QString(file).replace(lightTheme, u"/breeze-dark/"_s);
        // The light file stays when the dark theme lacks the drawing, or when a resolved link led
        // outside the expected folders and the pattern changed nothing.
        if (darkFile != file && QFileInfo::exists(darkFile))
            file = darkFile;
    }
    // Misses are stored too, as empty paths, so an unknown icon is searched for only once per
    // palette.
    files.insert(key, file);
    return file;
}

// A line drawing of the theme draws in its text colour only; anything else
// (a highlight, a literal colour) is a picture of its own.
bool drawsInColour(const QString& file)
{
    QFile svg(file);
    // A file that cannot be read counts as a line drawing.
    if (!svg.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(svg.readAll());
    // The lazy match ends at the nearest closing tag, so two style blocks do not take the drawing
    // between them along. The dot has to match line breaks because a block may span several lines.
    static const QRegularExpression style(u"<style[^>]*>.*?</style>"_s, QRegularExpression::DotMatchesEverythingOption);
    // Passes over "ColorScheme-Text" but finds any other class, such as "ColorScheme-Highlight".
    static const QRegularExpression otherScheme(u"ColorScheme-(?!Text\\b)"_s);
    static const QRegularExpression literal(u"#[0-9a-fA-F]{6}\\b|#[0-9a-fA-F]{3}\\b"_s);
    static const QSet<QString> textColours{u"#232629"_s, u"#31363b"_s, u"#232627"_s, u"#4d4d4d"_s,
                                           u"#fcfcfc"_s, u"#eff0f1"_s, u"#dfdfdf"_s};
    // The style block has to go before both tests: it defines the scheme's classes with literal
    // colours, whether or not a shape uses them, and would make a plain line drawing look
    // coloured.
    text.remove(style);
    if (text.contains(otherScheme))
        return true;
    for (auto match = literal.globalMatch(text); match.hasNext();) {
        // One literal outside the set is enough to decide. Lowering the case first lets "#FCFCFC"
        // match the listed "#fcfcfc".
        if (!textColours.contains(match.next().captured().toLower()))
            return true;
    }
    return false;
}

} // namespace

QUrl Icons::source(const QString& symbol)
{
    // An empty symbol has to stop here, since name() would otherwise turn it into the fallback
    // icon.
    if (symbol.isEmpty() || shape(symbol) == Shape::Ring)
        return {};
    const QString file = iconFile(name(symbol));
    return file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file);
}

QUrl Icons::drawing(const QString& symbol, const QColor& tint)
{
    // For a ring, an empty symbol or an icon not found, source() is empty and so is the path
    // passed on here.
    return SymbolImageProvider::address(source(symbol).toLocalFile(), tint);
}

bool Icons::isColoured(const QString& symbol)
{
    // Keyed by file, not by symbol: "envelope" and "envelope.fill" share one verdict, and the
    // light and dark files of an icon have their own, so a palette change needs no clearing.
    static QHash<QString, bool> coloured;
    const QString icon = name(symbol);
    // Without this check the empty name of "circle" would send iconFile() through every folder for
    // a file called just ".svg".
    const QString file = icon.isEmpty() ? QString() : iconFile(icon);
    const auto cached = coloured.constFind(file);
    if (cached != coloured.cend())
        return *cached;
    // The emptiness test comes first so that no file is opened for a missing icon, which is stored
    // as not coloured. insert() returns the position of the new entry, whose value is the answer.
    return *coloured.insert(file, !file.isEmpty() && drawsInColour(file));
}

QStringList Icons::symbols()
{
    // A hash has no fixed order, so a caller that shows the list must sort it.
    return table().keys();
}

} // namespace qm
