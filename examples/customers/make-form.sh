#!/usr/bin/env bash
# Makes the demo's form file with the design-time tool, as a form designer
# would: a new form, the three search controls added, each set up on its
# property page (here by the scripted user instead of by hand).
#
#   examples/customers/make-form.sh TESSIVAR OUTPUT
#
# TESSIVAR is the tessivar command; the libraries must be registered in the
# registry that TESSIVAR_REGISTRY names. customers.form beside this script
# is its output; a test checks that the two still agree.
set -euo pipefail
tessivar="$1"
out="$2"
rm -f "$out"
export TESSIVAR_UI=scripted
unset TESSIVAR_UI_LOG

# edit NAME FIELD NUMBER CAPTION TITLE: the property page, filled in and OK'd.
edit() {
  TESSIVAR_UI_SCRIPT="set txtDataFieldToSearch $2;set txtField_Number1 $3;set txtField1_Caption $4;set txtSearchFormCaption $5;ok" \
    "$tessivar" form edit "$out" "$1"
}

"$tessivar" form new "$out"
"$tessivar" form add "$out" PallurinLib.BasicSearchOne NameSearch --left 120 --top 120
"$tessivar" form add "$out" KelmarinLib.ProgressiveOne CitySearch --left 720 --top 120
"$tessivar" form add "$out" DorvaselLib.KeywordOne CompanySearch --left 1320 --top 120
edit NameSearch LastName 1 "Last Name" "Find a customer by name"
edit CitySearch City 4 "City" "Find a customer by city"
edit CompanySearch Company 3 "Company" "Find a customer by company"
