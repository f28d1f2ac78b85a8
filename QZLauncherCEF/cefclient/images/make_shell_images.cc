// Draws the launcher shell's images into a folder at build time: the window icon and the six
// built-in splash images (one per region group, and the second game's). The splashes are 640 x 360
// with rounded, transparent corners, in the launcher page's colours.
//
// Usage: qzshellimages <output folder>   (needs a Qt platform; the build uses "offscreen")
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// The palette shared by the icon and every splash; DrawSplash adds its own fixed sky and ridge
// colours and each splash's glow.
const QColor kBackground(0x0d, 0x0f, 0x14);
const QColor kText(0xe8, 0xe6, 0xe1);
const QColor kMuted(0x8d, 0x93, 0xa1);
const QColor kAccent(0xe0, 0x91, 0x3a);
const QColor kAccentLight(0xff, 0xb8, 0x5c);

// The page's brand mark: a hexagon around a mountain, scaled into `box`.
void DrawMark(QPainter& p, const QRectF& box, const QColor& color) {
  // The mark is laid out on a 32-unit grid and s maps one unit to pixels, so the splash's 56-pixel
  // box gives s = 1.75 and a hexagon stroke of 3.5 pixels.
  const double s = box.width() / 32.0;
  auto at = [&](double x, double y) { return QPointF(box.x() + x * s, box.y() + y * s); };
  QPainterPath hexagon;
  hexagon.moveTo(at(16, 2));
  for (const auto& [x, y] : {std::pair{29.0, 9.0}, {29, 23}, {16, 30}, {3, 23}, {3, 9}}) hexagon.lineTo(at(x, y));
  hexagon.closeSubpath();
  p.setPen(QPen(color, 2 * s));
  p.setBrush(Qt::NoBrush);
  p.drawPath(hexagon);
  QPainterPath mountain;
  mountain.moveTo(at(9, 21));
  mountain.lineTo(at(16, 8));
  mountain.lineTo(at(23, 21));
  mountain.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(mountain);
}

