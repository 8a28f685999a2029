#include "CatalogueRecord.h"

#include "PlainFile.h"
#include "RewrittenCopy.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace quelmark {
namespace {

// JSON as a line of a script: outside its strings JSON has none of the bytes escaped here, so
// each one stands in a string, where the escape reads as the same character.
QByteArray scriptLine(const QByteArray &json)
{
    QByteArray line;
    line.reserve(json.size() + json.size() / 16 + 2);
    AppendRewritten(line, json, [&json](qsizetype i) -> RewriteStep {
        switch (json[i]) {
        case '<':
            return {1, false, "\\u003c"};
        case '>':
            return {1, false, "\\u003e"};
        case '&':
            return {1, false, "\\u0026"};
        case '\xe2':
            if (i + 2 < json.size() && json[i + 1] == '\x80' && (json[i + 2] == '\xa8' || json[i + 2] == '\xa9'))
                return {3, false, json[i + 2] == '\xa8' ? "\\u2028" : "\\u2029"};
            break;
        }
        return {};
    });
    line += ",\n";
    return line;
}

}  // namespace

QString SearchedText(QString text)
{
    for (QChar &c : text) {
        if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(char16_t(c.unicode() - 0xFEE0));
        else if (c.unicode() == 0x3000)
            c = u' ';
    }
    return text.toLower();
}

CatalogueRecord CatalogueRecordOf(const SavedArticle &article, QByteArrayView page)
{
    const SavedPageFacts facts = ReadSavedPage(page);
    const ArticleHeading &heading = facts.heading;
    CatalogueRecord record;
    if (heading.time.isValid())
        record.time = heading.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    record.title = article.ownTitle();
    record.fileName = article.fileName();
    record.webURL = article.webURL;
    record.category = heading.category;
    record.tags = heading.tags;
    // An article of the author's private list is shown marked so, as its first tag.
    if (facts.isPrivate)
        record.tags.prepend(QStringLiteral("私密"));
    // Only searched, never shown: folded once here, not in every reader's browser.
    record.text = SearchedText(VisibleText(facts.body));
    if (record.text.size() > CatalogueRecord::textChars)
        record.text.truncate(CatalogueRecord::textChars);
    return record;
}

CatalogueRecord ReadCatalogueRecord(const BackupLayout &layout, const SavedArticle &article)
{
    PlainFile file(layout.articleFolder() + QLatin1Char('/') + article.fileName());
    const bool opened = file.open(QIODevice::ReadOnly);
    CatalogueRecord record = CatalogueRecordOf(article, opened ? file.read(CatalogueRecord::pageBytes) : QByteArray());
    record.unread = !opened;
    return record;
}

QByteArray CatalogueRowLine(const CatalogueRecord &record)
{
    const QJsonArray fields{record.time,   record.title,    record.fileName,
                            record.webURL, record.category, QJsonArray::fromStringList(record.tags)};
    return scriptLine(QJsonDocument(fields).toJson(QJsonDocument::Compact));
}

QByteArray CatalogueTextLine(const CatalogueRecord &record)
{
    // An array of one, as JSON writes no lone string; its brackets go.
    const QByteArray json = QJsonDocument(QJsonArray{record.text}).toJson(QJsonDocument::Compact);
    return scriptLine(json.sliced(1, json.size() - 2));
}

}  // namespace quelmark
