#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the reading process needs of the system, in one place per system.
namespace ReaderPlatform {

// The process's standard input and output carry bytes, never text.
void binaryStreams();

// Bounds the process's memory: past it, allocations fail (and the process ends), never the
// machine's memory taken. Linux: the address space (RLIMIT_AS); Windows: a job's memory limit.
void limitMemory(qint64 bytes);

// The whole content of `path`, opened once without following a link at its end and only when
// it is a regular file (not a folder, a pipe or a device), up to `maxBytes`. Nothing, with the
// reason in Arabic, otherwise.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 maxBytes, QString &problem);

} // namespace ReaderPlatform
