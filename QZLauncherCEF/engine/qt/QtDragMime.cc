/*
 * Converts the engine's drag data to Qt MIME data and back, and maps drag-operation bitmasks to Qt
 * drop actions. Links and files share the one URL list, told apart on the way back by whether a
 * URL is a local file.
 */
#include "QZLauncherCEF/engine/qt/QtDragMime.h"

#include <QList>
#include <QUrl>

#include "QZLauncherCEF/engine/qt/QtStrings.h"

namespace engine {

std::unique_ptr<QMimeData> ToMimeData(const DragData& drag_data) {
  auto mime = std::make_unique<QMimeData>();
  if (!drag_data.fragment_text.empty()) mime->setText(ToQ(drag_data.fragment_text));
  if (!drag_data.fragment_html.empty()) mime->setHtml(ToQ(drag_data.fragment_html));
  QList<QUrl> urls;
  if (!drag_data.link_url.empty()) {
    urls.append(QUrl(ToQ(drag_data.link_url)));
    // The link title fills the text slot only when no fragment text already did, so page text is
    // never overwritten.
    if (drag_data.fragment_text.empty() && !drag_data.link_title.empty()) mime->setText(ToQ(drag_data.link_title));
  }
  // Files follow the link, so a link URL always comes first in the list.
  for (const std::string& path : drag_data.file_names) urls.append(QUrl::fromLocalFile(ToQ(path)));
  if (!urls.isEmpty()) mime->setUrls(urls);
  return mime;
}

DragData FromMimeData(const QMimeData& mime_data) {
  DragData data;
  if (mime_data.hasText()) data.fragment_text = FromQ(mime_data.text());
  if (mime_data.hasHtml()) data.fragment_html = FromQ(mime_data.html());
  for (const QUrl& url : mime_data.urls()) {
    if (url.isLocalFile()) {
      data.file_names.push_back(FromQ(url.toLocalFile()));
      data.file_display_names.push_back(FromQ(url.fileName()));
    } else if (data.link_url.empty() && url.isValid()) {
      data.link_url = FromQ(url.toString());
      data.link_title = data.fragment_text;
    }
  }
  return data;
}

std::uint32_t ToDragOperations(Qt::DropActions actions) {
  std::uint32_t operations = kDragOperationNone;
  if (actions & Qt::CopyAction) operations |= kDragOperationCopy;
  if (actions & Qt::LinkAction) operations |= kDragOperationLink;
  if (actions & Qt::MoveAction) operations |= kDragOperationMove;
  return operations;
}

Qt::DropActions ToDropActions(std::uint32_t operations) {
  // Copy|Move gives CopyAction|MoveAction; a mask without known bits stays IgnoreAction.
  Qt::DropActions actions = Qt::IgnoreAction;
  if (operations & kDragOperationCopy) actions |= Qt::CopyAction;
  if (operations & kDragOperationLink) actions |= Qt::LinkAction;
  if (operations & kDragOperationMove) actions |= Qt::MoveAction;
  return actions;
}

std::uint32_t ToDragOperation(Qt::DropAction action) {
  // IgnoreAction is an empty flag set, so it maps to kDragOperationNone.
  return ToDragOperations(Qt::DropActions(action));
}

}  // namespace engine
