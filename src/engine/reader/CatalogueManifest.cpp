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

// Lower case only, as toHex() gives it. A missing value reads as an empty string and fails here
// too.
bool isSha1(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

QJsonArray dataFilesArray(const QList<CatalogueDataFile> &dataFiles)
{
    QJsonArray array;
    for (const CatalogueDataFile &dataFile : dataFiles)
        array.append(QJsonObject{{QStringLiteral("file"), dataFile.file},
                                 {QStringLiteral("count"), dataFile.count},
                                 {QStringLiteral("bytes"), dataFile.bytes},
                                 {QStringLiteral("sha1"), dataFile.sha1},
                                 {QStringLiteral("time"), dataFile.time}});
    return array;
}

std::optional<QList<CatalogueDataFile>> dataFilesOf(const QJsonValue &value, DataKind kind)
{
    // Names are the catalogue's own: one that leads out of its folder is not.
    const QRegularExpression name(QLatin1Char('^') + DataFilePrefix(kind) + QStringLiteral("[0-9]{6,}\\.js$"));
    QList<CatalogueDataFile> dataFiles;
    for (const QJsonValue &v : value.toArray()) {
        const QJsonObject p = v.toObject();
        CatalogueDataFile dataFile{
            p.value(QStringLiteral("file")).toString(), p.value(QStringLiteral("count")).toInteger(-1),
            p.value(QStringLiteral("bytes")).toInteger(-1), p.value(QStringLiteral("sha1")).toString(),
            p.value(QStringLiteral("time")).toInteger(-1)};
        if (!name.match(dataFile.file).hasMatch() || dataFile.count < 0 || dataFile.bytes < 0 || !isSha1(dataFile.sha1))
            return std::nullopt;
        dataFiles.append(dataFile);
    }
    return dataFiles;
}

qint64 records(const QList<CatalogueDataFile> &dataFiles)
{
    qint64 n = 0;
    for (const CatalogueDataFile &dataFile : dataFiles)
        n += dataFile.count;
    return n;
}

}  // namespace

qint64 DataFileTime(const QFileInfo &file)
{
    const QDateTime time = file.metadataChangeTime();
    return time.isValid() ? time.toMSecsSinceEpoch() : -1;
}

QByteArray CatalogueManifestBytes(const CatalogueManifest &manifest)
{
    const QJsonArray dataFiles = dataFilesArray(manifest.rowFiles);
    const QJsonArray texts = dataFilesArray(manifest.textFiles);
    QJsonObject object{{QStringLiteral("format"), format},
                       {QStringLiteral("index"), QString::fromLatin1(IndexMarkText(manifest.index).trimmed())},
                       {QStringLiteral("nextPart"), manifest.nextFile},
                       {QStringLiteral("pagesTime"), manifest.pagesTime},
                       {QStringLiteral("parts"), dataFiles},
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
    manifest.nextFile = object.value(QStringLiteral("nextPart")).toInt(-1);
    // Absent from data made before it was kept: the pages are then looked for.
    manifest.pagesTime = object.value(QStringLiteral("pagesTime")).toInteger(-1);
    if (manifest.nextFile < 1)
        return std::nullopt;
    std::optional<QList<CatalogueDataFile>> dataFiles
        = dataFilesOf(object.value(QStringLiteral("parts")), DataKind::Rows);
    std::optional<QList<CatalogueDataFile>> texts = dataFilesOf(object.value(QStringLiteral("texts")), DataKind::Texts);
    if (!dataFiles || !texts || records(*dataFiles) != records(*texts))
        return std::nullopt;
    manifest.rowFiles = std::move(*dataFiles);
    manifest.textFiles = std::move(*texts);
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

QString DataFilePrefix(DataKind kind)
{
    return kind == DataKind::Rows ? QStringLiteral("data-") : QStringLiteral("text-");
}

QByteArray DataFileHead(DataKind kind)
{
    return kind == DataKind::Rows ? "quelmarkCatalogue.add([\n" : "quelmarkCatalogue.text([\n";
}

QByteArray DataFileFoot() { return "]);\n"; }

}  // namespace quelmark
