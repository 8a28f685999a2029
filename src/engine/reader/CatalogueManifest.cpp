#include "CatalogueManifest.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace quelmark {
namespace {

// Names the form of the data: a catalogue written by another version is made again.
const QString format = QStringLiteral("quelmark-catalogue 1");
const QByteArray manifestHead = "quelmarkCatalogue.parts(";
const QByteArray manifestFoot = ");\n";

bool isSha1(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{40}$"));
    return hex.match(text).hasMatch();
}

}  // namespace

QByteArray CatalogueManifestBytes(const CatalogueManifest &manifest)
{
    QJsonArray parts;
    for (const CataloguePart &part : manifest.parts)
        parts.append(QJsonObject{{QStringLiteral("file"), part.file},
                                 {QStringLiteral("count"), part.count},
                                 {QStringLiteral("bytes"), part.bytes},
                                 {QStringLiteral("sha1"), part.sha1}});
    const QJsonObject object{{QStringLiteral("format"), format},
                             {QStringLiteral("indexBytes"), manifest.indexBytes},
                             {QStringLiteral("indexTail"), manifest.indexTail},
                             {QStringLiteral("nextPart"), manifest.nextPart},
                             {QStringLiteral("parts"), parts}};
    return manifestHead + QJsonDocument(object).toJson(QJsonDocument::Compact) + manifestFoot;
}

std::optional<CatalogueManifest> ParseCatalogueManifest(const QByteArray &bytes)
{
    if (!bytes.startsWith(manifestHead) || !bytes.endsWith(manifestFoot))
        return std::nullopt;
    const QByteArray json = bytes.mid(manifestHead.size(), bytes.size() - manifestHead.size() - manifestFoot.size());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("format")).toString() != format)
        return std::nullopt;
    CatalogueManifest manifest;
    manifest.indexBytes = object.value(QStringLiteral("indexBytes")).toInteger(-1);
    manifest.indexTail = object.value(QStringLiteral("indexTail")).toString();
    manifest.nextPart = object.value(QStringLiteral("nextPart")).toInt(-1);
    if (manifest.indexBytes < 0 || manifest.nextPart < 1 || !isSha1(manifest.indexTail))
        return std::nullopt;
    static const QRegularExpression partName(QStringLiteral("^data-[0-9]{6}\\.js$"));
    for (const QJsonValue &value : object.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject p = value.toObject();
        CataloguePart part{p.value(QStringLiteral("file")).toString(), p.value(QStringLiteral("count")).toInteger(-1),
                           p.value(QStringLiteral("bytes")).toInteger(-1), p.value(QStringLiteral("sha1")).toString()};
        // Names are the catalogue's own: one that leads out of its folder is not.
        if (!partName.match(part.file).hasMatch() || part.count < 0 || part.bytes < 0 || !isSha1(part.sha1))
            return std::nullopt;
        manifest.parts.append(part);
    }
    return manifest;
}

QByteArray CataloguePartHead() { return "quelmarkCatalogue.add([\n"; }

QByteArray CataloguePartFoot() { return "]);\n"; }

}  // namespace quelmark
