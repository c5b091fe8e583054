#pragma once

#include "core/full_page.h"
#include "data/row.h"

#include <QCoroTask>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

// One employee's whole file, read only: header, personal and job information, and the archived
// documents with adding, opening and printing.
class EmployeeDetailsPage : public FullPage
{
    Q_OBJECT

public:
    // Opens the employee's file over `context`; completes when it is closed.
    static QCoro::Task<> run(QWidget *context, qint64 employeeId);

    explicit EmployeeDetailsPage(qint64 employeeId, QWidget *parent = nullptr);

    QCoro::Task<> load();
    QCoro::Task<> addDocument();
    QCoro::Task<> print();

    bool isLoading() const { return _loading; }
    const std::optional<Row> &employee() const { return _employee; }
    const Rows &documents() const { return _documents; }

    // The value a line shows: trimmed text, or "—" for NULL or blank.
    static QString lineValue(const QVariant &value);

private:
    void rebuild();
    QWidget *buildFile();

    qint64 _employeeId;
    std::optional<Row> _employee;
    Rows _documents;
    bool _loading = true;
    QStackedWidget *_states;
    QWidget *_printButton;
};
