#!/usr/bin/env bash
# Checks the export tables of the Windows DLLs, read with the cross binutils' objdump:
#   check-exports.sh OBJDUMP libVarnex.dll libvarnex_platform.dll
# The host application resolves the module marker by name and links the classes it calls by their
# mangled names, so these must be exported exactly; helpers must not be.
set -euo pipefail
objdump=$1 library=$2 platform=$3
failures=0

exports() {  # dll: one exported name a line
  "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p'
}
fail() {
  echo "check-exports: $*" >&2
  failures=$((failures + 1))
}

library_exports=$(exports "$library")
platform_exports=$(exports "$platform")
[ -n "$library_exports" ] || fail "$library exports nothing"
[ -n "$platform_exports" ] || fail "$platform exports nothing"

# Exact names: the marker unmangled, and operations whose parameter types the caller fixes.
for name in \
  ORVANTIQ_KOV2_INTERNAL_Varnex \
  _ZN14PLMSimilarOper8CloneRepEP8TAV3DRepRS1_ \
  _ZN14PLMSimilarOper16computeSignatureEPK8TAV3DRepR26TAVListValTAVUnicodeStringS4_P25TAVISimilarSpecificationsPS3_S7_ \
  _ZN14PLMSimilarOper28computeSignatureForJSONQueryEPK8TAV3DRepR16TAVUnicodeString \
  _ZN15OPSectionConfig12getSectionOxEv \
  _ZN12OPLightSpecs19updateSectionConfigER26TAVListValTAVUnicodeStringS1_R12TAVMathPointS3_ \
  _ZNK21TAVListValPLMHoleSpec6LocateERK11PLMHoleSpeci; do
  grep -qxF "$name" <<<"$library_exports" || fail "$library does not export $name"
done

# Every class the application calls: its constructor, from libVarnex.
for class in PLMSimilarOper PLMHoleSpec TAVListValPLMHoleSpec OPHoleConfig OPSectionConfig \
             OPLightSpecs; do
  grep -qE "^_ZN${#class}${class}C1E" <<<"$library_exports" ||
    fail "$library exports no constructor of $class"
done

# Not exported: the signature service's helpers, the descriptors and their detail code, and the
# platform's own classes from libVarnex (they belong to the platform DLL).
all_exports=$(printf '%s\n%s\n' "$library_exports" "$platform_exports")
for pattern in SignatureRun CloneThroughStream SaturatingInt32 TAVSimilarSDDLate TAVSimilarSVLFLate \
               TAVSimilarARTLate TAVRegisterBuiltinDescriptors 'N6varnex' detail; do
  if grep -q -- "$pattern" <<<"$all_exports"; then
    fail "an internal name matching '$pattern' is exported: $(grep -- "$pattern" <<<"$all_exports" |
      head -n 1)"
  fi
done
grep -qE '^_ZN16TAVUnicodeString' <<<"$library_exports" &&
  fail "$library exports the platform's TAVUnicodeString"
grep -qE '^_ZN16TAVUnicodeString' <<<"$platform_exports" ||
  fail "$platform does not export TAVUnicodeString"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-exports: $(wc -l <<<"$library_exports") names in $(basename "$library"), \
$(wc -l <<<"$platform_exports") in $(basename "$platform")"
