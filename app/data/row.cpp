/*
 * Keeps a record as a list of column and value pairs, searched from the front, so the order of
 * columns survives. The constructor goes through set(), which normalises each value before storing
 * it. The readers therefore meet only null, qint64 or text.
 */
#include "row.h"

#include <QMetaType>

Row::Row(std::initializer_list<Entry> entries)
{
    // A repeated column keeps its first place and takes its last value: a=1, b=2, a=3 gives a=3,
    // b=2.
    for (const auto &[column, value] : entries)
        set(column, value);
}

void Row::set(const QString &column, const QVariant &value)
{
    for (auto &entry : _entries) {
        if (entry.first == column) {
            entry.second = normalised(value);
            return;
        }
    }
    _entries.append({column, normalised(value)});
}

bool Row::contains(const QString &column) const
{
    for (const auto &entry : _entries)
        if (entry.first == column) return true;
    return false;
}

QVariant Row::value(const QString &column) const
{
    for (const auto &entry : _entries)
        if (entry.first == column) return entry.second;
    return {};
}

bool Row::isNull(const QString &column) const
{
    // True for an absent column as well; contains() tells the two apart.
    return value(column).isNull();
}

QString Row::text(const QString &column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

std::optional<qint64> Row::integer(const QString &column) const
{
    const QVariant v = value(column);
    // No conversion is tried: the text "12" gives nothing here.
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
    return std::nullopt;
}

QStringList Row::columns() const
{
    QStringList names;
    names.reserve(_entries.size());
    for (const auto &entry : _entries)
        names.append(entry.first);
    return names;
}

bool Row::operator==(const Row &other) const
{
    if (_entries.size() != other._entries.size()) return false;
    for (qsizetype i = 0; i < _entries.size(); ++i) {
        const auto &a = _entries.at(i);
        const auto &b = other._entries.at(i);
        // Position counts, so the same columns in another order are unequal. Nullness is compared
        // first, and two nulls match without their values being compared.
        if (a.first != b.first || a.second.isNull() != b.second.isNull()) return false;
        if (!a.second.isNull() && a.second != b.second) return false;
    }
    return true;
}

QVariant Row::normalised(const QVariant &value)
{
    // A null QString is bound as SQL NULL, so the row says NULL too.
    if (value.isNull() || (value.typeId() == QMetaType::QString && value.toString().isNull()))
        return {};
    switch (value.typeId()) {
    case QMetaType::LongLong:
    // Empty text that is not null stays text.
    case QMetaType::QString:
        return value;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::ULongLong:
    // Booleans are stored as 1 or 0.
    case QMetaType::Bool:
        return QVariant::fromValue<qint64>(value.toLongLong());
    default:
        // A double lands here too: 2.5 becomes "2.5", which integer() will not return.
        return value.toString();
    }
}
