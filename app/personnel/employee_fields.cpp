#include "employee_fields.h"

using namespace Qt::StringLiterals;

namespace EmployeeFields {

const QList<FormField> &personalForm()
{
    static const QList<FormField> fields = {
        {u"photoPath"_s, u"اختيار صورة الموظف"_s, Kind::Photo},
        {u"fullName"_s, u"الاسم الرباعي"_s, Kind::Text, {}, 1, true},
        {u"motherName"_s, u"اسم الأم"_s},
        {u"gender"_s, u"الجنس"_s, Kind::Choice, {u"ذكر"_s, u"أنثى"_s}},
        {u"birthDate"_s, u"تاريخ الميلاد"_s, Kind::Date},
        {u"birthPlace"_s, u"محل الولادة"_s},
        {u"nationality"_s, u"الجنسية"_s},
        {u"maritalStatus"_s, u"الحالة الاجتماعية"_s, Kind::Choice,
            {u"أعزب"_s, u"متزوج"_s, u"مطلق"_s, u"أرمل"_s}},
        {u"spouseName"_s, u"اسم الزوج/الزوجة"_s},
        {u"nationalCardNo"_s, u"رقم البطاقة الوطنية"_s},
        {u"familyNo"_s, u"الرقم العائلي"_s},
        {u"nationalIssueDate"_s, u"تاريخ إصدار البطاقة الوطنية"_s, Kind::Date},
        {u"residenceCardNo"_s, u"رقم بطاقة السكن"_s},
        {u"formNo"_s, u"رقم الاستمارة"_s},
        {u"residenceIssueDate"_s, u"تاريخ إصدار بطاقة السكن"_s, Kind::Date},
        {u"phone"_s, u"رقم الهاتف"_s, Kind::Text, {}, 1, false, u"phone"_s},
        {u"email"_s, u"البريد الإلكتروني"_s, Kind::Text, {}, 1, false, u"email"_s},
        {u"governorate"_s, u"المحافظة"_s},
        {u"district"_s, u"القضاء"_s},
        {u"subdistrict"_s, u"الناحية"_s},
        {u"fullAddress"_s, u"محل السكن والعنوان الكامل"_s, Kind::Text, {}, 2},
        {u"personalNotes"_s, u"ملاحظات شخصية"_s, Kind::Text, {}, 3},
    };
    return fields;
}

const QList<FormField> &jobForm()
{
    static const QList<FormField> fields = {
        {u"jobTitle"_s, u"العنوان الوظيفي"_s},
        {u"employeeNo"_s, u"الرقم الوظيفي"_s},
        {u"appointmentDate"_s, u"تاريخ التعيين"_s, Kind::Date},
        {u"adminOrderNo"_s, u"رقم الأمر الإداري"_s},
        {u"ministerialOrderNo"_s, u"الأمر الوزاري"_s},
        {u"ministerialOrderDate"_s, u"تاريخ الأمر الوزاري"_s, Kind::Date},
        {u"commencementOrderNo"_s, u"أمر المباشرة"_s},
        {u"commencementDate"_s, u"تاريخ المباشرة"_s, Kind::Date},
        {u"promotionOrderNo"_s, u"أمر الترقية"_s},
        {u"promotionDate"_s, u"تاريخ الترقية"_s, Kind::Date},
        {u"allowanceOrderNo"_s, u"أمر العلاوة"_s},
        {u"allowanceDate"_s, u"تاريخ العلاوة"_s, Kind::Date},
        {u"advancementOrderNo"_s, u"أمر الترفيع"_s},
        {u"advancementDate"_s, u"تاريخ الترفيع"_s, Kind::Date},
        {u"grade"_s, u"الدرجة"_s},
        {u"stage"_s, u"المرحلة"_s},
        {u"department"_s, u"القسم / الشعبة"_s},
        {u"workplace"_s, u"مكان العمل"_s},
        {u"employmentStatus"_s, u"الحالة الوظيفية"_s, Kind::Choice,
            {u"على رأس العمل"_s, u"إجازة"_s, u"منسب"_s, u"متقاعد"_s, u"منقول"_s, u"مستقيل"_s}},
        {u"jobNotes"_s, u"ملاحظات وظيفية"_s, Kind::Text, {}, 3},
    };
    return fields;
}

const QStringList &textColumns()
{
    static const QStringList columns = {
        u"fullName"_s,
        u"motherName"_s,
        u"birthPlace"_s,
        u"nationality"_s,
        u"spouseName"_s,
        u"nationalCardNo"_s,
        u"familyNo"_s,
        u"residenceCardNo"_s,
        u"formNo"_s,
        u"phone"_s,
        u"email"_s,
        u"governorate"_s,
        u"district"_s,
        u"subdistrict"_s,
        u"fullAddress"_s,
        u"personalNotes"_s,
        u"jobTitle"_s,
        u"employeeNo"_s,
        u"adminOrderNo"_s,
        u"ministerialOrderNo"_s,
        u"commencementOrderNo"_s,
        u"promotionOrderNo"_s,
        u"allowanceOrderNo"_s,
        u"advancementOrderNo"_s,
        u"grade"_s,
        u"stage"_s,
        u"department"_s,
        u"workplace"_s,
        u"jobNotes"_s,
    };
    return columns;
}

const QStringList &dateColumns()
{
    static const QStringList columns = {
        u"birthDate"_s,
        u"nationalIssueDate"_s,
        u"residenceIssueDate"_s,
        u"appointmentDate"_s,
        u"ministerialOrderDate"_s,
        u"commencementDate"_s,
        u"promotionDate"_s,
        u"allowanceDate"_s,
        u"advancementDate"_s,
    };
    return columns;
}

const QList<Line> &personalDetails()
{
    static const QList<Line> lines = {
        {u"اسم الأم"_s, u"motherName"_s},
        {u"الجنس"_s, u"gender"_s},
        {u"تاريخ الميلاد"_s, u"birthDate"_s, true},
        {u"محل الولادة"_s, u"birthPlace"_s},
        {u"الجنسية"_s, u"nationality"_s},
        {u"الحالة الاجتماعية"_s, u"maritalStatus"_s},
        {u"اسم الزوج/الزوجة"_s, u"spouseName"_s},
        {u"رقم البطاقة الوطنية"_s, u"nationalCardNo"_s},
        {u"الرقم العائلي"_s, u"familyNo"_s},
        {u"تاريخ الإصدار"_s, u"nationalIssueDate"_s, true},
        {u"رقم بطاقة السكن"_s, u"residenceCardNo"_s},
        {u"رقم الاستمارة"_s, u"formNo"_s},
        {u"تاريخ إصدار السكن"_s, u"residenceIssueDate"_s, true},
        {u"الهاتف"_s, u"phone"_s},
        {u"البريد الإلكتروني"_s, u"email"_s},
        {u"المحافظة"_s, u"governorate"_s},
        {u"القضاء"_s, u"district"_s},
        {u"الناحية"_s, u"subdistrict"_s},
        {u"العنوان الكامل"_s, u"fullAddress"_s},
        {u"الملاحظات"_s, u"personalNotes"_s},
    };
    return lines;
}

namespace {
// The job lines the file view and the printed file share, before their last rows.
QList<Line> jobLines()
{
    return {
        {u"العنوان الوظيفي"_s, u"jobTitle"_s},
        {u"الرقم الوظيفي"_s, u"employeeNo"_s},
        {u"تاريخ التعيين"_s, u"appointmentDate"_s, true},
        {u"رقم الأمر الإداري"_s, u"adminOrderNo"_s},
        {u"الأمر الوزاري"_s, u"ministerialOrderNo"_s},
        {u"تاريخ الأمر الوزاري"_s, u"ministerialOrderDate"_s, true},
        {u"أمر المباشرة"_s, u"commencementOrderNo"_s},
        {u"تاريخ المباشرة"_s, u"commencementDate"_s, true},
        {u"أمر الترقية"_s, u"promotionOrderNo"_s},
        {u"تاريخ الترقية"_s, u"promotionDate"_s, true},
        {u"أمر العلاوة"_s, u"allowanceOrderNo"_s},
        {u"تاريخ العلاوة"_s, u"allowanceDate"_s, true},
        {u"أمر الترفيع"_s, u"advancementOrderNo"_s},
        {u"تاريخ الترفيع"_s, u"advancementDate"_s, true},
        {u"الدرجة"_s, u"grade"_s},
        {u"المرحلة"_s, u"stage"_s},
        {u"القسم / الشعبة"_s, u"department"_s},
        {u"مكان العمل"_s, u"workplace"_s},
        {u"الحالة الوظيفية"_s, u"employmentStatus"_s},
    };
}
} // namespace

const QList<Line> &jobDetails()
{
    static const QList<Line> lines = [] {
        QList<Line> l = jobLines();
        l.append({u"الملاحظات"_s, u"jobNotes"_s});
        return l;
    }();
    return lines;
}

const QList<Line> &personalReport()
{
    static const QList<Line> lines = {
        {u"الاسم الرباعي"_s, u"fullName"_s},
        {u"اسم الأم"_s, u"motherName"_s},
        {u"الجنس"_s, u"gender"_s},
        {u"تاريخ الميلاد"_s, u"birthDate"_s, true},
        {u"محل الولادة"_s, u"birthPlace"_s},
        {u"الجنسية"_s, u"nationality"_s},
        {u"الحالة الاجتماعية"_s, u"maritalStatus"_s},
        {u"اسم الزوج/الزوجة"_s, u"spouseName"_s},
        {u"رقم البطاقة الوطنية"_s, u"nationalCardNo"_s},
        {u"الرقم العائلي"_s, u"familyNo"_s},
        {u"رقم بطاقة السكن"_s, u"residenceCardNo"_s},
        {u"رقم الاستمارة"_s, u"formNo"_s},
        {u"رقم الهاتف"_s, u"phone"_s},
        {u"البريد الإلكتروني"_s, u"email"_s},
        {u"العنوان الكامل"_s, u"fullAddress"_s},
    };
    return lines;
}

const QList<Line> &jobReport()
{
    static const QList<Line> lines = jobLines();
    return lines;
}

} // namespace EmployeeFields
