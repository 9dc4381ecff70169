#include "app/remote/remote_artwork.h"

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include "remotekit/remote/line_codec.h"
#include "remotekit/remote/mac_message.h"

namespace ondrel {

std::optional<std::vector<uint8_t>> RemoteArtwork::thumbnail(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > maxFileBytes) return std::nullopt;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);  // MiB of decoded pixels: a huge image is refused
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (image.width() > maxPixels || image.height() > maxPixels)
        image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", jpegQuality))
        return std::nullopt;
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

RemoteArtwork::FileStamp RemoteArtwork::stampOf(const std::string& path) {
    const QFileInfo info(QString::fromStdString(path));
    if (!info.exists()) return {path, -1, 0};
    return {path, info.size(), info.lastModified().toMSecsSinceEpoch()};
}

std::optional<std::string> RemoteArtwork::keyFor(const std::string& trackKey,
                                                 const std::optional<std::string>& path) {
    if (!path || path->empty()) return std::nullopt;
    if (cachedKey_ == trackKey && !cachedBytes_.empty()) return trackKey;
    const FileStamp stamp = stampOf(*path);
    if (failed_ && *failed_ == stamp) return std::nullopt;  // unchanged since it failed
    auto made = thumbnail(*path);
    // The phone reads lines of at most 4 MiB: artwork that would not fit is never sent.
    if (made) {
        try {
            const auto line =
                LineCodec::encode(MacMessage(MacMessage::Artwork{.key = trackKey, .jpeg = *made}));
            if (static_cast<int64_t>(line.size()) - 1 > LineCodec::maxLineBytes) made.reset();
        } catch (...) {
            made.reset();
        }
    }
    if (!made) {
        failed_ = stamp;
        return std::nullopt;
    }
    failed_.reset();
    cachedKey_ = trackKey;
    cachedBytes_ = std::move(*made);
    return trackKey;
}

const std::vector<uint8_t>* RemoteArtwork::bytes(const std::string& key) const {
    return key == cachedKey_ && !cachedBytes_.empty() ? &cachedBytes_ : nullptr;
}

}  // namespace ondrel
