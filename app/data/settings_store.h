#pragma once

#include <QFuture>
#include <QHash>
#include <QString>

class AppDatabase;

// The office's own settings, by name (the days given to reply to a letter, by priority).
class SettingsStore
{
public:
    explicit SettingsStore(AppDatabase &db);

    QFuture<QHash<QString, QString>> all();
    // Writes the given settings, the others kept, with one audit record that lists them as
    // `summary` says.
    QFuture<void> set(QHash<QString, QString> values, QString summary);

private:
    AppDatabase &_db;
};
