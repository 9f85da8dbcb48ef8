#include "helpers/DeveloperText.h"

#include "models/BulkEmailAction.h"
#include "models/BulkOperation.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace qm::test {

namespace {

template <typename E>
void addCamelCase(QStringList& names)
{
    for (const auto& entry : EnumTraits<E>::entries) {
        const QString name = entry.text.toString();
        if (name != name.toLower())
            names.append(name);
    }
}

} // namespace

QStringList developerNames(const QStringList& symbols)
{
    QStringList names;
    addCamelCase<BulkEmailAction>(names);
    addCamelCase<BulkOperationStatus>(names);
    for (const QString& symbol : symbols) {
        if (symbol.contains(u'.'))
            names.append(symbol);
    }
    return names;
}

QStringList developerWordsIn(const QString& text, const QStringList& names)
{
    QStringList found;
    for (const QString& name : names) {
        // Most texts hold none of the names; a plain search passes over them
        // without compiling an expression for each name.
        if (!text.contains(name))
            continue;
        // Whole words: "doc.text" in "doc.text.magnifyingglass" is a name of
        // its own; a full stop after a name ends a sentence.
        const QRegularExpression word(u"(?<![\\w.])"_s + QRegularExpression::escape(name) + u"(?!\\w|\\.\\w)"_s);
        if (word.match(text).hasMatch())
            found.append(name);
    }
    return found;
}

} // namespace qm::test
