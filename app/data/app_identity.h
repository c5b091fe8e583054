#pragma once

#include <QString>

// The company and product names under which the program keeps its data folder.
namespace AppIdentity {

// A name made safe as one folder level: < > : " / \ | ? * become "_", trailing white space
// and dots are dropped.
QString folderSafe(const QString &name);

// Gives the application object the organisation and application names that the data folder
// follows: the company name (left out when empty) and the product name (the executable's
// name when empty).
void apply(const QString &company, const QString &product);
// The same with the names of this build.
void apply();

} // namespace AppIdentity
