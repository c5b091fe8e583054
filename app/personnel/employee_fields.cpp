/*
 * Keeps the single definition of the employee's fields, from which the form, the file view and the
 * printed report are derived. personalForm() and jobForm() describe each column once, with its
 * kind and the views it belongs to; all() joins them. The column lists are then picked by kind and
 * the line lists by view. Each list is a local static, made on first use and returned by
 * reference, so callers can ask for it repeatedly at no cost.
 */
#include "employee_fields.h"

using namespace Qt::StringLiterals;

namespace EmployeeFields {

namespace {

// View sets for fields that must stay out of some view; a field that names none takes the default
// of FieldDefinition. The governorate, for example, is FormAndDetails and so is not in the report.
constexpr auto Form = FieldDefinition::Views(FieldDefinition::Form);
constexpr auto FormAndDetails
    = FieldDefinition::Views(FieldDefinition::Form | FieldDefinition::Details);
constexpr auto FormAndReport
    = FieldDefinition::Views(FieldDefinition::Form | FieldDefinition::Report);

// The static belongs to one instance of the template, so Slot is what separates the caches. The
// lambda runs once for each Slot with the arguments of that first call, and later arguments are
// ignored: two callers sharing a slot would both get the lines of whichever came first.
template<int Slot>
const QList<Line> &cachedLines(const QList<FieldDefinition> &fields, FieldDefinition::View view)
{
    static const QList<Line> lines = [&] {
        QList<Line> out;
        // The label is asked for by view because a field may carry a shorter detailsLabel or
        // reportLabel. The last value marks dates, which the file view formats with displayDate()
        // instead of showing the stored text.
        for (const FieldDefinition &field : FieldDefinitions::inView(fields, view))
            out.append({field.labelIn(view), field.column, field.kind == Kind::Date});
        return out;
    }();
    return lines;
}

} // namespace

// The column names are also the keys by which the file view reads an employee's row, so renaming
// one here alone breaks that lookup. Designated initialisers have to follow the order in which
// FieldDefinition declares its members.
const QList<FieldDefinition> &personalForm()
{
    static const QList<FieldDefinition> fields = {
        {.column = u"photoPath"_s,
            .label = u"اختيار صورة الموظف"_s,
            .kind = Kind::Photo,
            .views = Form},
        // The name heads the file view; only the printed file lists it.
        {.column = u"fullName"_s,
            .label = u"الاسم الرباعي"_s,
            .required = true,
            .views = FormAndReport},
        {.column = u"motherName"_s, .label = u"اسم الأم"_s},
        {.column = u"gender"_s,
            .label = u"الجنس"_s,
            .kind = Kind::Choice,
            .options = {u"ذكر"_s, u"أنثى"_s}},
        {.column = u"birthDate"_s, .label = u"تاريخ الميلاد"_s, .kind = Kind::Date},
        {.column = u"birthPlace"_s, .label = u"محل الولادة"_s},
        {.column = u"nationality"_s, .label = u"الجنسية"_s},
        {.column = u"maritalStatus"_s,
            .label = u"الحالة الاجتماعية"_s,
            .kind = Kind::Choice,
            .options = {u"أعزب"_s, married, u"مطلق"_s, u"أرمل"_s}},
        {.column = u"spouseName"_s, .label = u"اسم الزوج/الزوجة"_s},
        {.column = u"nationalCardNo"_s, .label = u"رقم البطاقة الوطنية"_s},
        {.column = u"familyNo"_s, .label = u"الرقم العائلي"_s},
        {.column = u"nationalIssueDate"_s,
            .label = u"تاريخ إصدار البطاقة الوطنية"_s,
            .kind = Kind::Date,
            .views = FormAndDetails,
            .detailsLabel = u"تاريخ الإصدار"_s},
        {.column = u"residenceCardNo"_s, .label = u"رقم بطاقة السكن"_s},
        {.column = u"formNo"_s, .label = u"رقم الاستمارة"_s},
        {.column = u"residenceIssueDate"_s,
            .label = u"تاريخ إصدار بطاقة السكن"_s,
            .kind = Kind::Date,
            .views = FormAndDetails,
            .detailsLabel = u"تاريخ إصدار السكن"_s},
        {.column = u"phone"_s,
            .label = u"رقم الهاتف"_s,
            .inputHint = u"phone"_s,
            .detailsLabel = u"الهاتف"_s},
        {.column = u"email"_s, .label = u"البريد الإلكتروني"_s, .inputHint = u"email"_s},
        {.column = u"governorate"_s, .label = u"المحافظة"_s, .views = FormAndDetails},
        {.column = u"district"_s, .label = u"القضاء"_s, .views = FormAndDetails},
        {.column = u"subdistrict"_s, .label = u"الناحية"_s, .views = FormAndDetails},
        {.column = u"fullAddress"_s,
            .label = u"محل السكن والعنوان الكامل"_s,
            .kind = Kind::MultiLine,
            .lines = 2,
            .detailsLabel = u"العنوان الكامل"_s,
            .reportLabel = u"العنوان الكامل"_s},
        {.column = u"personalNotes"_s,
            .label = u"ملاحظات شخصية"_s,
            .kind = Kind::MultiLine,
            .lines = 3,
            .views = FormAndDetails,
            .detailsLabel = u"الملاحظات"_s},
    };
    return fields;
}

// Order numbers and their dates are separate fields: promotionDate, being of Kind::Date, goes into
// dateColumns(), while promotionOrderNo does not. The notes are FormAndDetails and therefore stay
// out of the printed report.
const QList<FieldDefinition> &jobForm()
{
    static const QList<FieldDefinition> fields = {
        {.column = u"jobTitle"_s, .label = u"العنوان الوظيفي"_s},
        // A blank staff number is stored as NULL: the column is unique, and any number of
        // employees may be saved without one.
        {.column = u"employeeNo"_s, .label = u"الرقم الوظيفي"_s, .blankIsNull = true},
        {.column = u"appointmentDate"_s, .label = u"تاريخ التعيين"_s, .kind = Kind::Date},
        {.column = u"adminOrderNo"_s, .label = u"رقم الأمر الإداري"_s},
        {.column = u"ministerialOrderNo"_s, .label = u"الأمر الوزاري"_s},
        {.column = u"ministerialOrderDate"_s,
            .label = u"تاريخ الأمر الوزاري"_s,
            .kind = Kind::Date},
        {.column = u"commencementOrderNo"_s, .label = u"أمر المباشرة"_s},
        {.column = u"commencementDate"_s, .label = u"تاريخ المباشرة"_s, .kind = Kind::Date},
        {.column = u"promotionOrderNo"_s, .label = u"أمر الترقية"_s},
        {.column = u"promotionDate"_s, .label = u"تاريخ الترقية"_s, .kind = Kind::Date},
        {.column = u"allowanceOrderNo"_s, .label = u"أمر العلاوة"_s},
        {.column = u"allowanceDate"_s, .label = u"تاريخ العلاوة"_s, .kind = Kind::Date},
        {.column = u"advancementOrderNo"_s, .label = u"أمر الترفيع"_s},
        {.column = u"advancementDate"_s, .label = u"تاريخ الترفيع"_s, .kind = Kind::Date},
        {.column = u"grade"_s, .label = u"الدرجة"_s},
        {.column = u"stage"_s, .label = u"المرحلة"_s},
        {.column = u"department"_s, .label = u"القسم / الشعبة"_s},
        {.column = u"workplace"_s, .label = u"مكان العمل"_s},
        {.column = u"employmentStatus"_s,
            .label = u"الحالة الوظيفية"_s,
            .kind = Kind::Choice,
            .options
            = {u"على رأس العمل"_s, u"إجازة"_s, u"منسب"_s, u"متقاعد"_s, u"منقول"_s, u"مستقيل"_s}},
        {.column = u"jobNotes"_s,
            .label = u"ملاحظات وظيفية"_s,
            .kind = Kind::MultiLine,
            .lines = 3,
            .views = FormAndDetails,
            .detailsLabel = u"الملاحظات"_s},
    };
    return fields;
}

const QList<FieldDefinition> &all()
{
    // Personal fields come first, then the job fields. A column present in both lists would appear
    // twice here and in the column lists made from it, so the names must not overlap.
    static const QList<FieldDefinition> fields = personalForm() + jobForm();
    return fields;
}

// Only freely typed fields: the photo, the dates and the choices such as gender or
// employmentStatus are left out. A new kind that holds typed text has to be added to this filter.
const QStringList &textColumns()
{
    static const QStringList columns
        = FieldDefinitions::columns(all(), {Kind::Text, Kind::MultiLine});
    return columns;
}

const QStringList &dateColumns()
{
    static const QStringList columns = FieldDefinitions::columns(all(), {Kind::Date});
    return columns;
}

// Each view's lines, made once from the fields.
const QList<Line> &personalDetails()
{
    // Slots 0 to 3 each stand for one pair of field list and view, and must stay different from
    // one another.
    return cachedLines<0>(personalForm(), FieldDefinition::Details);
}
const QList<Line> &jobDetails()
{
    return cachedLines<1>(jobForm(), FieldDefinition::Details);
}
// Differs from personalDetails() by more than labels: fullName is listed here but not there, while
// the governorate, district and subdistrict are there but not here. The photo is in neither, as it
// belongs to the form alone.
const QList<Line> &personalReport()
{
    return cachedLines<2>(personalForm(), FieldDefinition::Report);
}
const QList<Line> &jobReport()
{
    return cachedLines<3>(jobForm(), FieldDefinition::Report);
}

} // namespace EmployeeFields
