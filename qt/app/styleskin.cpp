/*
 * Turns a skin file into a style sheet applied to the whole application. loadSkin reads the file's
 * bytes and hands them to parse, which decodes them as UTF-8, takes the colour table from the
 * header through parseSkinHeader and replaces each "@name" in the sheet with its colour. The
 * background colour and the sheet are stored only after every step has succeeded, so a failed load
 * leaves the earlier skin in force. background() falls back to the palette's window colour until a
 * load stores a valid colour.
 */
#include "styleskin.h"

#include "program/skinheader.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPalette>
#include <QStringDecoder>

#include <fcntl.h>

namespace app {

namespace {

bool isNameStart(QChar c) {
    return c >= u'a' && c <= u'z';
}

// A name runs over lowercase ASCII letters, digits and hyphens, so in "@accent;" the name ends at
// ";".
bool isNameChar(QChar c) {
    return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'-';
}

QColor qColour(controls::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue, colour.alpha);
}

// An opaque colour becomes "#rrggbb"; any other colour becomes "#aarrggbb", with the alpha first.
QString colourText(const QColor& colour) {
    return colour.name(colour.alpha() == 255 ? QColor::HexRgb : QColor::HexArgb);
}

// `text` with every "@name" outside comments and quoted strings replaced by its colour, or
// nothing when a name is not among `colours`.
std::optional<QString> substitute(const QString& text, const QHash<QString, QColor>& colours) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype close = text.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            out += QStringView(text).sliced(i, end - i);
            i = end;
        } else if (c == u'"' || c == u'\'') {
            qsizetype end = i + 1;
            while (end < n && text[end] != c)
                end += text[end] == u'\\' ? 2 : 1;
            end = std::min(end + 1, n);
            out += QStringView(text).sliced(i, end - i);
            i = end;
        } else if (c == u'@') {
            qsizetype end = i + 1;
            while (end < n && isNameChar(text[end]))
                ++end;
            // With accent #2f6db3, "@accent;" becomes "#2f6db3;".
            const auto found = colours.constFind(text.sliced(i + 1, end - i - 1));
            if (found == colours.constEnd())
                return std::nullopt;
            out += colourText(*found);
            i = end;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// The whole content of the file at `path`, taken byte for byte as the name is given.
std::optional<QByteArray> readWholeFile(const QByteArray& path) {
    // Opening by the raw bytes keeps a path that is not valid UTF-8 exact.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<StyleSheetSkinEngine::Skin> StyleSheetSkinEngine::parse(const QByteArray& text) {
    // Any malformed byte rejects the whole skin rather than showing U+FFFD in the sheet.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString sheet = decoder(text);
    if (decoder.hasError())
        return std::nullopt;
    const std::optional<SkinHeader> header =
        parseSkinHeader(std::string_view(text.constData(), std::size_t(text.size())));
    if (!header)
        return std::nullopt;
    QHash<QString, QColor> colours;
    for (const auto& [name, colour] : header->colours)
        colours.insert(QString::fromStdString(name), qColour(colour));
    auto resolved = substitute(sheet, colours);
    if (!resolved)
        return std::nullopt;
    return Skin{qColour(header->background), std::move(*resolved)};
}

bool StyleSheetSkinEngine::loadSkin(const std::string& path) {
    const auto bytes = readWholeFile(QByteArray::fromStdString(path));
    if (!bytes)
        return false;
    auto skin = parse(*bytes);
    if (!skin)
        return false;
    background_ = skin->background;
    qApp->setStyleSheet(skin->styleSheet);
    return true;
}

QColor StyleSheetSkinEngine::background() const {
    // A default-constructed QColor is invalid, which marks that no skin has been loaded.
    return background_.isValid() ? background_ : QApplication::palette().color(QPalette::Window);
}

controls::Colour StyleSheetSkinEngine::skinBackgroundColour() const {
    const QColor colour = background();
    return {std::uint8_t(colour.red()), std::uint8_t(colour.green()), std::uint8_t(colour.blue()),
            std::uint8_t(colour.alpha())};
}

} // namespace app
