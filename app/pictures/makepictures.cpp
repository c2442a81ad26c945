// Produces the pictures of the run directory from the table in pictures.txt:
// icons of an installed theme scaled to 32 by 32, and the pictures drawn here.
//
//   makepictures <pictures.txt> <icon directory> <run directory>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Each table line makes one pass: main splits it into target, source and optional tint, gets a
// QImage from a draw function or from convertIcon, and saves it as PNG. A null QImage is the
// shared sign of failure, with the reason in the error string. A failing line is reported and
// counted but does not stop the loop, so one run names every bad line and then exits with 1.
constexpr int kIconSize = 32;

// Home page: a dark blue night with stars and a globe, the size of the screen plus a
// small border.
QImage drawHome()
{
    QImage image(324, 484, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(4, 12, 48));
    sky.setColorAt(1, QColor(10, 36, 96));
    // A new QImage holds undefined pixels, so this opaque fill has to cover the whole picture
    // before anything else is drawn.
    p.fillRect(image.rect(), sky);

    QRandomGenerator stars(20091201);   // fixed seed: the same picture on every build
    for (int i = 0; i < 90; ++i) {
        const QPointF at(stars.bounded(image.width()), stars.bounded(image.height()));
        // bounded() excludes its limit, so level runs from 120 to 255 and stays a valid colour
        // channel.
        const int level = 120 + stars.bounded(136);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(level, level, 255));
        p.drawEllipse(at, 0.8, 0.8);
    }

    const QPointF centre(162, 250);
    const qreal radius = 118;
    // The light centre sits at (122, 210), up and left of the globe's middle, which shades the
    // lower right. Beyond the gradient's radius of 165.2 the last colour simply continues.
    QRadialGradient sea(centre - QPointF(40, 40), radius * 1.4);
    sea.setColorAt(0, QColor(90, 170, 240));
    sea.setColorAt(0.6, QColor(28, 92, 178));
    sea.setColorAt(1, QColor(8, 34, 90));
    p.setBrush(sea);
    p.setPen(QPen(QColor(150, 200, 255, 160), 2));
    p.drawEllipse(centre, radius, radius);

    // Continents: a few soft blobs clipped to the globe.
    QPainterPath globe;
    globe.addEllipse(centre, radius, radius);
    // The clip stays set on the painter, so it bounds the grid lines below as well as the land.
    p.setClipPath(globe);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 150, 80, 220));
    p.drawEllipse(QPointF(120, 200), 48, 30);
    p.drawEllipse(QPointF(142, 238), 26, 46);
    p.drawEllipse(QPointF(212, 214), 40, 22);
    p.drawEllipse(QPointF(226, 296), 30, 40);
    p.drawEllipse(QPointF(108, 318), 22, 16);

    // Meridians and parallels.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 230, 255, 110), 1));
    for (int i = 1; i < 6; ++i) {
        // cos turns negative for i = 4 and 5, hence the abs below. i = 1 and i = 5 both give a
        // half-width of about 102, i = 3 practically a straight line.
        const qreal w = radius * std::cos(i * M_PI / 6);
        p.drawEllipse(centre, std::abs(w), radius);
        const qreal y = radius * std::sin((i - 3) * M_PI / 6);
        // Half the chord at height y: for i = 1, y is about -102 and half is 59, so the parallel
        // ends on the globe's edge.
        const qreal half = std::sqrt(radius * radius - y * y);
        p.drawLine(QPointF(centre.x() - half, centre.y() + y), QPointF(centre.x() + half, centre.y() + y));
    }
    return image;
}

// Keypad: the fifteen 80 by 48 keys of the on-screen keypad in digit mode.
QImage drawKeypad()
{
    static const char *const faces[5][3] = {
        {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}, {"0", ".:", "Del"}, {"M", "\u2192", "X"}};
    constexpr int kKeyWidth = 80;
    constexpr int kKeyHeight = 48;
    QImage image(3 * kKeyWidth, 5 * kKeyHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont font(QStringLiteral("unifont"));
    font.setPixelSize(16);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    p.drawRect(0, 0, image.width() - 1, image.height() - 1);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 3; ++c) {
            // A one-pixel outline covers one pixel more than the rectangle's size, so 79 by 47
            // fills the 80 by 48 cell without touching the next key.
            const QRect key(kKeyWidth * c, kKeyHeight * r, kKeyWidth - 1, kKeyHeight - 1);
            p.drawRect(key);
            p.drawText(key, Qt::AlignCenter, QString::fromUtf8(faces[r][c]));
        }
    }
    return image;
}

// A theme icon at 32 by 32; a tint recolours every pixel and keeps its alpha.
QImage convertIcon(const QString &source, const QString &tint, QString *error)
{
    QImage icon(source);
    if (icon.isNull()) {
        *error = QStringLiteral("cannot read %1").arg(source);
        return {};
    }
    // ARGB32 guarantees the alpha channel the tint needs. An icon that is not square keeps its
    // proportions and is not padded: 64 by 32 becomes 32 by 16.
    icon = icon.convertToFormat(QImage::Format_ARGB32)
               .scaled(kIconSize, kIconSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!tint.isEmpty()) {
        const QColor colour(tint);
        if (!colour.isValid()) {
            *error = QStringLiteral("bad tint %1").arg(tint);
            return {};
        }
        QPainter p(&icon);
        // SourceIn replaces the colour and multiplies the tint's alpha by the pixel's own, so
        // transparent parts stay transparent and smooth edges survive.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(icon.rect(), colour);
    }
    return icon;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QGuiApplication picks its platform; the tool then runs without a
    // display, while text drawing still has the application object it needs.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: makepictures <pictures.txt> <icon directory> <run directory>\n");
        return 2;
    }
    const QDir iconDir(QString::fromLocal8Bit(argv[2]));
    const QDir runDir(QString::fromLocal8Bit(argv[3]));

    QFile table(QString::fromLocal8Bit(argv[1]));
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "makepictures: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextStream in(&table);
    int lineNumber = 0;
    int failures = 0;
    while (!in.atEnd()) {
        ++lineNumber;
        const QString line = in.readLine().trimmed();
        // Only a leading # marks a comment, which leaves a tint such as #ff0000 usable as third
        // field.
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (fields.size() < 2 || fields.size() > 3) {
            std::fprintf(stderr, "%s:%d: expected <file> <source> [tint]\n", argv[1], lineNumber);
            ++failures;
            continue;
        }
        const QString target = runDir.filePath(fields[0]);
        const QString &source = fields[1];
        QString error;
        QImage picture;
        // The unknown "draw:" case must follow the known names. Drawings ignore a tint; for icons,
        // a missing third field arrives as an empty string, meaning no tint.
        if (source == QLatin1String("draw:home"))
            picture = drawHome();
        else if (source == QLatin1String("draw:keypad"))
            picture = drawKeypad();
        else if (source.startsWith(QLatin1String("draw:")))
            error = QStringLiteral("no drawing named %1").arg(source);
        else
            picture = convertIcon(iconDir.filePath(source), fields.value(2), &error);

        // The order matters: a null picture creates no directory, and the target's directory must
        // exist before save. An error still empty here therefore means that writing failed.
        if (picture.isNull() || !QDir().mkpath(QFileInfo(target).path())
            || !picture.save(target, "PNG")) {
            if (error.isEmpty())
                error = QStringLiteral("cannot write %1").arg(target);
            std::fprintf(stderr, "%s:%d: %s\n", argv[1], lineNumber, qPrintable(error));
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
