#pragma once
// The ten objects of the back-office text-object file: the five web tables,
// the forms of four of them and the periodic-activities form. Numbers and
// names are inserted as the panel boxes hold them, unchanged.
#include <string>
#include <vector>

#include "wizard/objectfile/text_object.h"

namespace quellon::wizard::objectfile {

struct BackOfficeNumbers {
    std::string webusers, webpermissions, webcomponents, websetup, weblocations;
    std::string form1, form2, form3, form4, form5;
    std::string toProcess36, toProcess38;
    // The codeunit-86 function name, already in the OEM code page.
    std::string functionName;
};

TableSpec usersTable(const BackOfficeNumbers& n);
TableSpec permissionsTable(const BackOfficeNumbers& n);
TableSpec componentsTable(const BackOfficeNumbers& n);
TableSpec setupTable(const BackOfficeNumbers& n);
TableSpec locationsTable(const BackOfficeNumbers& n);
FormSpec usersForm(const BackOfficeNumbers& n);
FormSpec permissionsForm(const BackOfficeNumbers& n);
FormSpec setupForm(const BackOfficeNumbers& n);
FormSpec locationsForm(const BackOfficeNumbers& n);
FormSpec periodicActivitiesForm(const BackOfficeNumbers& n);

// The readiness tests of the periodic-activities form, mark field behind "Field".
std::vector<CodeLine> testSalesDocument(const std::string& markField);
std::vector<CodeLine> testPurchaseDocument(const std::string& markField);

// The whole file: the ten objects in order.
std::string backOfficeObjectFile(const BackOfficeNumbers& n);

}  // namespace quellon::wizard::objectfile
