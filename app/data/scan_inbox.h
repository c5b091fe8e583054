#pragma once

#include "file_print.h"

#include <QDateTime>
#include <QList>
#include <QString>

// The folder a scanner saves into ("scan to folder", a network share): the scans waiting in it
// to be registered as letters or documents. Reads the disk: off the UI thread.
namespace ScanInbox {

// The office's setting that names the folder.
QString settingKey();
// The files the inbox lists: PDFs and pictures.
bool accepts(const QString &fileName);

struct File
{
    QString path; // full path
    QString name;
    qint64 size = 0;
    QDateTime modified;
    // Written completely: the same size and time as at the reading before, and readable (the
    // scanner no longer holds it). Only such a file may be registered.
    bool settled = false;

    bool operator==(const File &) const = default;
};

struct Reading
{
    bool available = false; // false: the folder is not there (a share offline, a drive out)
    QList<File> files; // newest first
    bool operator==(const Reading &) const = default;
};

// The folder as it is now; `previous` is the last reading, which tells what stopped changing.
Reading read(const QString &folder, const Reading &previous);

// Once a file of the inbox is registered: removes it from the inbox when its copy in the
// archive (`archived`, a full path) is whole, that is, has the inbox file's content as it is
// now. Never removes it otherwise; fails with the reason in Arabic.
void removeRegistered(const QString &inboxFile, const QString &archived);

} // namespace ScanInbox
