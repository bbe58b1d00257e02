# Sourced by the machine-code tests, with their arguments LIBRARY [OBJDUMP]: leaves the library's
# disassembly, names demangled, in the file $listing, removed on exit.
set -eu
library=$1
objdump=${2:-objdump}
listing=$(mktemp)
trap 'rm -f "$listing"' EXIT
"$objdump" -d --no-show-raw-insn -C "$library" > "$listing"
