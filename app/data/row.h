#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// One record: column name → NULL, whole number or text, in the order of the query or of the
// caller's assembly. A null QVariant stands for SQL NULL, qint64 for a whole number and QString
// for text.
class Row
{
public:
    using Entry = std::pair<QString, QVariant>;

    Row() = default;
    Row(std::initializer_list<Entry> entries);

    // Sets a column, keeping its place if present, otherwise appending it.
    void set(const QString &column, const QVariant &value);
    bool contains(const QString &column) const;
    // The column's value; a null QVariant when the column is absent or NULL.
    QVariant value(const QString &column) const;
    bool isNull(const QString &column) const;
    // The column as text, or an empty text for NULL or absent.
    QString text(const QString &column) const;
    // The column as a whole number, or nothing when it is NULL, absent or not a whole number.
    std::optional<qint64> integer(const QString &column) const;

    QStringList columns() const;
    qsizetype size() const { return _entries.size(); }
    bool isEmpty() const { return _entries.isEmpty(); }
    const QList<Entry> &entries() const { return _entries; }
    auto begin() const { return _entries.cbegin(); }
    auto end() const { return _entries.cend(); }

    bool operator==(const Row &other) const;

    // Values as the database returns them: NULL stays null, integers become qint64,
    // everything else becomes text.
    static QVariant normalised(const QVariant &value);

private:
    QList<Entry> _entries;
};

using Rows = QList<Row>;
