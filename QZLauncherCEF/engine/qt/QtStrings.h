// UTF-8 text between the engine's std::string and Qt's QString. Pure functions; any thread.
#pragma once

#include <QString>

#include <string>

namespace engine {

inline QString ToQ(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQ(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace engine
