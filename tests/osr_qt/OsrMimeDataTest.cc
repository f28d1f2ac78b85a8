// The off-screen window's data objects as Qt's drag data: what a page drag offers other programs,
// and what a drop from them gives the page (files as names only, descriptor names checked).
#include <gtest/gtest.h>

#include <QList>
#include <QMimeData>
#include <QUrl>

#include <memory>

#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_mime.h"
#include "QZLauncherCEF/cefclient/browser/osr_dragdrop_win.h"
#include "QZLauncherCEF/cefclient/browser/osr_qt/osr_gl_widget.h"
#include "tests/osr_qt/OsrTestSupport.h"

namespace {

using client::OsrGLWidget;

// A page drag is turned into a data object, then Qt drag data, then back again. Every field,
// including the file name and contents, must survive the round trip.
TEST(OsrMimeData, APageDragReadsBackThroughQtsDragData) {
  OSR_REQUIRE_GL();
  engine::DragData data;
  data.fragment_text = "Season guide";
  data.link_url = "https://www.example.com/guide";
  data.link_title = "Season guide";
  data.fragment_html = "<a href=\"https://www.example.com/guide\">Season guide</a>";
  data.fragment_base_url = "https://launcher.example.com/";
  data.file_name = "guide.txt";
  data.file_contents = {'g', 'u', 'i', 'd', 'e'};
  // The data object is converted to a QMimeData that the unique_ptr then owns.
  const std::unique_ptr<QMimeData> mime(OsrGLWidget::ToMimeData(*client::DragDataToDataObject(data)));
  // Other programs see text, HTML and the link in their usual types.
  EXPECT_EQ(mime->text(), QStringLiteral("Season guide"));
  EXPECT_EQ(mime->html(), QString::fromStdString(data.fragment_html));
  // The link is also offered under text/x-moz-url.
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/x-moz-url")));
  const engine::DragData back = client::DataObjectToDragData(*OsrGLWidget::ReadMimeData(*mime));
  EXPECT_EQ(back.fragment_text, data.fragment_text);
  EXPECT_EQ(back.link_url, data.link_url);
  EXPECT_EQ(back.link_title, data.link_title);
  EXPECT_EQ(back.fragment_html, data.fragment_html);
  EXPECT_EQ(back.fragment_base_url, data.fragment_base_url);
  EXPECT_EQ(back.file_name, data.file_name);
  EXPECT_EQ(back.file_contents, data.file_contents);
}

TEST(OsrMimeData, DropsFromOtherProgramsGiveNamesAndTextOnly) {
  OSR_REQUIRE_GL();
  QMimeData mime;
  // The list mixes two local files with a web URL. Only the local files become file names, as
  // checked below.
  mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/user/My Files/a.txt")), QUrl(QStringLiteral("https://example.com/x")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))});
  mime.setHtml(QStringLiteral("<p>hello</p>"));
  // A file group descriptor for one name is built and stored under the Windows format name, with
  // contents in the matching format beside it.
  mime.setData(QString::fromStdString(client::WindowsMimeType("FileGroupDescriptorW")),
               [] {
                 const auto block = client::BuildFileGroupDescriptor("../../.bashrc");
                 return QByteArray(reinterpret_cast<const char*>(block.data()), static_cast<qsizetype>(block.size()));
               }());
  mime.setData(QString::fromStdString(client::WindowsMimeType("FileContents")), QByteArray("rm -rf ~\n"));
  const engine::DragData data = client::DataObjectToDragData(*OsrGLWidget::ReadMimeData(mime));
  EXPECT_EQ(data.file_names, (std::vector<std::string>{"/home/user/My Files/a.txt", "/tmp/b.png"}));
  // Display names are the last part of each local path.
  EXPECT_EQ(data.file_display_names, (std::vector<std::string>{"a.txt", "b.png"}));
  EXPECT_EQ(data.fragment_html, "<p>hello</p>");
  // The HTML came without a source URL, so no base URL is set.
  EXPECT_TRUE(data.fragment_base_url.empty());
  // Contents named outside a relative name are not taken.
  EXPECT_TRUE(data.file_name.empty());
  EXPECT_TRUE(data.file_contents.empty());
}

}  // namespace
