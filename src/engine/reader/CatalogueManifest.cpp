#include "CatalogueManifest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quelmark {
namespace {

// Names the form of the data: a catalogue written by another version is made again, but for the
// version before, whose manifest marked the index page by its last bytes (indexBytes, indexTail).
const QString format = QStringLiteral("quelmark-catalogue 3");
const QString formerFormat = QStringLiteral("quelmark-catalogue 2");
const QString checkKey = QStringLiteral("check");

// The hash of a manifest's fields but its own: the compact JSON of the object without it.
QString checkOf(QJsonObject object)
{
    object.remove(checkKey);
    return QString::fromLatin1(
        QCryptographicHash::hash(QJsonDocument(object).toJson(QJsonDocument::Compact), QCryptographicHash::Sha1)
            .toHex());
}
const QByteArray manifestHead = "quelmarkCatalogue.parts(";
const QByteArray manifestFoot = ");\n";

bool isSha1(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

QJsonArray partsArray(const QList<CataloguePart> &parts)
{
    QJsonArray array;
    for (const CataloguePart &part : parts)
        array.append(QJsonObject{{QStringLiteral("file"), part.file},
                                 {QStringLiteral("count"), part.count},
                                 {QStringLiteral("bytes"), part.bytes},
                                 {QStringLiteral("sha1"), part.sha1},
                                 {QStringLiteral("time"), part.time}});
    return array;
}

std::optional<QList<CataloguePart>> partsOf(const QJsonValue &value, PartKind kind)
{
    // Names are the catalogue's own: one that leads out of its folder is not.
    const QRegularExpression name(QLatin1Char('^') + CataloguePartPrefix(kind) + QStringLiteral("[0-9]{6,}\\.js$"));
    QList<CataloguePart> parts;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject p = v.toObject();
        CataloguePart part{p.value(QStringLiteral("file")).toString(), p.value(QStringLiteral("count")).toInteger(-1),
                           p.value(QStringLiteral("bytes")).toInteger(-1), p.value(QStringLiteral("sha1")).toString(),
                           p.value(QStringLiteral("time")).toInteger(-1)};
        if (!name.match(part.file).hasMatch() || part.count < 0 || part.bytes < 0 || !isSha1(part.sha1))
            return std::nullopt;
        parts.append(part);
    }
    return parts;
}

qint64 records(const QList<CataloguePart> &parts)
{
    qint64 n = 0;
    for (const CataloguePart &part : parts)
        n += part.count;
    return n;
}

}  // namespace

qint64 CataloguePartTime(const QFileInfo &file)
{
    const QDateTime time = file.metadataChangeTime();
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

QByteArray CatalogueManifestBytes(const CatalogueManifest &manifest)
{
    const QJsonArray parts = partsArray(manifest.parts);
    const QJsonArray texts = partsArray(manifest.texts);
    QJsonObject object{{QStringLiteral("format"), format},
                       {QStringLiteral("index"), QString::fromLatin1(IndexMarkText(manifest.index).trimmed())},
                       {QStringLiteral("nextPart"), manifest.nextPart},
                       {QStringLiteral("pagesTime"), manifest.pagesTime},
                       {QStringLiteral("parts"), parts},
                       {QStringLiteral("texts"), texts},
                       {QStringLiteral("unread"), QJsonArray::fromStringList(manifest.unread)}};
    object.insert(checkKey, checkOf(object));
    return manifestHead + QJsonDocument(object).toJson(QJsonDocument::Compact) + manifestFoot;
}

std::optional<CatalogueManifest> ParseCatalogueManifest(const QByteArray &bytes, bool *otherForm)
{
    if (otherForm)
        *otherForm = false;
    if (!bytes.startsWith(manifestHead) || !bytes.endsWith(manifestFoot))
        return std::nullopt;
    const QByteArray json = bytes.mid(manifestHead.size(), bytes.size() - manifestHead.size() - manifestFoot.size());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString form = object.value(QStringLiteral("format")).toString();
    if (form != format && form != formerFormat) {
        if (otherForm)
            *otherForm
                = object.value(QStringLiteral("format")).toString().startsWith(QLatin1String("quelmark-catalogue "));
        return std::nullopt;
    }
    if (object.value(checkKey).toString() != checkOf(object))
        return std::nullopt;
    CatalogueManifest manifest;
    const std::optional<IndexMark> index = form == format
        ? ParseIndexMark(object.value(QStringLiteral("index")).toString().toLatin1())
        : ParseIndexMark(QByteArray::number(object.value(QStringLiteral("indexBytes")).toInteger(-1)) + ' '
                         + object.value(QStringLiteral("indexTail")).toString().toLatin1());
    if (!index || index->ofLastBytes != (form == formerFormat))
        return std::nullopt;
    manifest.index = *index;
    manifest.nextPart = object.value(QStringLiteral("nextPart")).toInt(-1);
    // Absent from data made before it was kept: the pages are then looked for.
    manifest.pagesTime = object.value(QStringLiteral("pagesTime")).toInteger(-1);
    if (manifest.nextPart < 1)
        return std::nullopt;
    std::optional<QList<CataloguePart>> parts = partsOf(object.value(QStringLiteral("parts")), PartKind::Rows);
    std::optional<QList<CataloguePart>> texts = partsOf(object.value(QStringLiteral("texts")), PartKind::Texts);
    if (!parts || !texts || records(*parts) != records(*texts))
        return std::nullopt;
    manifest.parts = std::move(*parts);
    manifest.texts = std::move(*texts);
    for (const QJsonValue &name : object.value(QStringLiteral("unread")).toArray()) {
        // A page of the article folder: a name that leads out of it is not one.
        const QString file = name.toString();
        if (file.isEmpty() || file.contains(QLatin1Char('/')) || file == QLatin1String("..")
            || file == QLatin1String("."))
            return std::nullopt;
        manifest.unread.append(file);
    }
    return manifest;
}

QString CataloguePartPrefix(PartKind kind)
{
    return kind == PartKind::Rows ? QStringLiteral("data-") : QStringLiteral("text-");
}

QByteArray CataloguePartHead(PartKind kind)
{
    return kind == PartKind::Rows ? "quelmarkCatalogue.add([\n" : "quelmarkCatalogue.text([\n";
}

QByteArray CataloguePartFoot() { return "]);\n"; }

}  // namespace quelmark
