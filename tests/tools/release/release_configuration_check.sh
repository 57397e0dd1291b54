#!/usr/bin/env bash
# One table of release configurations run through both readers of the rule
# table: the configure step (cmake/ReleaseConfiguration.cmake, through
# ZOLMEN_RELEASE_CONFIGURATION) and "zolmen_release check". Each case must
# get the verdict the table expects from both, naming the same field (or
# line) for the same reason. The headers the configure step generates are checked too: exactly
# the default composition without a file, the composition a file describes
# with one, and publisher text that survives C++ escaping.
# Usage: release_configuration_check.sh SOURCE_DIR BUILD_DIR TOOL [WINE_RUN]
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
tool=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
wine_run=${4:-}
[ -z "$wine_run" ] || wine_run=$(cd "$(dirname "$wine_run")" && pwd)/$(basename "$wine_run")

work=$(mktemp -d "$build/release-configuration.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/project"
cat >"$work/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(release_configuration_check NONE)
include("$source_dir/cmake/ReleaseConfiguration.cmake")
zolmen_release_configuration("\${CMAKE_BINARY_DIR}/generated")
CMAKE

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
configure() {  # configuration file (or "") -> status; output in $work/out
  rm -rf "$work/build"
  # The generator the project builds with: a fresh machine has no make.
  cmake -S "$work/project" -B "$work/build" -G Ninja -DZOLMEN_RELEASE_CONFIGURATION="$1" >"$work/out" 2>&1
}
# A message as one line of text: CMake wraps long messages.
folded() { tr -s ' \n' '  ' | sed -e 's/ $//'; }
# The field or line a message names.
subject_of() { grep -o -m1 -E '^(field "[a-z0-9_]+"|line [0-9]+) ' | sed -e 's/ $//'; }
# The tool's view of a path.
tool_path() {
  if [ -n "$wine_run" ]; then printf 'Z:%s' "$(echo "$1" | tr '/' '\\')"; else printf '%s' "$1"; fi
}
run_tool() {
  # The output goes to a log, not to the caller's pipes: Wine's helper
  # processes started on the way would keep those pipes open.
  if [ -n "$wine_run" ]; then
    "$wine_run" "$build" "$tool" "$@" >"$work/tool.log" 2>&1 </dev/null
  else
    "$tool" "$@" >"$work/tool.log" 2>&1 </dev/null
  fi
}

hex() { printf "%0$2d" 0 | tr 0 "$1"; }
text() { printf "%$2s" "" | tr ' ' "$1"; }

# T: the committed example test configuration, completed with made-up
# computed pins. U: T without the update engine. R: a release configuration
# with the engine, a key pin and the public profile.
example="$source_dir/tests/runner/host/test_release.configuration"
{
  cat "$example"
  echo "receipt_sha256 = $(hex e 64)"
  echo "keyring_sha256 = $(hex 4 64)"
  echo "signer_key_sha256 = $(hex 5 64)"
} >"$work/T.cfg"
sed -e '/^updater_/d' -e 's/^flag_runtime_configured = true/flag_runtime_configured = false/' "$work/T.cfg" >"$work/U.cfg"
sed -e 's/^configuration = test/configuration = release/' -e '/^updater_connection_port/d' \
  -e 's/^updater_origin_host = .*/updater_origin_host = releases.example.org/' \
  -e "s/^updater_publisher = .*/&\nupdater_origin_key_pin = $(hex c 64)/" \
  -e 's/^flag_public_configured = false/flag_public_configured = true/' \
  -e 's/^flag_native_harness_passed = false/flag_native_harness_passed = true/' "$work/T.cfg" >"$work/R.cfg"
cat >>"$work/R.cfg" <<EOF
public_seed_sha256 = $(hex a 64)
public_certificate_sha256 = $(hex b 64)
public_publisher = CN=ZOLMEN Public, O=ZOLMEN, C=DE
public_package_family_name = Zolmen.DorivevAvazoduzi_8wekyb3d8bbwe
EOF
lines_of() { wc -l <"$work/$1.cfg" | tr -d ' '; }
next_line_T=$(($(lines_of T) + 1))

count=0
declare -a expected what
add() {  # expected base sed-script
  count=$((count + 1))
  sed -e "$3" "$work/$2.cfg" >"$work/case$count.cfg"
  expected[$count]=$1
  what[$count]="$2: $3"
}
add_file() {  # expected description; the file is on stdin
  count=$((count + 1))
  cat >"$work/case$count.cfg"
  expected[$count]=$1
  what[$count]=$2
}

label63=$(text a 63)
host253="$label63.$label63.$label63.$(text b 61)"

# Accepted, at the edges of each rule.
add ok T ''
add ok U ''
add ok R ''
add ok T 's/$/\r/'
add ok T 's/ = /\t=\t/; 1i # a comment\n\n  # an indented comment\n\t'
add ok R "s/^updater_origin_host = .*/updater_origin_host = $host253/"
add ok R 's/^updater_origin_host = .*/updater_origin_host = 0-9.x-y.example/'
add ok T 's/^updater_connection_port = .*/updater_connection_port = 1/'
add ok T 's/^updater_connection_port = .*/updater_connection_port = 65535/'
add ok T '/^updater_connection_port/d'
add ok T "s/^updater_publisher = .*/updater_publisher = $(text P 8192)/"
add ok T 's/^updater_publisher = .*/updater_publisher = CN="Q" \\ P??=, O=ZOLMEN; C=DE/'
add ok T "s/^package_full_name = .*/package_full_name = $(text A 256)/"
add ok T 's/^receipt_sequence = .*/receipt_sequence = 2147483647/; s/^key_slot = .*/key_slot = 1/'
add ok T 's/^flag_win10_harness_passed = false/flag_win10_harness_passed = true/'
add ok R 's/^public_package_family_name = .*/public_package_family_name = 8wekyb3d8bbwe/'
add ok R 's/^public_package_family_name = .*/public_package_family_name = A.b-C_d.8wekyb3d8bbwe/'
add ok R '/^updater_origin_key_pin/d'
add ok T 's/^updater_publisher = .*/updater_publisher = YES Publisher/'

# Missing, unknown and repeated fields, and lines that are no field.
add_file 'field "configuration"' "an empty file" </dev/null
add 'field "configuration"' T '/^configuration/d'
add 'field "signer_key_sha256"' T '/^signer_key_sha256/d'
add 'field "flag_win11_harness_passed"' T '/^flag_win11_harness_passed/d'
add 'field "colour"' T '$a colour = red'
add 'field "key_slot"' T '$a key_slot = 7'
add "line $next_line_T" T '$a key_slot 7'
add "line $next_line_T" T '$a Key_slot = 7'
add "line $next_line_T" T '$a = 7'
add 'field "receipt_sha256"' T '/^receipt_sha256/d'

# The readiness pins.
add 'field "configuration"' T 's/^configuration = test/configuration = production/'
add 'field "enabled"' T 's/^enabled = true/enabled = false/'
add 'field "receipt_sequence"' T 's/^receipt_sequence = 12/receipt_sequence = 0/'
add 'field "receipt_sequence"' T 's/^receipt_sequence = 12/receipt_sequence = 2147483648/'
add 'field "key_slot"' T 's/^key_slot = 7/key_slot = 07/'
add 'field "key_slot"' T 's/^key_slot = 7/key_slot = -7/'
add 'field "receipt_sha256"' T 's/^receipt_sha256 = e/receipt_sha256 = E/'
add 'field "receipt_sha256"' T 's/^receipt_sha256 = e/receipt_sha256 = /'
add 'field "source_commit"' T 's/^source_commit = .*/source_commit = /'
add 'field "source_tree"' T 's/^source_tree = .*/&0/'
add 'field "toolchain_manifest_sha256"' T 's/^toolchain_manifest_sha256 = 1/toolchain_manifest_sha256 = A/'
add 'field "sqlcipher_dll_sha256"' T 's/^sqlcipher_dll_sha256 = 2/sqlcipher_dll_sha256 = g/'
add 'field "sqlcipher_module_sha256"' T 's/^sqlcipher_module_sha256 = 2/sqlcipher_module_sha256 = 3/'
add 'field "harness_executable_sha256"' T 's/^harness_executable_sha256 = .*/&3/'
add 'field "package_full_name"' T 's/^package_full_name = .*/package_full_name = ZOLMEN Test/'
add 'field "package_full_name"' T 's/^package_full_name = .*/package_full_name = ZOLMEN\/Test/'
add 'field "package_full_name"' T "s/^package_full_name = .*/package_full_name = $(text A 257)/"
add 'field "application_user_model_id"' T 's/^application_user_model_id = .*/application_user_model_id = /'
add 'field "package_version"' T 's/^package_version = .*/package_version = 0.5.0.420/'

# The update engine.
add 'field "updater_origin_host"' T 's/^updater_origin_host = .*/updater_origin_host = LocalHost/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = localhost/'
add 'field "updater_origin_host"' T 's/^updater_origin_host = .*/updater_origin_host = other/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = a..example/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = -a.example/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = a-.example/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = releases.example.org./'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = releases.example.org:443/'
add 'field "updater_origin_host"' R "s/^updater_origin_host = .*/updater_origin_host = a$label63.example/"
add 'field "updater_origin_host"' R "s/^updater_origin_host = .*/updater_origin_host = a$host253/"
add 'field "updater_connection_port"' T 's/^updater_connection_port = .*/updater_connection_port = 0/'
add 'field "updater_connection_port"' T 's/^updater_connection_port = .*/updater_connection_port = 65536/'
add 'field "updater_connection_port"' T 's/^updater_connection_port = .*/updater_connection_port = 08443/'
add 'field "updater_connection_port"' R '$a updater_connection_port = 443'
add 'field "updater_connection_port"' T '/^updater_origin_host/d; /^updater_publisher/d; s/^flag_runtime_configured = true/flag_runtime_configured = false/'
add 'field "updater_origin_key_pin"' R 's/^updater_origin_key_pin = c/updater_origin_key_pin = /'
add 'field "updater_origin_key_pin"' R 's/^updater_origin_key_pin = c/updater_origin_key_pin = C/'
add 'field "updater_origin_key_pin"' U "\$a updater_origin_key_pin = $(hex c 64)"
add 'field "updater_publisher"' T '/^updater_publisher/d'
add 'field "updater_publisher"' U '$a updater_publisher = CN=ZOLMEN'
add 'field "updater_publisher"' T "s/^updater_publisher = .*/updater_publisher = $(text P 8193)/"
add 'field "updater_publisher"' T 's/^updater_publisher = .*/updater_publisher = CN=ZOLMEN\tTest/'
add 'field "updater_publisher"' T 's/^updater_publisher = .*/updater_publisher =/'

# The public profile.
add 'field "public_publisher"' R '/^public_publisher/d'
add 'field "public_seed_sha256"' R '/^public_seed_sha256/d'
add 'field "public_seed_sha256"' R 's/^public_seed_sha256 = a/public_seed_sha256 = A/'
add 'field "public_certificate_sha256"' R 's/^public_certificate_sha256 = .*/&b/'
add 'field "public_publisher"' R 's/^public_publisher = .*/public_publisher = /'
add 'field "public_package_family_name"' R 's/^public_package_family_name = .*/public_package_family_name = wekyb3d8bbwe/'
add 'field "public_package_family_name"' R 's/^public_package_family_name = .*/public_package_family_name = Zolmen_8wekyb3D8bbwe/'
add 'field "public_package_family_name"' R 's/^public_package_family_name = .*/public_package_family_name = Zolmen!_8wekyb3d8bbwe/'
add 'field "public_seed_sha256"' R '/^updater_/d; s/^flag_runtime_configured = true/flag_runtime_configured = false/'

# The flags describe the composition.
add 'field "flag_runtime_configured"' T 's/^flag_runtime_configured = true/flag_runtime_configured = false/'
add 'field "flag_runtime_configured"' U 's/^flag_runtime_configured = false/flag_runtime_configured = true/'
add 'field "flag_public_configured"' T 's/^flag_public_configured = false/flag_public_configured = true/'
add 'field "flag_public_configured"' R 's/^flag_public_configured = true/flag_public_configured = false/'
add 'field "flag_wipe_hook_composed"' T 's/^flag_wipe_hook_composed = false/flag_wipe_hook_composed = true/'
add 'field "flag_external_anti_rollback_composed"' R 's/^flag_external_anti_rollback_composed = false/flag_external_anti_rollback_composed = true/'
add 'field "flag_native_harness_passed"' T 's/^flag_native_harness_passed = false/flag_native_harness_passed = yes/'
add 'field "flag_win10_harness_passed"' T 's/^flag_win10_harness_passed = false/flag_win10_harness_passed = False/'

# Bytes, never dropped, cut or taken from another line; keywords.
add 'field "source_tree"' T 's/^source_tree = 89ab/source_tree = 89\xc3\xa9ab/'
add 'field "source_tree"' T 's/^source_tree = 89ab/source_tree = 89\x00ab/'
add 'field "package_full_name"' T 's/^package_full_name = ZOLMEN/package_full_name = ZOL\x7fMEN/'
add 'field "key_slot"' T 's/^key_slot = 7/key_slot = 7\rreceipt_sequence = 3/'
add 'line 2' T '2s/$/ caf\xc3\xa9/'
add "line $next_line_T" T '$a k\xe9y = 1'
add "line $next_line_T" T '$a \x0c'
{ printf '\xef\xbb\xbf'; cat "$work/T.cfg"; } | add_file 'line 1' "a byte-order mark"
add 'field "updater_publisher"' T 's/^updater_publisher = .*/updater_publisher = on/'
add 'field "updater_publisher"' T 's/^updater_publisher = .*/updater_publisher = CN-NotFound/'
add 'field "package_full_name"' T 's/^package_full_name = .*/package_full_name = TRUE/'
add 'field "application_user_model_id"' T 's/^application_user_model_id = .*/application_user_model_id = Exists/'
add 'field "public_publisher"' R 's/^public_publisher = .*/public_publisher = VERSION_LESS/'
add 'field "updater_origin_host"' R 's/^updater_origin_host = .*/updater_origin_host = x.y-notfound/'

# The committed example awaits the release tool's three pins.
cp "$example" "$work/case$((count + 1)).cfg"
count=$((count + 1))
expected[$count]='field "receipt_sha256"'
what[$count]="the example as committed"

# The configure step over the table.
declare -a cmake_subject cmake_message
for i in $(seq 1 "$count"); do
  cmake_message[$i]=""
  if configure "$work/case$i.cfg"; then
    cmake_subject[$i]=ok
  else
    cmake_message[$i]=$(folded <"$work/out" | sed -n -e "s|.*case$i.cfg: \(.*\) Call Stack.*|\1|p")
    cmake_subject[$i]=$(subject_of <<<"${cmake_message[$i]}" || true)
    [ -n "${cmake_subject[$i]}" ] || {
      cat "$work/out" >&2
      fail "the configure step refused case $i (${what[$i]}) without naming a field or line"
    }
  fi
done

# The tool over the same table, in one run.
args=()
for i in $(seq 1 "$count"); do args+=("$(tool_path "$work/case$i.cfg")"); done
run_tool check "${args[@]}" || true
# Windows programs end their lines with CR LF.
tr -d '\r' <"$work/tool.log" >"$work/tool.txt"
for i in $(seq 1 "$count"); do
  name=$(tool_path "$work/case$i.cfg")
  tool_message=""
  if grep -qxF "$name: ok" "$work/tool.txt"; then
    tool_subject=ok
  else
    tool_message=$(grep -F "zolmen_release: $name: " "$work/tool.txt" | sed -e "s/^.*case$i.cfg: //" | folded)
    tool_subject=$(subject_of <<<"$tool_message" || true)
  fi
  [ "${cmake_subject[$i]}" = "${expected[$i]}" ] ||
    fail "case $i (${what[$i]}): the configure step says '${cmake_subject[$i]}', expected '${expected[$i]}'"
  [ "$tool_subject" = "${expected[$i]}" ] ||
    fail "case $i (${what[$i]}): the tool says '$tool_subject', expected '${expected[$i]}'"
  [ "$tool_message" = "${cmake_message[$i]}" ] ||
    fail "case $i (${what[$i]}): the tool says '$tool_message', the configure step '${cmake_message[$i]}'"
done

# The pin file variable of earlier builds stops the configure step rather
# than giving a build without its pins.
rm -rf "$work/build"
if cmake -S "$work/project" -B "$work/build" -G Ninja -DZOLMEN_READINESS_PIN_FILE="$work/T.cfg" >"$work/out" 2>&1; then
  fail "ZOLMEN_READINESS_PIN_FILE is ignored"
fi
grep -q ZOLMEN_RELEASE_CONFIGURATION "$work/out" || fail "the refusal of ZOLMEN_READINESS_PIN_FILE names no successor"

# The headers. Without a file: the default composition and no pins.
configure "" || fail "no configuration is refused"
generated="$work/build/generated"
cat >"$work/default.inc" <<'EOF'
// No release configuration: the default composition.
#define ZOLMEN_BUILD_HAS_UPDATE_ENGINE 0
#define ZOLMEN_BUILD_HAS_PUBLIC_UPDATER 0
namespace zolmen::windows_updater::release_configuration {
inline constexpr bool kRuntimeConfigured = false;
inline constexpr bool kNativeHarnessPassed = false;
inline constexpr bool kWin10HarnessPassed = false;
inline constexpr bool kWin11HarnessPassed = false;
inline constexpr bool kWipeHookComposed = false;
inline constexpr bool kExternalAntiRollbackComposed = false;
inline constexpr bool kPublicConfigured = false;
inline constexpr char kOriginHost[] = "releases.zolmen.app";
inline constexpr unsigned kConnectionPort = 443;
inline constexpr char kOriginKeyPin[] = "";
inline constexpr char kPublisher[] = "";
inline constexpr char kPublicSeedSha256[] = "";
inline constexpr char kPublicCertificateSha256[] = "";
inline constexpr char kPublicPublisher[] = "";
inline constexpr char kPublicPackageFamilyName[] = "";
}  // namespace zolmen::windows_updater::release_configuration
EOF
diff "$work/default.inc" "$generated/release/release_configuration.inc" >&2 || fail "the default composition differs"
grep -qx '#define ZOLMEN_BUILD_HAS_READINESS_PINS 0' "$generated/readiness/readiness_build_pins.inc" ||
  fail "no configuration does not give the empty pin set"

# T: the engine against the loopback origin, the pins carried.
configure "$work/T.cfg" || fail "T is refused"
{
  echo "// Generated from $work/T.cfg."
  sed -e '1d' -e 's/^#define ZOLMEN_BUILD_HAS_UPDATE_ENGINE 0/#define ZOLMEN_BUILD_HAS_UPDATE_ENGINE 1/' \
    -e 's/kRuntimeConfigured = false/kRuntimeConfigured = true/' \
    -e 's/kOriginHost\[\] = .*/kOriginHost[] = "localhost";/' \
    -e 's/kConnectionPort = 443/kConnectionPort = 48443/' \
    -e 's/kPublisher\[\] = ""/kPublisher[] = "CN=ZOLMEN Test Publisher, O=ZOLMEN Test, C=DE"/' "$work/default.inc"
} >"$work/T.inc"
diff "$work/T.inc" "$generated/release/release_configuration.inc" >&2 || fail "T's composition differs"
grep -q 'kPinKeySlot = 7;' "$generated/readiness/readiness_build_pins.inc" || fail "key_slot not carried"
grep -q 'kPinPackageVersion\[\] = "0.5.0.42";' "$generated/readiness/readiness_build_pins.inc" ||
  fail "package_version not carried"

# R: the public profile and the key pin; publishers with quotes, a
# backslash and question marks read back unchanged through a compiler.
publisher='CN="Q" \ P??=, O=ZOLMEN; C=DE'
sed -e "s/^public_publisher = .*/public_publisher = CN=\"Q\" \\\\ P??=, O=ZOLMEN; C=DE/" "$work/R.cfg" >"$work/R2.cfg"
configure "$work/R2.cfg" || fail "R with a quoted publisher is refused"
inc="$generated/release/release_configuration.inc"
grep -qx '#define ZOLMEN_BUILD_HAS_PUBLIC_UPDATER 1' "$inc" || fail "R composes no public profile"
grep -qx "inline constexpr char kOriginKeyPin\[\] = \"$(hex c 64)\";" "$inc" || fail "the key pin is not carried"
grep -qx 'inline constexpr char kPublicPackageFamilyName\[\] = "Zolmen.DorivevAvazoduzi_8wekyb3d8bbwe";' "$inc" ||
  fail "the family name is not carried"
compiler=$(command -v c++ || command -v clang++ || true)
if [ -n "$compiler" ]; then
  cat >"$work/print.cpp" <<EOF
#include <cstdio>
#include "$inc"
int main() { std::fputs(zolmen::windows_updater::release_configuration::kPublicPublisher, stdout); }
EOF
  "$compiler" -std=c++17 -o "$work/print" "$work/print.cpp" || fail "the generated header does not compile"
  [ "$("$work/print")" = "$publisher" ] || fail "the publisher does not survive escaping: $("$work/print")"
fi

echo "The configure step and the release tool agree on $count configurations; the headers describe them"
