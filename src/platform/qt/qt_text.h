#pragma once
// Conversions between the program's byte strings and Qt's strings.

#include <QString>
#include <QStringDecoder>

#include <string>
#include <string_view>

namespace varesko::qt {

// UTF-8 when the bytes are valid UTF-8, otherwise Latin-1 (text read from older files).
inline QString to_qstring(std::string_view s) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString out = utf8.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
  if (!utf8.hasError()) return out;
  return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size()));
}

inline std::string to_std(const QString& s) { return s.toUtf8().toStdString(); }

// Message texts separate their lines with carriage returns, line feeds or both.
inline QString to_display_text(std::string_view s) {
  QString out = to_qstring(s);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

}  // namespace varesko::qt