QImage DrawSplash(const QString& title, const QString& tag, const QColor& glow) {
  // The image is filled transparent first so the corners outside the rounded clip stay see-through
  // in the saved PNG.
  QImage image(640, 360, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  // The half-pixel inset centres the 1-pixel border stroked at the end on whole pixels.
  card.addRoundedRect(QRectF(0.5, 0.5, 639, 359), 18, 18);
  p.setClipPath(card);

  p.fillRect(image.rect(), kBackground);
  QRadialGradient sky(QPointF(448, 70), 420);
  sky.setColorAt(0, QColor(0x3a, 0x2a, 0x4a));
  sky.setColorAt(0.45, QColor(0x1b, 0x1a, 0x2c));
  sky.setColorAt(1, kBackground);
  p.fillRect(image.rect(), sky);
  // Three ridges, as on the page's hero picture.
  const QColor ridges[] = {QColor(0x2a, 0x26, 0x38), QColor(0x1d, 0x1b, 0x28), QColor(0x11, 0x11, 0x18)};
  const double peaks[][10] = {{0.70, 0.48, 0.58, 0.36, 0.52, 0.30, 0.50, 0.38, 0.58, 0.58},
                              {0.82, 0.66, 0.74, 0.56, 0.70, 0.52, 0.68, 0.58, 0.72, 0.72},
                              {0.92, 0.80, 0.88, 0.76, 0.90, 0.80, 0.90, 0.84, 0.86, 0.86}};
  for (int r = 0; r < 3; ++r) {
    QPainterPath ridge;
    ridge.moveTo(0, 360);
    // Each row holds ten heights as fractions of 360, spread evenly from x = 0 to x = 640: the
    // first row's sixth value 0.30 puts a peak at about (356, 108). Later rows sit lower, are
    // darker and are painted over the earlier ones.
    for (int i = 0; i < 10; ++i) ridge.lineTo(640.0 * i / 9, 360 * peaks[r][i]);
    ridge.lineTo(640, 360);
    ridge.closeSubpath();
    p.fillPath(ridge, ridges[r]);
  }
  QRadialGradient ember(QPointF(320, 360), 260);
  // The glow rises from the bottom centre at alpha 70 of 255 and fades to nothing at radius 260;
  // it is the only colour that changes per splash.
  ember.setColorAt(0, QColor(glow.red(), glow.green(), glow.blue(), 70));
  ember.setColorAt(1, Qt::transparent);
  p.fillRect(image.rect(), ember);

  DrawMark(p, QRectF(64, 112, 56, 56), kAccentLight);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(34);
  font.setBold(true);
  font.setLetterSpacing(QFont::PercentageSpacing, 130);
  p.setFont(font);
  p.setPen(kText);
  p.drawText(QRectF(136, 108, 480, 44), Qt::AlignLeft | Qt::AlignVCenter, title);
  font.setPixelSize(14);
  font.setBold(false);
  font.setLetterSpacing(QFont::PercentageSpacing, 115);
  p.setFont(font);
  p.setPen(kMuted);
  p.drawText(QRectF(138, 150, 460, 24), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("LAUNCHER"));
  // An empty tag draws no pill at all.
  if (!tag.isEmpty()) {
    const QRectF pill(560, 24, 56, 26);
    p.setPen(QPen(kAccent, 1));
    p.setBrush(QColor(0xe0, 0x91, 0x3a, 40));
    p.drawRoundedRect(pill, 13, 13);
    p.setPen(kAccentLight);
    p.drawText(pill, Qt::AlignCenter, tag);
  }
  // A loading bar and its caption.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 255, 255, 30));
  p.drawRoundedRect(QRectF(64, 300, 512, 6), 3, 3);
  QLinearGradient bar(64, 0, 300, 0);
  bar.setColorAt(0, kAccent);
  bar.setColorAt(1, kAccentLight);
  p.setBrush(bar);
  // The filled part is a fixed 236 of the track's 512 pixels, and the gradient spans x 64 to 300
  // so it runs exactly across that part.
  p.drawRoundedRect(QRectF(64, 300, 236, 6), 3, 3);
  p.setPen(kMuted);
  font.setLetterSpacing(QFont::PercentageSpacing, 100);
  font.setPixelSize(13);
  p.setFont(font);
  p.drawText(QRectF(64, 272, 512, 22), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Loading the launcher\u2026"));
  // Clipping is turned off so the border stroke is not cut by the very rounded path it traces.
  p.setClipping(false);
  p.setPen(QPen(QColor(255, 255, 255, 28), 1));
  p.setBrush(Qt::NoBrush);
  p.drawPath(card);
  return image;
}

QImage DrawIcon() {
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(kBackground);
  p.drawRoundedRect(QRectF(0, 0, 64, 64), 12, 12);
  DrawMark(p, QRectF(8, 8, 48, 48), kAccentLight);
  return image;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "qzshellimages: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qzshellimages <output folder>\n");
    return 2;
  }
  // The application has to exist before fonts and text painting are used; it also picks the Qt
  // platform from the arguments or QT_QPA_PLATFORM.
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  // mkpath creates the output folder and its splash folder together, and succeeds when both
  // already exist.
  if (!QDir().mkpath(folder + QStringLiteral("/splash"))) {
    std::fprintf(stderr, "qzshellimages: cannot create %s\n", argv[1]);
    return 1;
  }
  struct Splash {
    int id;
    const char* title;
    const char* tag;
    QColor glow;
  };
  const Splash splashes[] = {
      {1016, "STONEMARROW", "TW", kAccent},     {1017, "STONEMARROW", "", kAccent},
      {1018, "STONEMARROW", "KR", kAccent},     {1019, "CINDER FIELD", "", QColor(0xc4, 0x45, 0x2d)},
      {1020, "STONEMARROW", "JP", kAccent},     {1021, "STONEMARROW", "CH", kAccent},
  };
  bool ok = Save(DrawIcon(), folder + QStringLiteral("/icon.png"));
  for (const Splash& splash : splashes) {
    // Save comes first in the && so every image is still attempted after an earlier failure; the
    // exit code is 1 if any one failed, and 2 for wrong usage.
    ok = Save(DrawSplash(QString::fromLatin1(splash.title), QString::fromLatin1(splash.tag), splash.glow),
              folder + QStringLiteral("/splash/%1.png").arg(splash.id)) && ok;
  }
  return ok ? 0 : 1;
}
