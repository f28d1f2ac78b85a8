// The engine's drag data as Qt drag-and-drop MIME data and back: text, HTML, the link and the
// file list (file URLs). File contents travel only between the shell's own data objects.
// UI thread (Qt MIME data objects).
#pragma once

#include <QMimeData>

#include <memory>

#include "QZLauncherCEF/engine/RenderHandler.h"

namespace engine {

std::unique_ptr<QMimeData> ToMimeData(const DragData& drag_data);
// Only file URLs become files; the first other URL is the link, titled by the text.
DragData FromMimeData(const QMimeData& mime_data);

// DragOperation masks and Qt drop actions.
std::uint32_t ToDragOperations(Qt::DropActions actions);
Qt::DropActions ToDropActions(std::uint32_t operations);
// The one operation a drop action names (none for IgnoreAction).
std::uint32_t ToDragOperation(Qt::DropAction action);

}  // namespace engine
