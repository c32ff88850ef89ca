// The embedded pictures and style sheet: every path the code and the sheet use opens, and the
// sheet gives the widgets their sizes.

#include "window_fixture.h"

#include "window/pictures.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

namespace {

const struct {
    const char *path;
    QSize size;
    bool transparent;
} kPictures[] = {
    {":/img/img1", {600, 326}, false},     {":/img/img2", {600, 326}, false},
    {":/img/fulfill", {600, 466}, false},  {":/img/down", {20, 20}, true},
    {":/img/up", {20, 20}, true},          {":/img/close", {22, 22}, true},
    {":/img/close_hover", {22, 22}, true}, {":/img/check", {16, 16}, true},
    {":/img/uncheck", {16, 16}, true},
};

} // namespace

TEST(ResourcesTest, EveryPictureOpensUnderItsPathWithItsSize)
{
    for (const auto &picture : kPictures) {
        // Scaled screens take the "@2x" variant, which Qt finds by that name.
        for (const int scale : {1, 2}) {
            const QString path =
                QLatin1String(picture.path) + (scale == 2 ? QStringLiteral("@2x") : QString());
            const std::string context = path.toStdString();
            const QImage image(path);
            ASSERT_FALSE(image.isNull()) << context << " does not open";
            EXPECT_EQ(image.size(), picture.size * scale) << context;
            EXPECT_EQ(image.hasAlphaChannel(), picture.transparent) << context;
            if (picture.transparent) {
                EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << context << " has an opaque corner";
            }
        }
    }
    EXPECT_NE(QImage(QStringLiteral(":/img/img1")), QImage(QStringLiteral(":/img/img2")))
        << "the carousel would show one picture twice";
    EXPECT_NE(QImage(QStringLiteral(":/img/close")), QImage(QStringLiteral(":/img/close_hover")))
        << "the close button would not react to the mouse";
}

// A label shows its picture at the picture's size in logical pixels, made for the screen's pixels.
TEST(ResourcesTest, LabelPicturesAreMadeForTheScreensPixels)
{
    const struct {
        qreal devicePixelRatio;
        QSize pixels;
    } screens[] = {{1.0, {600, 326}}, {1.25, {750, 408}}, {1.5, {900, 489}}, {2.0, {1200, 652}}};
    for (const auto &screen : screens) {
        const QPixmap picture = loadPicture(QStringLiteral(":/img/img1"), screen.devicePixelRatio);
        EXPECT_EQ(picture.size(), screen.pixels) << "at " << screen.devicePixelRatio;
        EXPECT_EQ(picture.devicePixelRatio(), screen.devicePixelRatio);
    }
    EXPECT_EQ(loadPicture(QStringLiteral(":/img/fulfill"), 2.0).toImage(),
              QImage(QStringLiteral(":/img/fulfill@2x")).convertToFormat(QImage::Format_RGB32))
        << "at 200 % the large picture is shown pixel for pixel";
}

TEST(ResourcesTest, StyleSheetIsAsciiWithCrLfLineEnds)
{
    QFile sheet(QStringLiteral(":/qss/default_ai"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly)) << "the window would run unstyled";
    const QByteArray text = sheet.readAll();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF")) << "byte-order mark";
    for (int i = 0; i < text.size(); ++i) {
        ASSERT_LT(static_cast<unsigned char>(text[i]), 0x80) << "non-ASCII byte at " << i;
        if (text[i] == '\n') {
            ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
}

using StyleSheetTest = WindowTest;

TEST_F(StyleSheetTest, SheetGivesTheWidgetsTheirSizes)
{
    // The installing widgets are first shown by the update; its failure box closes the window
    // later, when events run, after the sizes have been read.
    storeEarlierInstall(QStringLiteral("/nonexistent/Kestrova/"));
    showWindow();
    const struct {
        const char *objectName;
        QSize size;
    } installing[] = {
        {"m_pPbDownload", {480, 8}},
        {"m_pLbSplit", {600, 3}},
    };
    for (const auto &expected : installing) {
        EXPECT_EQ(child<QWidget>(expected.objectName)->size(), expected.size)
            << expected.objectName;
    }
    EXPECT_GE(child<QLabel>("m_pLbProgress")->width(), 50);
    EXPECT_EQ(child<QLabel>("pLbTip")->font().pixelSize(), 14);
    answerer.waitForBoxes(1);
}

// Qt's box model: min/max-width and -height set the content box; a declared border and padding
// lie outside it (the path field: 434 + 2 x 14 + 2 x 1). The picture-only buttons declare no
// border of their own, so that the base style draws no frame around them and they measure exactly.
TEST_F(StyleSheetTest, SheetGivesTheWelcomeWidgetsTheirSizesWhateverTheirText)
{
    NimbralUpDate &window = showWindow();
    QTest::mouseClick(child<QPushButton>("m_pBtnCustom"), Qt::LeftButton);
    const struct {
        const char *objectName;
        QSize size;
    } welcome[] = {
        {"m_pBtnInstall", {179, 43}},
        {"m_pBtnClose", {22, 22}},
        {"m_pBtnCustom", {86, 20}},
        {"m_pEdtInstallPath", {434 + 28 + 2, 30 + 2}},
        {"m_pBtnSelectPath", {68 + 2, 30 + 2}},
        {"m_pLbSplit", {600, 3}},
    };
    for (const auto &expected : welcome) {
        EXPECT_EQ(child<QWidget>(expected.objectName)->size(), expected.size)
            << expected.objectName;
    }
    EXPECT_EQ(child<QPushButton>("m_pBtnInstall")->font().pixelSize(), 14);
    EXPECT_TRUE(child<QPushButton>("m_pBtnInstall")->font().bold());

    // Everything fits the window, the path row inside its 466-pixel height.
    for (QWidget *widget : window.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isVisible()) {
            EXPECT_TRUE(window.rect().contains(widget->geometry()))
                << qPrintable(widget->objectName());
        }
    }
}
