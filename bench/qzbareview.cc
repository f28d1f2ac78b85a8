// qzbareview: the bare Qt WebEngine view the launcher's start is measured against: a Qt
// application that shows one view (1450 x 800, the launcher window's size) loading the given
// address with a disk-based profile in the current folder, as the launcher keeps its own, and
// prints the page's console messages to standard output. Runs until it is ended.
//
//   qzbareview <url>
#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

class ConsolePage : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    std::printf("%s\n", message.toUtf8().constData());
    std::fflush(stdout);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <url>\n", argv[0]);
    return 2;
  }
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Without GPU compositing (the launcher's switches without its GPU flag file) Qt Quick draws in
  // software too, as the launcher does: OpenGL set-up on a software rasteriser only costs time.
  const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
  if (flags && std::strstr(flags, "--disable-gpu-compositing") && !std::getenv("QT_QUICK_BACKEND")) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  QApplication application(argc, argv);
  QWebEngineProfile profile(QStringLiteral("bare"));
  profile.setPersistentStoragePath(QStringLiteral("./bare-profile"));
  QWebEngineView view;
  view.setPage(new ConsolePage(&profile, &view));
  view.resize(1450, 800);
  view.show();
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  return QApplication::exec();
}
