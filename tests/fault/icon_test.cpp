// "Icon.png" in the working directory that is not a usable image: both
// windows start without an icon and work as usual.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <functional>

#include "tests/common/build_paths.h"
#include "tests/decoder_window/window_fixture.h"
#include "tests/fault/configurator_rig.h"

namespace kestrin_test {
namespace {

// Bitwise CRC-32 as PNG chunks carry it: the register starts as all ones, takes in each byte low
// bit first, and is inverted at the end.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char b : bytes) {
        // Without the cast, a byte of 0x80 or more could sign-extend where char is signed and flip
        // the upper 24 bits too.
        c ^= static_cast<std::uint8_t>(b);
        for (int k = 0; k < 8; ++k) {
            c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
    }
    return c ^ 0xFFFFFFFFu;
}

// PNG stores its integers high byte first: 100000 (0x000186A0) becomes 00 01 86 A0 on any host.
QByteArray be32(std::uint32_t v) {
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}

// The length counts the data alone, while the CRC covers type and data but not the length; an
// empty IEND thus has length 0 and still a CRC.
QByteArray png_chunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type) + data;
    return be32(static_cast<std::uint32_t>(data.size())) + body + be32(crc32(body));
}

// A well-formed PNG whose header claims 100000 x 100000 RGBA pixels (40 GB):
// a reader that believed it would try to allocate that.
QByteArray huge_png() {
    const QByteArray ihdr = be32(100000) + be32(100000) + QByteArray::fromHex("0806000000");
    // qCompress puts a 4-byte size of its own before the stream, which PNG does not have, so
    // mid(4) drops it.
    const QByteArray pixels = qCompress(QByteArray(64 * 1024, '\0')).mid(4);  // zlib stream
    return QByteArray::fromHex("89504E470D0A1A0A") + png_chunk("IHDR", ihdr) +
           png_chunk("IDAT", pixels) + png_chunk("IEND", {});
}

// Empty when the file cannot be opened; the test checks for that first, as the cut-off cases would
// otherwise shrink to other inputs.
QByteArray real_icon() {
    QFile f(QString::fromUtf8(KESTRIN_ICON_PNG));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A false from make ends the test, so a case cannot pass merely because its "Icon.png" was never
// put there.
struct BadIcon {
    const char* what;
    std::function<bool(const QDir&)> make;  // puts "Icon.png" into the folder
};

// Comparing the count makes a short write fail too; empty bytes still create the file, as 0 == 0.
bool write(const QDir& dir, const QByteArray& bytes) {
    QFile f(dir.filePath("Icon.png"));
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class Icon : public DecoderWindowTest {};

TEST_F(Icon, NotAnImageLeavesBothWindowsWithoutIcon) {
    const BadIcon cases[] = {
        {"text", [](const QDir& d) { return write(d, "this is not a picture\n"); }},
        {"empty file", [](const QDir& d) { return write(d, {}); }},
        {"cut off after 40 bytes", [](const QDir& d) { return write(d, real_icon().left(40)); }},
        {"PNG signature then noise",
         [](const QDir& d) { return write(d, real_icon().left(8) + QByteArray(300, '\x5A')); }},
        {"header claims 40 GB", [](const QDir& d) { return write(d, huge_png()); }},
        {"a folder", [](const QDir& d) { return d.mkdir("Icon.png"); }},
    };
    ASSERT_FALSE(real_icon().isEmpty());
    const QString start = QDir::currentPath();
    for (const BadIcon& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(c.make(QDir(dir.path()))) << c.what;
        // Both windows must be built while this folder is current, since "Icon.png" is looked up
        // in the working directory.
        ASSERT_TRUE(QDir::setCurrent(dir.path()));

        // The fixture's console outlives a round, unlike the rig's, so old lines would spoil the
        // count of 5.
        console.clear();
        make_window({});
        ConfiguratorRig rig({});
        // Goes back before any check and before the QTemporaryDir removes the folder at the end of
        // the round.
        QDir::setCurrent(start);

        EXPECT_TRUE(window->windowIcon().isNull()) << c.what;
        EXPECT_TRUE(rig.window.windowIcon().isNull()) << c.what;
        EXPECT_EQ(window->windowTitle(), "Kestrin Binary Messages Decoder") << c.what;
        EXPECT_EQ(rig.window.windowTitle(), "Kestrin Configurator") << c.what;
        EXPECT_EQ(console.size(), 5u) << c.what << ": banner and port list only";
        EXPECT_EQ(rig.console.size(), 5u) << c.what << ": banner and port list only";
        window->show();
        rig.window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get())) << c.what;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&rig.window)) << c.what;
        window.reset();
    }
}

}  // namespace
}  // namespace kestrin_test
