#pragma once

#include <QByteArray>
#include <QString>

// The Arabic code pages that Windows writes file names in when it leaves out ZIP's UTF-8 flag:
// 1256 (Arabic Windows) and 720 (the Arabic OEM code page of the command prompt and of
// Explorer's compressed folders).
namespace LegacyCodePages {

// The bytes read in code page 1256 or 720.
QString decode(const QByteArray &bytes, int codePage);
bool isAscii(const QByteArray &bytes);

} // namespace LegacyCodePages
