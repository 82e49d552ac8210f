# install_printer BIN: installs the product printer "$printer" in the machine root
# $ORV2_ROOT, as the setup will: the port monitor, the driver with the handler, renderer
# and resource libraries, the dispatcher and the platform's libraries beside it. The
# graphics library hands each job to the dispatcher itself. Sourced by the end-to-end
# scripts; fail must exist.
printer="Vantrel Orbisk"
install_printer() {
  _bin=$1
  "$_bin/lpadmin-orv" add-driver "Vantrel Orbisk" "$_bin/orvgraf2-2K.so" "$_bin/orvint2-2K.so" "$_bin/orvr232.so" \
    "$_bin/orvui2a.so" "$_bin/orvdes2a.so" "$_bin/orvdis2a" "$_bin"/libplatform_*.so "$_bin/mapi32.so" >/dev/null ||
    fail "the driver cannot be added"
  # The monitor after the driver, whose folder holds the resource library it loads.
  "$_bin/lpadmin-orv" add-monitor "Orbisk" "$_bin/orvmon2.so" >/dev/null || fail "the port monitor cannot be added"
  "$_bin/lpadmin-orv" add-printer "$printer" "Vantrel Orbisk" "ORV2:" >/dev/null || fail "the printer cannot be added"
}
