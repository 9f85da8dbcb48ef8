#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <utility>

namespace qm {

// The Outlook colour preset ("preset0" ... "preset24") the program gives each
// category or label name it writes to Outlook. The name loses one program
// prefix ("Quillmarsh-" tested first, then "QM-", case-sensitively) and is
// lower-cased; a name found in the keyword table takes its preset, any other
// one a preset from the fallback list picked by a fixed hash of that text, so
// a name keeps its colour from one run of the program to the next.
class CategoryColorPresets
{
public:
    using Keyword = std::pair<QStringView, QStringView>;

    static constexpr std::array<Keyword, 29> keywords{{
        {u"urgent", u"preset0"},      {u"important", u"preset0"},      {u"work", u"preset1"},
        {u"business", u"preset1"},    {u"personal", u"preset2"},       {u"vacation", u"preset3"},
        {u"travel", u"preset3"},      {u"must-respond", u"preset4"},   {u"action", u"preset4"},
        {u"company", u"preset5"},     {u"team", u"preset5"},           {u"public holiday", u"preset6"},
        {u"birthday", u"preset6"},    {u"needs work", u"preset7"},     {u"planning", u"preset7"},
        {u"competition", u"preset8"}, {u"favorites", u"preset8"},      {u"gifts", u"preset9"},
        {u"anniversary", u"preset9"}, {u"status", u"preset10"},        {u"waiting", u"preset10"},
        {u"ideas", u"preset11"},      {u"goals", u"preset11"},         {u"international", u"preset12"},
        {u"flights", u"preset12"},    {u"follow up", u"preset13"},     {u"waiting for reply", u"preset13"},
        {u"newsletter", u"preset14"}, {u"subscriptions", u"preset14"},
    }};

    static constexpr std::array<QStringView, 13> fallback{
        u"preset0", u"preset1",  u"preset3",  u"preset4",  u"preset5",  u"preset6",  u"preset8",
        u"preset9", u"preset15", u"preset16", u"preset19", u"preset20", u"preset23",
    };

    // The preset of `name`; every text, the empty one included, has one.
    [[nodiscard]] static QString colorFor(const QString& name);

    // `name` without one program prefix, lower-cased; nothing else changes.
    [[nodiscard]] static QString normalizedName(const QString& name);

    // 64-bit FNV-1a over the UTF-8 bytes of the NFC form of `text`: the same
    // value in every process, unlike Qt's seeded hashes.
    [[nodiscard]] static quint64 stableHash(const QString& text);
};

} // namespace qm
