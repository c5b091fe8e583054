#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

// The round badge of an employee, 52 px across: the photo when its file can be read, else the
// first letter of the name ("م" when there is no name).
class EmployeeAvatar : public QWidget
{
    Q_OBJECT

public:
    explicit EmployeeAvatar(QWidget *parent = nullptr);

    // The stored photo path (archive-relative or absolute) and the name; the photo is read off
    // the UI thread.
    void set(const std::optional<QString> &photoPath, const std::optional<QString> &fullName);
    // Changes only the letter shown when there is no photo.
    void setName(const std::optional<QString> &fullName);
    bool showsPhoto() const { return !_photo.isNull(); }
    QString initialShown() const { return _initial; }

    static QString initialOf(const std::optional<QString> &fullName);
    // The full path of the photo when there is one to look for.
    static std::optional<QString> photoFile(const std::optional<QString> &photoPath);

    QSize sizeHint() const override { return {52, 52}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage _photo;
    QString _initial;
    quint64 _request = 0;
};
