// The main of every test program that shows real windows: an application
// object must exist before any widget, and the windows stay offscreen unless
// the caller chose another platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
#ifdef Q_OS_WIN
    // The offscreen platform asks for the generic families "Sans Serif" and
    // "monospace", which fontconfig resolves on Linux. On Windows it reads
    // the fonts of one folder (QT_QPA_FONTDIR) with FreeType and knows no
    // such names: it would take the folder's first family, a math font, for
    // every window. The faces fontconfig gives them on Linux stand in.
    if (QApplication::platformName() == QLatin1String("offscreen")) {
        QFont::insertSubstitution(QStringLiteral("Sans Serif"), QStringLiteral("DejaVu Sans"));
        QFont::insertSubstitution(QStringLiteral("monospace"), QStringLiteral("DejaVu Sans Mono"));
    }
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
